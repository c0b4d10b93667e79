/*
 * Turns a service definition into the text of a unit file, and reads from such a text the few
 * fields needed to start the same command without systemd. The two directions mirror each other:
 * the program path goes out through quoteUnitWord() and comes back through splitUnitCommandLine(),
 * so a change of the quoting must be made in both. The parser takes the text line by line, uses
 * only the [Service] section and skips keys it does not know. Nothing is shared between calls, and
 * no file is opened here.
 */
#include "platform/service_unit.h"

#include <cstdlib>

namespace aircaster {

namespace {

constexpr std::string_view kBindCapability = "CAP_NET_BIND_SERVICE";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::vector<std::string> splitBlanks(std::string_view s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > start) words.emplace_back(s.substr(start, i - start));
    }
    return words;
}

// Undoes the doubling of % and $ in one unquoted stretch.
void appendUndoubled(std::string& out, std::string_view s, size_t& i) {
    // Leaves i on the last character taken, as the callers' loops add the final step. "%%%" gives
    // "%%": the first two are a pair, the third stands alone and is kept. Quoted words pass
    // through here too.
    char c = s[i];
    out += c;
    if ((c == '%' || c == '$') && i + 1 < s.size() && s[i + 1] == c) ++i;
}

}  // namespace

std::string unitFileName(std::string_view name) {
    return std::string(name) + ".service";
}

std::string unitFilePath(const ServicePlaces& places, std::string_view name) {
    return places.unitFolder + "/" + unitFileName(name);
}

std::string unitWantsLinkPath(const ServicePlaces& places, std::string_view name) {
    return places.unitFolder + "/multi-user.target.wants/" + unitFileName(name);
}

std::string quoteUnitWord(std::string_view word) {
    std::string out = "\"";
    for (char c : word) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            // A raw newline would end the ExecStart line, since the file is cut into lines before
            // the words are split.
            case '\n':
                out += "\\n";
                break;
            case '%':
                out += "%%";
                break;
            case '$':
                out += "$$";
                break;
            default:
                out += c;
                break;
        }
    }
    return out + "\"";
}

std::optional<std::vector<std::string>> splitUnitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            for (; i < line.size(); ++i) {
                char c = line[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\') {
                    // A backslash with nothing after it is broken quoting. Apart from n and t, an
                    // escaped character stands for itself, which covers the backslash and the
                    // quote mark.
                    if (++i >= line.size()) return std::nullopt;
                    char e = line[i];
                    word += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    continue;
                }
                appendUndoubled(word, line, i);
            }
            if (!closed) return std::nullopt;
        } else {
            // Without quotes around the word, a backslash or a quote mark inside it is plain text;
            // only doubled % and $ are reduced.
            for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) {
                appendUndoubled(word, line, i);
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::string makeUnitText(const ServiceDefinition& d) {
    std::string text;
    // Only the program path is quoted. The other fields go in as they stand, so they must not hold
    // a newline, and an argument with blanks becomes several words.
    text += "# " + d.description + "\n";
    text += "[Unit]\n";
    text += "Description=" + d.displayName + "\n";
    text += "After=network.target sound.target\n\n";
    text += "[Service]\n";
    // The service tells systemd when it runs and when it stops.
    text += "Type=notify\n";
    text += "NotifyAccess=main\n";
    text += "ExecStart=" + quoteUnitWord(d.program) + " " + d.argument + "\n";
    // "systemctl reload" applies changed settings: the service restarts its engine on SIGHUP.
    text += "ExecReload=/bin/kill -HUP $MAINPID\n";
    // The stop goes to the service alone: it closes its encoder programs itself, which a
    // signal to the whole group would kill first (each then logged as a crash).
    text += "KillMode=mixed\n";
    // Without an account this whole group is left out, the low-port right included, and the parser
    // then returns an empty user and bindsLowPorts false.
    if (!d.account.empty()) {
        text += "User=" + d.account + "\n";
        text += "Group=" + d.account + "\n";
        if (!d.extraGroup.empty()) text += "SupplementaryGroups=" + d.extraGroup + "\n";
        // The web server's default port is below 1024.
        text += "AmbientCapabilities=" + std::string(kBindCapability) + "\n";
    }
    if (!d.runtimeFolderName.empty()) {
        // The socket and the start-up lock live there; desktops use it between runs too.
        text += "RuntimeDirectory=" + d.runtimeFolderName + "\n";
        // The leading 2 is the set-group-id bit: files made in the folder take the folder's group,
        // and 775 lets that group write.
        text += "RuntimeDirectoryMode=2775\n";
        text += "RuntimeDirectoryPreserve=yes\n";
    }
    // Files the service makes stay writable for the group that shares its folders.
    text += "UMask=0002\n\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

std::optional<UnitFields> parseUnitText(std::string_view text) {
    UnitFields fields;
    bool haveCommand = false;
    std::string_view section;
    while (!text.empty()) {
        size_t end = text.find('\n');
        // The last line may lack its newline: substr() then takes the rest, and the text is set to
        // empty to end the loop.
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            section = line;
            continue;
        }
        size_t eq = line.find('=');
        if (section != "[Service]" || eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (key == "ExecStart") {
            // A later ExecStart replaces an earlier one; an empty or badly quoted one makes the
            // whole text unusable.
            auto words = splitUnitCommandLine(value);
            if (!words || words->empty()) return std::nullopt;
            fields.command = std::move(*words);
            haveCommand = true;
        } else if (key == "User") {
            fields.user = std::string(value);
        } else if (key == "Group") {
            fields.group = std::string(value);
        } else if (key == "SupplementaryGroups") {
            fields.supplementaryGroups = splitBlanks(value);
        } else if (key == "UMask") {
            // Read as octal, so "0002" gives 2. Without a UMask line the default 022 stays.
            fields.umask =
                static_cast<unsigned>(std::strtoul(std::string(value).c_str(), nullptr, 8));
        } else if (key == "AmbientCapabilities") {
            for (const auto& cap : splitBlanks(value)) {
                if (cap == kBindCapability) fields.bindsLowPorts = true;
            }
        }
    }
    if (!haveCommand) return std::nullopt;
    return fields;
}

}  // namespace aircaster
