// aircaster-package-builder OUTPUT NAME=FILE...: writes the self-installing package, the files
// of the package's list back to back in the list's order, then their sizes, their byte sum and
// the install package's marker. Each NAME must be the list's next name, so a package is never
// built from a list other than the one the installer reads.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "install/package_format.h"

namespace {

// Returns the exit status, so main can report and leave in one statement.
int fail(const std::string& why) {
    std::fprintf(stderr, "aircaster-package-builder: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace aircaster;
    // The two extra arguments are the program name and OUTPUT.
    if (argc != static_cast<int>(kPackageFiles.size()) + 2) {
        return fail("usage: aircaster-package-builder OUTPUT NAME=FILE... (" +
                    std::to_string(kPackageFiles.size()) + " files, in the package's order)");
    }
    const std::string output = argv[1];
    // All writing goes to this name, so a failure before the rename leaves an existing output as
    // it was.
    const std::string partial = output + ".partial";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + partial);
    std::vector<uint32_t> sizes;
    // Runs on across all the files and is not reset between them.
    uint32_t checksum = 0;
    std::vector<char> buffer(1 << 16);
    for (size_t k = 0; k < kPackageFiles.size(); ++k) {
        const std::string arg = argv[k + 2];
        // Only the first '=' separates, so the path itself may contain more.
        const size_t eq = arg.find('=');
        if (eq == std::string::npos || arg.substr(0, eq) != kPackageFiles[k].name) {
            return fail("file " + std::to_string(k + 1) + " must be " +
                        std::string(kPackageFiles[k].name) + "=FILE, not " + arg);
        }
        const std::string path = arg.substr(eq + 1);
        std::ifstream in(path, std::ios::binary);
        if (!in) return fail("cannot read " + path);
        // Wider than the 32-bit entry, so a file past 4 GiB is caught below and does not wrap to a
        // small size.
        uint64_t size = 0;
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // The last read usually comes up short and sets the fail state, yet its bytes still
            // count: 100000 bytes arrive as 65536 and then 34464.
            const auto got = static_cast<size_t>(in.gcount());
            if (got == 0) break;
            checksum = addToChecksum(
                checksum, std::span(reinterpret_cast<const uint8_t*>(buffer.data()), got));
            out.write(buffer.data(), static_cast<std::streamsize>(got));
            size += got;
        }
        // Reaching the end sets only eof and fail; bad means a real read error.
        if (in.bad()) return fail("cannot read " + path);
        if (size > UINT32_MAX) return fail(path + " is larger than a package entry can be");
        sizes.push_back(static_cast<uint32_t>(size));
    }
    // Sizes that each fit 32 bits can still exceed them together, as two files of 3 GiB do.
    uint64_t total = 0;
    for (uint32_t s : sizes) total += s;
    if (total > UINT32_MAX) return fail("the files are larger than a package can hold");
    const std::vector<uint8_t> trailer = makePackageTrailer(sizes, checksum);
    out.write(reinterpret_cast<const char*>(trailer.data()),
              static_cast<std::streamsize>(trailer.size()));
    // Closing flushes what is still buffered, and stream errors stick, so the one check after it
    // covers every write above.
    out.close();
    if (!out) return fail("cannot write " + partial);
    std::error_code failed;
    // Set before the rename, so the package is already executable when it appears under its final
    // name.
    std::filesystem::permissions(partial, std::filesystem::perms(0755),
                                 std::filesystem::perm_options::replace, failed);
    if (failed || std::rename(partial.c_str(), output.c_str()) != 0) {
        std::remove(partial.c_str());
        return fail("cannot put " + output + " in place");
    }
    // total counts the files alone, so the trailer is added for the real package size.
    std::printf("%s: %llu bytes, %zu files, checksum 0x%08X\n", output.c_str(),
                static_cast<unsigned long long>(total + trailer.size()), sizes.size(), checksum);
    return 0;
}
