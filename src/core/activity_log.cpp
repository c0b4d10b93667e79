#include "core/activity_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/control_escape.h"
#include "core/folders.h"
#include "core/settings.h"
#include "platform/fd_io.h"
#include "platform/regular_file.h"

namespace aircaster {

namespace {

// A line is "HH:MM:SS message\r\n" and must fit 520 bytes, so a message keeps at most 509
// characters.
constexpr size_t kLineBytes = 520;
constexpr size_t kFormattedLimit = 511;
constexpr unsigned kLogFileMode = 0644;

struct LogState {
    std::mutex lock;  // the log lock: the per-second cache and the file appends
    time_t lastSecond = -1;
    char timeText[16] = {};
    std::string filePath;
    std::function<time_t()> clock;
    std::string folderOverride;

    std::mutex displayLock;
    LogDisplay* display = nullptr;
    bool toStandardError = false;
};

LogState& state() {
    static LogState s;
    return s;
}

std::string currentFolder(LogState& s) {
    return s.folderOverride.empty() ? logFolder() : s.folderOverride;
}

// Appends one line to the day's file, without any lock or sharing check: every thread logs
// under the log's mutex, so no other process's lock or open file may ever hold a line up. A
// line stays whole beside other writers because it goes in one write to the file's end. Only a
// regular file is written: a link, a pipe or a device in its place loses the line.
void appendLine(const std::string& path, std::string_view line) {
    // A full disk loses the line; the display still shows it.
    (void)appendToRegularFile(path, line, kLogFileMode);
}

void formatAndLog(bool error, const char* format, va_list args) {
    char message[kFormattedLimit + 1];
    vsnprintf(message, sizeof message, format, args);
    logMessage(message, error);
}

}  // namespace

std::string logFileName(const std::tm& localDate) {
    char name[64];
    snprintf(name, sizeof name, "20%.2d-%.2d-%.2d Aircaster Log.txt", localDate.tm_year % 100,
             localDate.tm_mon + 1, localDate.tm_mday);
    return name;
}

void logMessage(std::string_view message, bool error) {
    LogState& s = state();
    // Messages carry outside input (file names, titles from requests): its control characters
    // are shown escaped everywhere, so no request can forge a line of its own. Whether the
    // line fits is decided on the message as given, so escaping never loses a line.
    const std::string shown = escapeControls(message);
    char timeText[16];
    {
        std::lock_guard<std::mutex> guard(s.lock);
        time_t now = s.clock ? s.clock() : time(nullptr);
        if (now != s.lastSecond) {
            std::tm local{};
            localtime_r(&now, &local);
            snprintf(s.timeText, sizeof s.timeText, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min,
                     local.tm_sec);
            s.filePath = joinPath(currentFolder(s), logFileName(local));
            s.lastSecond = now;
        }
        std::memcpy(timeText, s.timeText, sizeof timeText);
        const size_t lineBytes = std::strlen(s.timeText) + 1 + message.size() + 2;
        if (lineBytes <= kLineBytes) {
            appendLine(s.filePath, std::string(s.timeText) + " " + shown + "\r\n");
        }
    }
    std::lock_guard<std::mutex> guard(s.displayLock);
    if (s.toStandardError) {
        // The journal gets the file's line format, with a plain line end.
        std::string out = std::string(timeText) + " " + shown + "\n";
        (void)writeAll(kStandardErrorFd, out);
    }
    if (s.display) s.display->showLogEntry(timeText, shown, error);
}

void logJoined(std::string_view first, std::string_view second, bool error) {
    std::string joined = std::string(first) + std::string(second);
    if (joined.size() > kMaxText) joined.resize(kMaxText);
    logMessage(joined, error);
}

void logFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatAndLog(false, format, args);
    va_end(args);
}

void logFormattedError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatAndLog(true, format, args);
    va_end(args);
}

void setLogDisplay(LogDisplay* display) {
    std::lock_guard<std::mutex> guard(state().displayLock);
    state().display = display;
}

void setLogToStandardError(bool on) {
    std::lock_guard<std::mutex> guard(state().displayLock);
    state().toStandardError = on;
}

void setLogClockForTesting(std::function<time_t()> clock) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().clock = std::move(clock);
    state().lastSecond = -1;
}

void setLogFolderForTesting(const std::string& folder) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().folderOverride = folder;
    state().lastSecond = -1;
}

}  // namespace aircaster
