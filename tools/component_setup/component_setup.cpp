// aircaster-component-setup: installs the component program that is packed after it in its own
// file (see net/signed_installer.h). Started by install-on-demand with LQUIET=1 it asks nothing;
// started by hand on a terminal it asks first. Run by root it installs machine-wide, into
// /opt/Quillmere/Components/NAME, and registers the program in components.reg; run by another
// user it installs into $XDG_DATA_HOME/Quillmere/Components/NAME and registers the program in
// that user's settings hive. Exit 0 when installed, 1 when declined, 2 on a failure.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "core/components.h"
#include "core/folders.h"
#include "net/signed_installer.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/safe_file.h"
#include "platform/terminal.h"
#include "platform/this_process.h"
#include "platform/whole_file.h"

namespace {

using namespace aircaster;

std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool quiet() {
    const char* v = std::getenv("LQUIET");
    return v && std::strcmp(v, "1") == 0;
}

bool confirmed(const std::string& name, const std::string& folder) {
    if (quiet() || !isTerminal(kStandardInputFd)) return true;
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
    // The running program itself, also when it runs from an unnamed sealed copy.
    const auto self = readWholeFile("/proc/self/exe");
    if (!self) return fail(std::string("cannot read its own program: ") + std::strerror(errno));
    const auto trailer = parseTrailer(bytesOf(*self));
    if (!trailer) return fail("no component is packed in this installer");
    const auto program = packedProgram(trailer->body);
    const std::string& name = trailer->component;
    if (!program || !isComponentName(name)) return fail("no component is packed in this installer");

    const ComponentEntry entry = componentEntry(name);
    const bool machineWide = runsAsRoot();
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
    if (writeAll(made->fd.get(), *program) != FdResult::Done) {
        const int error = errno;
        removeFile(made->path);
        return fail("cannot write " + target + ": " + std::strerror(error));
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
