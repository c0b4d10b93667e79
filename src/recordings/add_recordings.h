#pragma once
// The "Add Files" flow of the recordings page: choose files, ask for the settings of
// headerless files, import them inside a progress window, refresh the list. The window
// system's parts are interfaces, implemented by the desktop and by aircasterctl.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/progress_pump.h"
#include "recordings/import_files.h"
#include "recordings/raw_settings_prompt.h"
#include "recordings/recording_list.h"

namespace aircaster {

struct FileFilter {
    std::string_view name;
    std::string_view patterns;  // ";"-separated, "*.wav;*.mp3"
};

// What the open-file dialog is asked for.
struct FileChooserRequest {
    std::string_view title;
    std::vector<FileFilter> filters;  // the first is selected
    std::string_view defaultExtension;
    std::string startFolder;
    bool multiple = true;
    bool mustExist = true;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Shows the dialog; false when the user cancelled, else the chosen files in `paths`.
    virtual bool choose(const FileChooserRequest& request, std::vector<std::string>& paths) = 0;
};

// Runs `task` in a progress window titled `title` on this thread: the task's result, or
// Failed when the window cannot be made.
class ProgressRunner {
public:
    virtual ~ProgressRunner() = default;
    virtual TaskResult runWithProgress(std::string_view title,
                                       const std::function<TaskResult(ProgressPump&)>& task) = 0;
};

// What the user says to a file whose copies would replace a recording.
enum class ReplaceAnswer : uint8_t {
    Replace,  // import it, replacing the recording
    Skip,     // leave this file out
    Cancel,   // end the whole add operation before anything is imported
};

// The question asked, before anything is imported, for each file whose title names a
// recording that exists (or an earlier file of the same add operation). The desktop asks it
// in a box; aircasterctl says that it replaces.
class ReplacePrompt {
public:
    virtual ~ReplacePrompt() = default;
    virtual ReplaceAnswer askReplace(const std::string& title, const std::string& path) = 0;
};

// Replaces without a word.
class ReplaceWithoutAsking : public ReplacePrompt {
public:
    ReplaceAnswer askReplace(const std::string&, const std::string&) override {
        return ReplaceAnswer::Replace;
    }
};

// The dialog's filters, in order.
const std::vector<FileFilter>& addFilesFilters();
// The folder a choice is remembered by: the folder of the first file.
std::string chosenFolder(const std::vector<std::string>& paths);

// Asks `replace` about each of `paths` whose title names a recording that exists or an
// earlier path of the list, and leaves out those the answer skips: false at a cancel. Paths
// whose title is refused are not asked about (the import tells why they fail).
bool askReplacements(std::vector<std::string>& paths, ReplacePrompt& replace);

// The whole flow: Done, Cancelled (in the dialog, the settings prompt, the replace
// question or the progress window), Failed when stopped. Files whose copies fail are counted in
// `outcome`. Without `replace` an existing recording is replaced without asking.
TaskResult addRecordings(FileChooser& chooser, RawSettingsPrompt& prompt, ProgressRunner& runner,
                         RecordingListView& list, ImportOutcome* outcome = nullptr,
                         ReplacePrompt* replace = nullptr);

}  // namespace aircaster
