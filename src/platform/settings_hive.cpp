#include "platform/settings_hive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/fd_io.h"
#include "platform/file_lock.h"
#include "platform/folder_tree.h"
#include "platform/unique_fd.h"
#include "platform/utf8_text.h"
#include "platform/whole_file.h"

namespace aircaster {

namespace {

// The longest wait for another writer of the hive; a holder that keeps its lock for longer
// makes the write fail instead of hanging this process.
constexpr int kLockLimitMs = 10000;

struct Line {
    bool raw = false;   // kept verbatim: a comment or a line we could not parse
    std::string text;   // the raw line
    std::string name;   // value name
    std::string value;  // value text
};

struct Key {
    std::string header;  // the key path as written
    std::vector<Line> lines;
};

struct Document {
    std::vector<std::string> preamble;  // lines before the first key
    std::vector<Key> keys;
};

Document parse(std::string_view text) {
    Document doc;
    Key* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        // An unparsed line is kept as it stood, carriage returns and all: with one taken off,
        // "[key]\r\r" would read as a key header once written back.
        const std::string_view whole = text.substr(pos, end - pos);
        std::string_view line = whole;
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            size_t used = 0;
            std::string_view inner = line.substr(1, line.size() - 2);
            std::optional<std::string> path;
            if (!inner.empty() && inner.front() == '"') path = SettingsHive::unquote(inner, &used);
            if (path && used == inner.size()) {
                doc.keys.push_back(Key{*path, {}});
            } else {
                doc.keys.push_back(Key{std::string(inner), {}});
            }
            current = &doc.keys.back();
            continue;
        }
        Line entry;
        size_t used = 0;
        std::optional<std::string> name;
        if (!line.empty() && line.front() == '"') name = SettingsHive::unquote(line, &used);
        if (current && name && used < line.size() && line[used] == '=') {
            size_t valueUsed = 0;
            std::string_view rest = line.substr(used + 1);
            auto value = SettingsHive::unquote(rest, &valueUsed);
            if (value && valueUsed == rest.size()) {
                entry.name = std::move(*name);
                entry.value = std::move(*value);
                current->lines.push_back(std::move(entry));
                continue;
            }
        }
        entry.raw = true;
        entry.text = std::string(whole);
        if (current) {
            current->lines.push_back(std::move(entry));
        } else {
            doc.preamble.push_back(entry.text);
        }
    }
    return doc;
}

bool needsQuotingInHeader(std::string_view path) {
    for (char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes past ASCII are quoted, so that one that is not UTF-8 is written escaped.
        if (c == ']' || c == '[' || c == '"' || u < 0x20 || u >= 0x7F) return true;
    }
    return path.empty();
}

std::string serialise(const Document& doc) {
    std::string out;
    for (const auto& line : doc.preamble) out += line + "\n";
    for (const auto& key : doc.keys) {
        out += "[";
        out += needsQuotingInHeader(key.header) ? SettingsHive::quote(key.header) : key.header;
        out += "]\n";
        for (const auto& line : key.lines) {
            if (line.raw) {
                out += line.text + "\n";
            } else {
                out +=
                    SettingsHive::quote(line.name) + "=" + SettingsHive::quote(line.value) + "\n";
            }
        }
    }
    return out;
}

Key* findKey(Document& doc, std::string_view path) {
    for (auto& key : doc.keys) {
        if (equalsIgnoringCase(key.header, path)) return &key;
    }
    return nullptr;
}

Line* findValue(Key& key, std::string_view name) {
    for (auto& line : key.lines) {
        if (!line.raw && equalsIgnoringCase(line.name, name)) return &line;
    }
    return nullptr;
}

std::optional<std::string> lookup(const Document& doc, std::string_view keyPath,
                                  std::string_view name) {
    for (const auto& key : doc.keys) {
        if (!equalsIgnoringCase(key.header, keyPath)) continue;
        for (const auto& line : key.lines) {
            if (!line.raw && equalsIgnoringCase(line.name, name)) return line.value;
        }
    }
    return std::nullopt;
}

// Stores a value, creating its key; false when it already held that value.
bool store(Document& doc, std::string_view keyPath, std::string_view name, std::string_view value) {
    Key* key = findKey(doc, keyPath);
    if (!key) {
        doc.keys.push_back(Key{std::string(keyPath), {}});
        key = &doc.keys.back();
    }
    if (Line* line = findValue(*key, name)) {
        if (line->value == value) return false;
        line->value = std::string(value);
    } else {
        Line entry;
        entry.name = std::string(name);
        entry.value = std::string(value);
        key->lines.push_back(std::move(entry));
    }
    return true;
}

// Removes a value, with every copy of it that a file edited by hand may hold under the same
// name (in its key or in another key of the same path); false when there was none.
bool erase(Document& doc, std::string_view keyPath, std::string_view name) {
    bool found = false;
    for (auto& key : doc.keys) {
        if (!equalsIgnoringCase(key.header, keyPath)) continue;
        found |= std::erase_if(key.lines, [&](const Line& line) {
                     return !line.raw && equalsIgnoringCase(line.name, name);
                 }) > 0;
    }
    return found;
}

// The identity of a hive file's current version.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const struct stat& st) {
    return Stamp{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                 st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// Why the text of a hive cannot be taken as one, or empty when it can: a hive is UTF-8 text.
std::string textProblem(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\0') return "holds a NUL byte at offset " + std::to_string(i);
        const size_t length = utf8SequenceAt(text, i);
        if (length == 0) return "is not UTF-8 text (offset " + std::to_string(i) + ")";
        i += length;
    }
    return {};
}

// Opens a hive's file for reading without following a link, and without waiting on a pipe.
// Invalid with errno set on failure; ENOENT means there is no hive yet.
UniqueFd openHive(const std::string& path, struct stat& st) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return fd;
    if (fstat(fd.get(), &st) != 0) return UniqueFd();
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return UniqueFd();
    }
    return fd;
}

std::string openProblem(int error) {
    if (error == ELOOP) return "is a symbolic link, which is never followed";
    if (error == EINVAL) return "is not a regular file";
    return std::string("cannot be read: ") + std::strerror(error);
}

// Reads the whole hive into `text`; false with the reason in `problem` when it cannot be used.
// A missing hive is an empty one.
bool readHive(const std::string& path, std::string& text, mode_t& mode, std::string& problem) {
    struct stat st {};
    UniqueFd fd = openHive(path, st);
    if (!fd.valid()) {
        if (errno == ENOENT) return true;
        problem = openProblem(errno);
        return false;
    }
    mode = st.st_mode & 07777;
    if (readToEnd(fd.get(), text) != FdResult::Done) {
        problem = openProblem(errno);
        return false;
    }
    problem = textProblem(text);
    return problem.empty();
}

// What a process knows of one hive file: the parse of the version it last read whole and
// sound, kept while the file is unusable so that the settings in force stay in force.
struct CachedParse {
    Stamp stamp;                          // the version `doc` was parsed from
    std::shared_ptr<const Document> doc;  // the last good parse, or null
    std::optional<Stamp> badStamp;        // the unusable version last seen, if any
    std::string problem;                  // why the file as it is now cannot be used
};
std::mutex gCacheLock;
std::map<std::string, CachedParse> gCache;

struct Loaded {
    std::shared_ptr<const Document> doc;  // null: no values
    std::string problem;                  // empty while the file is usable
};

Loaded loadForReading(const std::string& path) {
    struct stat st {};
    UniqueFd fd = openHive(path, st);
    std::lock_guard<std::mutex> lock(gCacheLock);
    CachedParse& cached = gCache[path];
    if (!fd.valid()) {
        if (errno == ENOENT) {
            cached = CachedParse{};
            return {};
        }
        cached.badStamp.reset();
        cached.problem = openProblem(errno);
        return {cached.doc, cached.problem};
    }
    const Stamp stamp = stampOf(st);
    if (cached.doc && cached.stamp == stamp) return {cached.doc, {}};
    if (cached.badStamp && *cached.badStamp == stamp) return {cached.doc, cached.problem};
    std::string text;
    std::string problem;
    if (readToEnd(fd.get(), text) != FdResult::Done) {
        problem = openProblem(errno);
    } else {
        problem = textProblem(text);
    }
    if (!problem.empty()) {
        cached.badStamp = stamp;
        cached.problem = problem;
        return {cached.doc, problem};
    }
    cached = CachedParse{stamp, std::make_shared<const Document>(parse(text)), {}, {}};
    return {cached.doc, {}};
}

bool makeParents(const std::string& folder) {
    if (folder.empty() || folder == "/" || folder == ".") return true;
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!makeParents(parentFolder(folder))) return false;
    return mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

// Runs `change` on the current document under the hive's lock and replaces the file with the
// result. False when the lock, the read or the replacement failed, or the hive as it is cannot
// be used (a link, not UTF-8 text); the old file then stays.
template <typename Change>
bool modify(const std::string& path, Change change) {
    std::string folder = parentFolder(path);
    if (!makeParents(folder)) return false;
    FileLock lock;
    if (lock.lockWithLimit(path + ".lock", 0644, kLockLimitMs) != FileLockResult::Locked) {
        return false;
    }
    std::string text;
    mode_t mode = 0644;
    std::string problem;
    if (!readHive(path, text, mode, problem)) return false;
    Document doc = parse(text);
    if (!change(doc)) return true;
    return replaceFile(path, serialise(doc), mode, ReplaceSync::FileAndFolder) == 0;
}

}  // namespace

SettingsHive::SettingsHive(std::string path) : path_(std::move(path)) {}

std::optional<std::string> SettingsHive::problem() const {
    std::string problem = loadForReading(path_).problem;
    if (problem.empty()) return std::nullopt;
    return problem;
}

std::optional<std::string> SettingsHive::writeProblem() const {
    if (auto reading = problem()) return reading;
    const std::string lock = path_ + ".lock";
    struct stat st {};
    if (lstat(lock.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISLNK(st.st_mode))
        return "has a lock file " + lock + " that is a symbolic link, which is never followed";
    return "has a lock file " + lock + " that is not a regular file";
}

std::optional<std::string> SettingsHive::read(std::string_view keyPath,
                                              std::string_view name) const {
    auto doc = loadForReading(path_).doc;
    if (!doc) return std::nullopt;
    return lookup(*doc, keyPath, name);
}

bool SettingsHive::write(std::string_view keyPath, std::string_view name,
                         std::string_view value) const {
    return modify(path_, [&](Document& doc) { return store(doc, keyPath, name, value); });
}

std::optional<std::string> SettingsHive::readFromText(std::string_view text,
                                                      std::string_view keyPath,
                                                      std::string_view name) {
    return lookup(parse(text), keyPath, name);
}

std::string SettingsHive::writeToText(std::string_view text, std::string_view keyPath,
                                      std::string_view name, std::string_view value) {
    Document doc = parse(text);
    return store(doc, keyPath, name, value) ? serialise(doc) : std::string(text);
}

bool SettingsHive::remove(std::string_view keyPath, std::string_view name) const {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0 && errno == ENOENT) return true;
    return modify(path_, [&](Document& doc) { return erase(doc, keyPath, name); });
}

std::string SettingsHive::removeFromText(std::string_view text, std::string_view keyPath,
                                         std::string_view name) {
    Document doc = parse(text);
    return erase(doc, keyPath, name) ? serialise(doc) : std::string(text);
}

std::string SettingsHive::quote(std::string_view raw) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "\"";
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            // A hive is UTF-8 text: whole sequences are kept, any other byte is escaped.
            const size_t length = utf8SequenceAt(raw, i);
            if (length == 0) {
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out.append(raw.substr(i, length));
                i += length - 1;
            }
            continue;
        }
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    out += "\\x";
                    out += hex[u >> 4];
                    out += hex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += "\"";
    return out;
}

std::optional<std::string> SettingsHive::unquote(std::string_view quoted, size_t* consumed) {
    if (quoted.empty() || quoted.front() != '"') return std::nullopt;
    std::string out;
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 1; i < quoted.size(); ++i) {
        char c = quoted[i];
        if (c == '"') {
            if (consumed) *consumed = i + 1;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= quoted.size()) return std::nullopt;
        switch (quoted[i]) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                if (i + 2 >= quoted.size()) return std::nullopt;
                int hi = hexValue(quoted[i + 1]);
                int lo = hexValue(quoted[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace aircaster
