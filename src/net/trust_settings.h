#pragma once
// The settings that decide whom downloads trust: where components and the version file come
// from, whose signature an installer must carry, which extra certificate authorities TLS
// accepts. They live in trust.conf of the trusted folder (core/folders.h), one "Name=value" a
// line, because the settings hive is writable by the whole service group, and are believed only
// when the file passes the trust check (platform/path_trust.h).
#include <string>
#include <string_view>

namespace aircaster {

struct TrustSettings {
    std::string componentMirror;  // host[:port] or a URL base, tried first
    std::string componentHost;    // host[:port] or a URL base, tried second
    std::string componentPage;    // the manual download page named in the "cannot install" message
    std::string publisher;        // the name an installer's signature must carry
    std::string publisherKey;     // base64 of the publisher's 32-byte Ed25519 public key
    std::string versionServer;    // URL base of the version file
    std::string tlsCaFile;        // extra certificate authorities (PEM), optional
};

inline constexpr std::string_view kTrustFileName = "trust.conf";
inline constexpr std::string_view kDefaultComponentPage =
    "https://www.quillmere.example/components/";

// trust.conf in the trusted folder.
std::string trustFile();

// The settings of trust.conf. A missing file gives the defaults (everything empty but the
// component page); a file that fails the trust check gives them too, with the reason in `why`
// and on standard error (once per process). Lines that are empty or start with '#' are
// skipped; an unknown name is reported and ignored.
TrustSettings readTrustSettings(std::string* why = nullptr);
// The same from the text of a file.
TrustSettings parseTrustSettings(std::string_view text, std::string* unknown = nullptr);

// The text of trust.conf with the defaults an installation writes.
std::string defaultTrustText();
// Writes that text to trust.conf when there is none (the trusted folder made when missing), for a
// caller who may own trusted files; an existing file is left as it is. False with the reason.
bool writeDefaultTrustFile(std::string* why);

// The address of a component's installer on a component server given as host[:port] (spoken
// over https) or as a URL base: BASE/components/NAME.exe.
std::string componentUrl(std::string_view server, std::string_view fileName);
// The address of the version file: VersionServer/versions/Aircaster.txt, lower-cased as a
// whole; empty when no version server is set.
std::string versionFileUrl(std::string_view versionServer);

}  // namespace aircaster
