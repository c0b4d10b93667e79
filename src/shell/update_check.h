#pragma once
// The check for a newer version of the program: the version file from the version server of
// trust.conf (net/trust_settings.h), its "version=" compared with the program's own, and an offer
// to open the "info=" page. On request it says what it found; by itself it runs at most once
// every 90 days, when the main window is shown, and speaks only of a newer version. The
// messages, the question and the progress window are the caller's: the desktop shows dialogs,
// aircasterctl asks on the terminal.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/progress_pump.h"

namespace aircaster {

// The program's own version times 100.
inline constexpr int kOwnVersion = 101;
// The automatic check waits longer than this since the last one.
inline constexpr int64_t kCheckIntervalSeconds = 7776000;  // 90 days

inline constexpr std::string_view kCheckingTitle = "Checking for Updates";
inline constexpr std::string_view kCurrentTitle = "Version Current";
inline constexpr std::string_view kCurrentText = "The current version is up-to-date";
inline constexpr std::string_view kAvailableTitle = "Update Version Available";
inline constexpr std::string_view kAvailableText =
    "An updated version of this software is now available for download online. Do you want to "
    "see more information about the new version?";
inline constexpr std::string_view kNotConfiguredTitle = "Update Check";
inline constexpr std::string_view kNotConfiguredText = "The update server is not configured.";

enum class UpdateAnswer { Yes, No, Cancel };

class UpdateDialogs {
public:
    virtual ~UpdateDialogs() = default;
    // Runs `fetch` in a progress window titled `title`: its result.
    virtual TaskResult runFetch(std::string_view title,
                                const std::function<TaskResult(ProgressPump&)>& fetch) = 0;
    // An information box.
    virtual void showInformation(std::string_view title, std::string_view text) = 0;
    // A question with Yes, No and Cancel.
    virtual UpdateAnswer askYesNoCancel(std::string_view title, std::string_view text) = 0;
    // Opens a web page with the user's browser (xdg-open, not waited for); false when it could
    // not be started.
    virtual bool openPage(const std::string& url);
};

// Called at every show of the main window: the first show only records the time; later, once
// more than 90 days have passed since the recorded time, it records the time again and checks
// silently. `now` is seconds since 1970.
void periodicChecks(UpdateDialogs& dialogs, int64_t now);
// The check: silent for the automatic one (only a newer version than the one last offered is
// mentioned), otherwise it says that the version is current or the server is not configured.
void checkForUpdate(UpdateDialogs& dialogs, bool silent);

// The number after "version=" in `answer` times 100, cut towards zero, read as an exact decimal
// (leading blanks skipped, as far as it forms a number); -1 when the key is missing or no
// number follows.
int remoteVersion(std::string_view answer);
// The address after "info=" up to the first '&' (or a blank or control character, or the end);
// empty when the key is missing.
std::string infoAddress(std::string_view answer);
// Whether a page address may be handed to the browser: an http: or https: URL, nothing that
// could name a local program or file.
bool isWebAddress(std::string_view url);

}  // namespace aircaster
