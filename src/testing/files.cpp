/*
 * Thin helpers over streams and system calls that let a test prepare files, links and pipes and
 * read files back. The writers report no failure, while the calls that change modes, times or
 * names return whether they succeeded.
 */
#include "testing/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace aircaster::testing {

// Replaces whatever the file held; the temporary stream is flushed and closed at the end of the
// statement, so a read straight afterwards sees all the bytes.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<uint8_t> readFile(const std::string& path) {
    // If the open fails, the iterator starts at its end and the result is empty, just as for an
    // empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeScript(const std::string& path, const std::string& body) {
    writeText(path, "#!/bin/sh\n" + body + "\n");
    // The stream creates the file without execute bits; chmod adds them and, unlike creation, is
    // not narrowed by the umask.
    chmod(path.c_str(), 0755);
}

bool isExecutable(const std::string& path) {
    // access checks with the real user and group ids, not the effective ones.
    return access(path.c_str(), X_OK) == 0;
}

bool setMode(const std::string& path, unsigned mode) {
    return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool setModifiedTime(const std::string& path, int64_t seconds) {
    // The first entry is the access time, the second the modification time.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The target is stored as plain text and need not exist; an entry already at the link's name makes
// this fail.
bool makeLink(const std::string& target, const std::string& at) {
    return symlink(target.c_str(), at.c_str()) == 0;
}

bool makeFifo(const std::string& path, unsigned mode) {
    // The umask is taken off this mode: 0666 under 022 gives 0644. Call setMode afterwards for
    // exact bits.
    return mkfifo(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

}  // namespace aircaster::testing
