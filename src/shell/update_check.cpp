/*
 * Fetches the version file, reads a version and a page address from its text, and offers the page
 * when the version is newer. periodicChecks decides by the recorded time whether a silent check is
 * due and hands over to checkForUpdate, which can also be called directly. What the user sees and
 * answers goes through UpdateDialogs. Versions are compared as whole numbers, hundredths of the
 * printed version, so 1.02 is 102.
 */
#include "shell/update_check.h"

#include <climits>
#include <cstdlib>

#include "core/setting_names.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "net/trust_settings.h"
#include "platform/ascii_text.h"
#include "platform/process.h"

namespace aircaster {

namespace {

// Falls back to the program's own version while no offered page has yet been recorded.
int lastCheckVersion() {
    return readInt(setting::kSettingsSection, setting::kLastCheckVersionKey, kOwnVersion);
}

}  // namespace

bool UpdateDialogs::openPage(const std::string& url) {
    // Started detached, so nothing waits for the browser and no zombie is left.
    SpawnOptions options;
    options.args = {"xdg-open", url};
    options.searchPath = true;
    options.detached = true;
    options.output = kInheritStream;
    options.errors = kInheritStream;
    return spawnProcess(std::move(options)) == 0;
}

// Works digit by digit, without floating point, so 1.13 is exactly 113. For "1.015" whole is 1,
// the decimals 0 and 1 add 1, and the 5 is not read: 101. In "1.1" the single decimal counts as
// ten, giving 110. Large numbers stop at INT_MAX instead of overflowing.
int remoteVersion(std::string_view answer) {
    const size_t at = answer.find("version=");
    if (at == std::string_view::npos) return -1;
    size_t i = at + 8;
    while (i < answer.size() && (answer[i] == ' ' || answer[i] == '\t')) ++i;
    bool negative = false;
    if (i < answer.size() && (answer[i] == '-' || answer[i] == '+')) negative = answer[i++] == '-';
    long long whole = 0;
    bool digits = false;
    for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i) {
        digits = true;
        whole = std::min<long long>(whole * 10 + (answer[i] - '0'), INT_MAX);
    }
    // Two decimals at most count: the number times 100 is cut towards zero.
    int hundredths = 0;
    if (i < answer.size() && answer[i] == '.') {
        ++i;
        for (int place = 0; place < 2 && i < answer.size() && answer[i] >= '0' && answer[i] <= '9';
             ++place, ++i) {
            digits = true;
            hundredths += (answer[i] - '0') * (place == 0 ? 10 : 1);
        }
    }
    if (!digits) return -1;
    const long long value = std::min<long long>(whole * 100 + hundredths, INT_MAX);
    return negative ? static_cast<int>(-value) : static_cast<int>(value);
}

std::string infoAddress(std::string_view answer) {
    const size_t at = answer.find("info=");
    if (at == std::string_view::npos) return {};
    std::string url;
    for (size_t i = at + 5; i < answer.size(); ++i) {
        // Unsigned, because with a signed char bytes from 0x80 up would be negative and would end
        // the address at the c <= ' ' test.
        const unsigned char c = static_cast<unsigned char>(answer[i]);
        if (c == '&' || c <= ' ' || c == 0x7f) break;
        url.push_back(static_cast<char>(c));
    }
    return url;
}

bool isWebAddress(std::string_view url) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (startsWithIgnoringCase(url, scheme) && url.size() > scheme.size()) return true;
    }
    return false;
}

void periodicChecks(UpdateDialogs& dialogs, int64_t now) {
    const int64_t last = readInt(setting::kVersionCheckDate);
    if (last == 0) {
        writeInt(setting::kVersionCheckDate, static_cast<int>(now));
        return;
    }
    if (now - last <= kCheckIntervalSeconds) return;
    // Recorded before the check, so a failed fetch also waits for the next interval instead of
    // being repeated at every show.
    writeInt(setting::kVersionCheckDate, static_cast<int>(now));
    checkForUpdate(dialogs, true);
}

void checkForUpdate(UpdateDialogs& dialogs, bool silent) {
    const TrustSettings trust = readTrustSettings();
    const std::string url = versionFileUrl(trust.versionServer);
    if (url.empty()) {
        if (!silent) dialogs.showInformation(kNotConfiguredTitle, kNotConfiguredText);
        return;
    }
    std::string answer;
    const TlsTrust tls{trust.tlsCaFile};
    const TaskResult fetched = dialogs.runFetch(
        kCheckingTitle, [&](ProgressPump& window) { return fetchText(window, url, answer, tls); });
    if (fetched != TaskResult::Done) return;
    const int remote = remoteVersion(answer);
    // An answer without a usable version, or with one below 1.00, ends the check without a message
    // even when the user asked for it.
    if (remote < 100) return;
    const int current = silent ? lastCheckVersion() : kOwnVersion;
    if (current < 100) return;
    if (remote <= current) {
        if (!silent) dialogs.showInformation(kCurrentTitle, kCurrentText);
        return;
    }
    if (dialogs.askYesNoCancel(kAvailableTitle, kAvailableText) != UpdateAnswer::Yes) return;
    const std::string page = infoAddress(answer);
    // The server's text names the page; only a web address goes to the browser.
    if (page.empty() || !isWebAddress(page)) return;
    dialogs.openPage(page);
    // Reached only after a Yes and an accepted address. After No or Cancel the old value stays, so
    // a later automatic check asks again about the same version.
    writeInt(setting::kSettingsSection, setting::kLastCheckVersionKey, remote);
}

}  // namespace aircaster
