// Feeds arbitrary bytes to the settings hive as the contents of its file, which any member of
// the service's group can write. The input is a key path, a value name and a value separated
// by NUL bytes, then the file's text. Checks, for text in memory and for the file:
// - a name or value quoted reads back as it was;
// - a value written reads back, writing it again changes nothing, and removing it leaves it
//   absent;
// - a file the hive takes reads as its text does, and a write to it leaves a file that the
//   hive still takes; a file it refuses refuses writes too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings_hive.h"

namespace {

using aircaster::SettingsHive;

void check(bool condition) {
    if (!condition) std::abort();
}

void checkQuoting(std::string_view raw) {
    const std::string quoted = SettingsHive::quote(raw);
    size_t used = 0;
    const std::optional<std::string> back = SettingsHive::unquote(quoted, &used);
    check(back && *back == raw && used == quoted.size());
}

// A folder in memory when there is one: every input replaces the file.
const std::string& hivePath() {
    static const std::string path = [] {
        char folder[] = "/dev/shm/aircaster-hive-fuzz-XXXXXX";
        char fallback[] = "/tmp/aircaster-hive-fuzz-XXXXXX";
        const char* made = mkdtemp(folder);
        if (made == nullptr) made = mkdtemp(fallback);
        if (made == nullptr) std::abort();
        return std::string(made) + "/hive.reg";
    }();
    return path;
}

// Replaces the file with `text`. Each version gets its own modification time, so that the
// hive never takes it for the version before (whose parse it keeps while the file is the same).
void putFile(const std::string& path, std::string_view text) {
    static long version = 0;
    unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    const struct timespec times[2] = {{++version, 0}, {version, 0}};
    if (futimens(fd, times) != 0) std::abort();
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view fields[3];
    for (auto& field : fields) {
        const size_t end = input.find('\0');
        field = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    const std::string_view key = fields[0], name = fields[1], value = fields[2], text = input;

    for (std::string_view raw : fields) checkQuoting(raw);

    const std::string written = SettingsHive::writeToText(text, key, name, value);
    check(SettingsHive::readFromText(written, key, name) == value);
    check(SettingsHive::writeToText(written, key, name, value) == written);
    const std::string removed = SettingsHive::removeFromText(written, key, name);
    check(!SettingsHive::readFromText(removed, key, name));

    const std::string& path = hivePath();
    putFile(path, text);
    SettingsHive hive(path);
    if (hive.problem()) {
        check(!hive.write(key, name, value));
        return 0;
    }
    check(hive.read(key, name) == SettingsHive::readFromText(text, key, name));
    check(hive.write(key, name, value));
    check(!hive.problem());
    check(hive.read(key, name) == value);
    check(hive.remove(key, name));
    check(!hive.problem());
    check(!hive.read(key, name));
    return 0;
}
