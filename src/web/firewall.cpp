/*
 * Before the server listens on a port it has not used last, the user is told about the active
 * firewall and, where a command can do it, the port is opened. confirmFirewall leads: it compares
 * two settings, asks the FirewallHost which firewall is active, shows the notice, requests the
 * opening and stores the port. SystemFirewall is the host that works on the real machine, through
 * firewall-cmd and the text of ufw's configuration.
 */
#include "web/firewall.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/activity_log.h"
#include "core/child_process.h"
#include "core/settings.h"
#include "platform/run_command.h"

namespace aircaster {

namespace {

constexpr const char* kFirewallCmd = "firewall-cmd";

// The result is a view into `text` and lives no longer than it. Line feeds are not removed, so
// callers cut out one line first; '\r' is, for files with Windows line ends.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool ufwConfigEnabled(std::string_view text) {
    bool enabled = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Matching from the start of the line keeps out "#ENABLED=yes" and "XENABLED=yes". A
        // shorter line simply compares unequal.
        if (line.substr(0, 8) != "ENABLED=") continue;
        std::string_view value = trimmed(line.substr(8));
        // The size check keeps a lone quote from counting as both ends, where size() - 2 would
        // wrap around.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // The last assignment holds, as when the shell reads the file.
        enabled = value == "yes";
    }
    return enabled;
}

// A firewall-cmd that is missing, fails or reports another state does not settle the matter: ufw
// is looked at next.
FirewallKind SystemFirewall::activeFirewall() {
    const std::string program = findOnPath(kFirewallCmd);
    if (!program.empty()) {
        std::string state;
        // Both the exit status and the whole first line must agree, so "not running" is no match.
        if (runCommand({program, "--state"}, &state, kStateLimitMs) == 0 &&
            trimmed(state.substr(0, state.find('\n'))) == "running") {
            return FirewallKind::Firewalld;
        }
    }
    std::ifstream config(ufwConfig_);
    // A configuration that cannot be opened counts as no ufw.
    if (config) {
        std::stringstream text;
        text << config.rdbuf();
        if (ufwConfigEnabled(text.str())) return FirewallKind::Ufw;
    }
    return FirewallKind::None;
}

bool SystemFirewall::openPort(FirewallKind kind, int port) {
    if (kind != FirewallKind::Firewalld) return false;
    const std::string program = findOnPath(kFirewallCmd);
    if (program.empty()) return false;
    const std::string rule = "--add-port=" + std::to_string(port) + "/tcp";
    // The running firewall first, then its stored configuration for the next start.
    const bool now = runCommand({program, rule}, nullptr, kOpenLimitMs) == 0;
    // Run even when the first command failed, so the stored configuration may hold the port
    // although the result is false. Each command has its own time limit.
    const bool kept = runCommand({program, "--permanent", rule}, nullptr, kOpenLimitMs) == 0;
    return now && kept;
}

std::string ufwNoticeText(int port) {
    const std::string n = std::to_string(port);
    return "The firewall (ufw) may block port " + n +
           ". To let listeners in, run: sudo ufw allow " + n + "/tcp";
}

void confirmFirewall(FirewallNotice& notice, FirewallHost& firewall) {
    const int port = readInt(setting::kServerPort);
    const int previous = readInt(setting::kPreviousServerPort);
    // Compared as 16-bit numbers, 65621 and 85 are the same port. Returning here keeps an ordinary
    // start from running any command.
    if (static_cast<uint16_t>(port) == static_cast<uint16_t>(previous)) return;
    // When none is active the port is still stored below, so a firewall switched on later brings
    // no prompt for it.
    const FirewallKind kind = firewall.activeFirewall();
    if (kind == FirewallKind::Firewalld) {
        // Shown before the command runs, since that may bring up a polkit question the user should
        // be prepared for.
        notice.showNotice(kFirewallNoticeTitle, kFirewallNoticeText);
        if (firewall.openPort(kind, port)) {
            logFormatted("Port %d opened in the firewall (firewalld)", port);
        } else {
            logFormattedError("The firewall (firewalld) did not open port %d", port);
        }
    } else if (kind == FirewallKind::Ufw) {
        notice.showNotice(kFirewallNoticeTitle, ufwNoticeText(port));
    }
    // Stored also when the opening was refused, so the prompt is not repeated for the port.
    writeInt(setting::kPreviousServerPort, port);
}

}  // namespace aircaster
