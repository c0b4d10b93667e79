#pragma once
// The activity log: one line per event, appended to the day's file in the log folder and
// handed to whoever displays the log in this process.
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace aircaster {

// Receives each entry after it was written to the file: the main window's log view, or the
// service's link to the desktop windows. Called on the logging thread.
class LogDisplay {
public:
    virtual ~LogDisplay() = default;
    virtual void showLogEntry(std::string_view timeText, std::string_view message, bool error) = 0;
};

void logMessage(std::string_view message, bool error);
// The two texts joined, cut to 259 characters.
void logJoined(std::string_view first, std::string_view second, bool error);
// printf-style, cut to 511 characters.
void logFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logFormattedError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs the display (nullptr removes it).
void setLogDisplay(LogDisplay* display);
// In the service role every entry also goes to standard error, in the file's line format.
void setLogToStandardError(bool on);
// The day's file name for a local date: "20YY-MM-DD Aircaster Log.txt".
std::string logFileName(const std::tm& localDate);

// For tests: replace the clock and the folder (empty restores the defaults).
void setLogClockForTesting(std::function<time_t()> clock);
void setLogFolderForTesting(const std::string& folder);

}  // namespace aircaster
