// aircaster-component-setup: installs the component program that is packed after it in its own
// file (see net/signed_installer.h). Started by install-on-demand with LQUIET=1 it asks nothing;
// started by hand on a terminal it asks first. Run by root it installs machine-wide, into
// /opt/Quillmere/Components/NAME, and registers the program in components.reg; run by another
// user it installs into $XDG_DATA_HOME/Quillmere/Components/NAME and registers the program in
// that user's settings hive. Exit 0 when installed, 1 when declined, 2 on a failure.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/components.h"
#include "core/folders.h"
#include "net/signed_installer.h"
#include "platform/folder_tree.h"
#include "platform/safe_file.h"
#include "platform/unique_fd.h"

namespace {

using namespace aircaster;

std::optional<std::vector<uint8_t>> readSelf() {
    // The running program itself, also when it runs from an unnamed sealed copy.
    UniqueFd fd(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

bool quiet() {
    const char* v = std::getenv("LQUIET");
    return v && std::strcmp(v, "1") == 0;
}

bool confirmed(const std::string& name, const std::string& folder) {
    if (quiet() || !isatty(STDIN_FILENO)) return true;
    std::fprintf(stderr, "Install the component \"%s\" into %s? [y/N] ", name.c_str(),
                 folder.c_str());
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

int fail(const std::string& text) {
    std::fprintf(stderr, "aircaster-component-setup: %s\n", text.c_str());
    return 2;
}

}  // namespace

int main() {
    const auto self = readSelf();
    if (!self) return fail(std::string("cannot read its own program: ") + std::strerror(errno));
    const auto trailer = parseTrailer(*self);
    if (!trailer) return fail("no component is packed in this installer");
    const auto program = packedProgram(trailer->body);
    const std::string& name = trailer->component;
    if (!program || !isComponentName(name)) return fail("no component is packed in this installer");

    const ComponentEntry entry = componentEntry(name);
    const bool machineWide = geteuid() == 0;
    std::string folder;
    if (machineWide) {
        folder = componentFolder(name);
    } else {
        const std::string data = userAppDataFolder();
        if (data.empty()) return fail("there is no home folder to install into");
        folder = joinPath(joinPath(joinPath(data, "Quillmere"), "Components"), name);
    }
    if (!confirmed(name, folder)) return 1;
    if (!makeFolders(folder, 0755))
        return fail("cannot make " + folder + ": " + std::strerror(errno));
    const std::string fileName = entry.kind == ComponentKind::Library ? name + ".so" : name;
    const std::string target = joinPath(folder, fileName);
    auto made = createTempFileIn(folder, "." + fileName + ".", 0755);
    if (!made) return fail("cannot write in " + folder + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < program->size()) {
        const ssize_t n = write(made->fd.get(), program->data() + done, program->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            unlink(made->path.c_str());
            return fail("cannot write " + target + ": " + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    if (const int error = publishFile(made->fd.get(), made->path, target); error != 0)
        return fail("cannot write " + target + ": " + std::strerror(error));

    std::string why;
    const RegisterResult r =
        machineWide ? registerComponent(name, target, &why)
                    : writeUserComponentValue(entry.keyPath, entry.valueName, target, &why);
    if (r != RegisterResult::Written) return fail("cannot register " + name + ": " + why);
    if (!quiet())
        std::printf("Installed the component \"%s\" as %s\n", name.c_str(), target.c_str());
    return 0;
}
