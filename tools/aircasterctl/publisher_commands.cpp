/*
 * Creates the key pair a distributor signs with, and builds signed component installers with it.
 * runPublisherCommand picks keygen or pack from argv[1], and both report a failure through fail,
 * whose 2 becomes the exit status. keygen stores the secret key as base64 text in a new file and
 * prints the public key. pack reads such a key file back, so keygen has to come first; it then
 * joins the setup program and the component's program into one body, has it signed, and writes the
 * output file.
 */
#include "aircasterctl/publisher_commands.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/components.h"
#include "core/install_layout.h"
#include "net/signed_installer.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/safe_file.h"
#include "platform/whole_file.h"

namespace aircaster::ctl {

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "aircasterctl publisher: %s\n", text.c_str());
    return 2;
}

int keygen(const std::string& file) {
    std::array<uint8_t, kSecretKeyBytes> secret{};
    std::array<uint8_t, kPublicKeyBytes> pub{};
    makePublisherKeys(secret, pub);
    UniqueFd fd = createExclusiveFile(file, 0600);
    if (!fd.valid()) return fail("cannot create " + file + ": " + std::strerror(errno));
    const std::string text = toBase64(secret) + "\n";
    // close() is checked too, because a write error may show up only there. The public key is
    // printed after this point, so no one is given a public key whose secret half was not stored.
    if (writeAll(fd.get(), text) != FdResult::Done || !fd.close()) {
        // removeFile may change errno, so the cause of the failed write is kept across it for the
        // message.
        const int error = errno;
        removeFile(file);
        errno = error;
        return fail("cannot write " + file + ": " + std::strerror(errno));
    }
    std::printf("%s\n", toBase64(pub).c_str());
    return 0;
}

int pack(int argc, char** argv) {
    // setupPath starts with the installed setup program, which is why the check for missing
    // arguments leaves it out.
    std::string name, program, key, publisher, out, setupPath = installPlaces().componentSetup;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Moves the loop's own i on to the option's value, so the next turn does not take that
        // value for NAME or PROGRAM.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--key") {
            if (!value(key)) return fail("--key needs a file");
        } else if (a == "--publisher") {
            if (!value(publisher)) return fail("--publisher needs a name");
        } else if (a == "--setup") {
            if (!value(setupPath)) return fail("--setup needs a program");
        } else if (a == "-o") {
            if (!value(out)) return fail("-o needs a file");
        } else if (name.empty()) {
            name = a;
        } else if (program.empty()) {
            program = a;
        } else {
            return fail("unexpected argument '" + std::string(a) + "'");
        }
    }
    if (name.empty() || program.empty() || key.empty() || publisher.empty() || out.empty())
        return fail("usage: publisher pack NAME PROGRAM --key KEY --publisher TEXT -o NAME.exe");
    if (!isComponentName(name)) return fail("\"" + name + "\" is not a component name");
    const auto keyText = readWholeFile(key);
    if (!keyText) return fail("cannot read " + key + ": " + std::strerror(errno));
    const auto secret = fromBase64(*keyText, kSecretKeyBytes);
    if (!secret) return fail(key + " does not hold a secret key made by publisher keygen");
    const auto setup = readWholeFile(setupPath);
    if (!setup) return fail("cannot read the setup program " + setupPath);
    const auto body = readWholeFile(program);
    if (!body) return fail("cannot read " + program + ": " + std::strerror(errno));
    const auto signedFile =
        signInstaller(packInstallerBody(*setup, *body), publisher, name,
                      {reinterpret_cast<const uint8_t*>(secret->data()), secret->size()});
    if (!signedFile) return fail("the publisher's name is empty or longer than 256 bytes");
    // replaceFile hands back the error number itself, 0 for success, so the message uses that and
    // not errno.
    if (const int error = replaceFile(out, *signedFile, 0644); error != 0)
        return fail("cannot write " + out + ": " + std::strerror(error));
    return 0;
}

}  // namespace

int runPublisherCommand(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "keygen") == 0 && argc == 3) return keygen(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "pack") == 0) return pack(argc, argv);
    return fail(
        "usage: publisher keygen FILE | publisher pack NAME PROGRAM --key KEY --publisher TEXT "
        "-o NAME.exe");
}

}  // namespace aircaster::ctl
