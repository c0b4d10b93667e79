/*
 * Decides whether a path may be used as a program or as a loadable library. Both checks first pass
 * through isPlainFile, which looks at the path, the file type and the write permission; then one
 * tests execute permission and the other compares ELF header fields with those of the running
 * program. The first check that fails fills in the reason and ends the work.
 */
#include "platform/program_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace aircaster {

namespace {

void say(std::string* why, const std::string& text) {
    if (why) *why = text;
}

// An absolute path naming a regular file that not every user may write.
bool isPlainFile(const std::string& path, struct stat& st, std::string* why) {
    if (path.empty() || path[0] != '/') {
        say(why, "\"" + path + "\" is not an absolute path");
        return false;
    }
    // stat follows links, so the type and permission tests below judge the file a link leads to.
    if (stat(path.c_str(), &st) != 0) {
        say(why, path + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        say(why, path + " is not a regular file");
        return false;
    }
    // Only the write bit for others counts: mode 0775 passes, 0757 is refused.
    if (st.st_mode & S_IWOTH) {
        say(why, path + " may be written by any user");
        return false;
    }
    return true;
}

// The identifying part of an ELF header, as this program's own file has it.
struct ElfIdentity {
    unsigned char elfClass = 0;
    unsigned char data = 0;
    uint16_t type = 0;
    uint16_t machine = 0;
};

// Reads just the first 20 bytes: the 16 identity bytes, then two 16-bit fields. A shorter file or
// one without the ELF magic gives false, and id is then left as it was.
bool readIdentity(const std::string& path, ElfIdentity& id) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return false;
    // e_type and e_machine sit at the same offsets in 32- and 64-bit headers.
    unsigned char header[EI_NIDENT + 4];
    if (::read(fd.get(), header, sizeof header) != static_cast<ssize_t>(sizeof header)) {
        return false;
    }
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return false;
    id.elfClass = header[EI_CLASS];
    id.data = header[EI_DATA];
    const bool little = id.data == ELFDATA2LSB;
    // The two bytes are joined in the file's own byte order, not the host's: 03 00 in a
    // little-endian file and 00 03 in a big-endian one both give 3, which is ET_DYN.
    auto half = [&](size_t at) {
        return static_cast<uint16_t>(little ? header[at] | header[at + 1] << 8
                                            : header[at] << 8 | header[at + 1]);
    };
    id.type = half(EI_NIDENT);
    id.machine = half(EI_NIDENT + 2);
    return true;
}

}  // namespace

bool isExecutableProgram(const std::string& path, std::string* why) {
    struct stat st {};
    if (!isPlainFile(path, st, why)) return false;
    // The mode test wants an execute bit for somebody; access then asks whether this process's
    // real user may execute the file.
    if ((st.st_mode & 0111) == 0 || access(path.c_str(), X_OK) != 0) {
        say(why, path + " is not executable");
        return false;
    }
    return true;
}

bool isLoadableLibrary(const std::string& path, std::string* why) {
    struct stat st {};
    if (!isPlainFile(path, st, why)) return false;
    ElfIdentity id, own;
    if (!readIdentity(path, id) || id.type != ET_DYN) {
        say(why, path + " is not a shared library (an ELF shared object)");
        return false;
    }
    // The type is left out of the comparison, since the running program need not be ET_DYN itself.
    // If its own header cannot be read, the comparison is skipped and the library accepted.
    if (readIdentity("/proc/self/exe", own) &&
        (id.elfClass != own.elfClass || id.data != own.data || id.machine != own.machine)) {
        say(why, path + " is a shared library for another kind of machine");
        return false;
    }
    return true;
}

}  // namespace aircaster
