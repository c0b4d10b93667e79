/*
 * Reads, parses and creates the file naming the download servers and the expected signer, and
 * builds the addresses asked of those servers. Reading runs through readTrustedFile into
 * parseTrustSettings; a missing or refused file ends in parsing an empty text, so the defaults
 * have one source. Refusals and unknown lines go to standard error, once per distinct text. The
 * address functions work on the string they are given and touch no file.
 */
#include "net/trust_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "core/folders.h"
#include "platform/ascii_text.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/path_trust.h"
#include "platform/safe_file.h"

namespace aircaster {

namespace {

// The set holds whole messages, so a new reason for the same file is still printed. The lock spans
// lookup and insertion, so two threads with the same text print it once.
void reportOnce(const std::string& text) {
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> guard(lock);
    if (!told.insert(text).second) return;
    std::fprintf(stderr, "aircaster: %s\n", text.c_str());
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A server named without a scheme is spoken to over TLS.
std::string urlBase(std::string_view server) {
    std::string base(trim(server));
    if (base.find("://") == std::string::npos) base = "https://" + base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace

std::string trustFile() {
    return trustedFile(kTrustFileName);
}

TrustSettings parseTrustSettings(std::string_view text, std::string* unknown) {
    TrustSettings s;
    // Set before the loop, so a text without the name keeps the default page, while a line
    // "ComponentPage=" replaces it with an empty value.
    s.componentPage = std::string(kDefaultComponentPage);
    struct Field {
        std::string_view name;
        std::string TrustSettings::*member;
    };
    static const Field kFields[] = {
        {"ComponentMirror", &TrustSettings::componentMirror},
        {"ComponentHost", &TrustSettings::componentHost},
        {"ComponentPage", &TrustSettings::componentPage},
        {"Publisher", &TrustSettings::publisher},
        {"PublisherKey", &TrustSettings::publisherKey},
        {"VersionServer", &TrustSettings::versionServer},
        {"TlsCaFile", &TrustSettings::tlsCaFile},
    };
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // A last line without a newline must empty the text here: npos + 1 wraps to 0 and would
        // read the same line forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const size_t eq = line.find('=');
        // The split is at the first '=', so "PublisherKey=abc=" yields the value "abc=".
        const std::string_view name = trim(line.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : trim(line.substr(eq + 1));
        bool known = false;
        for (const Field& f : kFields) {
            // Names match with their exact case, and a name without '=' counts as unknown rather
            // than clearing its field. When a name is repeated, the last line wins.
            if (f.name == name && eq != std::string_view::npos) {
                s.*f.member = std::string(value);
                known = true;
            }
        }
        if (!known && unknown) {
            if (!unknown->empty()) *unknown += ", ";
            *unknown += "\"" + std::string(line) + "\"";
        }
    }
    return s;
}

TrustSettings readTrustSettings(std::string* why) {
    const std::string file = trustFile();
    std::string reason;
    bool missing = false;
    auto text = readTrustedFile(file, &reason, &missing);
    if (!text) {
        // Absence is a normal state: nothing is printed and `why` stays untouched.
        if (!missing) {
            reason = "the settings of " + file + " are not used: " + reason;
            reportOnce(reason);
            if (why) *why = reason;
        }
        return parseTrustSettings("");
    }
    std::string unknown;
    TrustSettings s = parseTrustSettings(*text, &unknown);
    if (!unknown.empty()) reportOnce(file + ": lines not understood and ignored: " + unknown);
    return s;
}

std::string defaultTrustText() {
    return "# Where components and the version file come from, and whose signature an\n"
           "# installer must carry. A distributor fills these in.\n"
           "ComponentMirror=\n"
           "ComponentHost=\n"
           "ComponentPage=" +
           std::string(kDefaultComponentPage) +
           "\n"
           "Publisher=\n"
           "PublisherKey=\n"
           "VersionServer=\n"
           "TlsCaFile=\n";
}

bool writeDefaultTrustFile(std::string* why) {
    if (!makeTrustedFolder(why)) return false;
    const std::string file = trustFile();
    // Exclusive creation means an existing file is never truncated, and EEXIST below counts as
    // success.
    UniqueFd fd = createExclusiveFile(file, 0644);
    if (!fd.valid()) {
        if (errno == EEXIST) return true;
        if (why) *why = "cannot create " + file + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = defaultTrustText();
    // The close is checked too, since a write error may only show there.
    if (writeAll(fd.get(), text) != FdResult::Done || !fd.close()) {
        if (why) *why = "cannot write " + file + ": " + std::strerror(errno);
        // A partial file left behind would pass for an existing one on the next call and be kept.
        // The message is built first, while errno still belongs to the failed step.
        removeFile(file);
        return false;
    }
    return true;
}

std::string componentUrl(std::string_view server, std::string_view fileName) {
    return urlBase(server) + "/components/" + std::string(fileName);
}

std::string versionFileUrl(std::string_view versionServer) {
    // Without this test an empty server would pass through urlBase as "https:" and yield a broken
    // address.
    if (trim(versionServer).empty()) return {};
    return asciiLowered(urlBase(versionServer) + "/versions/Aircaster.txt");
}

}  // namespace aircaster
