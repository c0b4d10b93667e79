/*
 * Runs the adding of files from the dialog to the refreshed list. All questions come before the
 * import: raw settings for each chosen path, then replacements, so a cancel in either leaves the
 * recordings as they were. The list of paths is the state handed along; askReplacements shortens
 * it, and importFiles gets what remains.
 */
#include "recordings/add_recordings.h"

#include <set>

#include "core/path_names.h"
#include "core/setting_names.h"
#include "core/settings.h"

namespace aircaster {

// Built at the first call and shared afterwards, so the returned reference stays valid for callers
// that keep it.
const std::vector<FileFilter>& addFilesFilters() {
    static const std::vector<FileFilter> filters = {
        {"All Files", "*.*"},
        {"Audio Files",
         "*.wav;*.mp3;*.ogg;*.wma;*.aif;*.aiff;*.au;*.ra;*.ram;*.flac;*.aac;*.gsm;*.vox;*.raw;"
         "*.dss;*.dct;*.m4a;*.mp2;*.sri;*.mpga;*.msv;*.dvf;*.act;*.rcd;*.rec;*.shn;*.amr"},
        {"Video Files (*.avi, *.mpg, *.mpeg, *.wmv)", "*.avi;*.mpg;*.mpeg;*.wmv"},
        {"Wave Files (*.wav)", "*.wav"},
        {"MPEG Layer-3 Files (*.mp3, *.mp2, *.mpga)", "*.mp3;*.mp2;*.mpga"},
        {"Ogg Vorbis Files (*.ogg)", "*.ogg"},
        {"Windows Media Audio Files (*.wma)", "*.wma"},
        {"Apple AIFF Files (*.aif, *.aiff)", "*.aif;*.aiff"},
        {"Sun AU Files (*.au)", "*.au"},
        {"Real Audio Files (*.ra, *.ram, *.rm, *.rmj)", "*.ra;*.ram;*.rm;*.rmj"},
        {"FLAC Files (*.flac)", "*.flac"},
        {"AAC Files (*.aac, *.m4a)", "*.aac;*.m4a"},
        {"GSM Files (*.gsm)", "*.gsm"},
        {"Dialogic Vox Files (*.vox)", "*.vox"},
        {"Raw Audio Files (*.raw)", "*.raw"},
        {"DSS Files (*.dss)", "*.dss"},
        {"VoiceIt Files (*.sri)", "*.sri"},
        {"Dictation Files (*.dct)", "*.dct"},
        {"Record Files (*.act, *.rcd, *.rec)", "*.act;*.rcd;*.rec"},
        {"Shorten Files (*.shn)", "*.shn"},
        {"AMR Narrowband Audio Files (*.amr)", "*.amr"},
        {"Windows Media Video Files (*.wmv)", "*.wmv"},
    };
    return filters;
}

std::string chosenFolder(const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    const std::string& first = paths.front();
    // The folder is what stands before the file name: "/music/new/a.mp3" loses 5 characters, then
    // its trailing slash, and gives "/music/new". For "/a.mp3" the lone "/" is kept, since
    // stripping it would leave no folder at all.
    const size_t nameLength = fileNameOf(first).size();
    std::string folder = first.substr(0, first.size() - nameLength);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool askReplacements(std::vector<std::string>& paths, ReplacePrompt& replace) {
    std::set<std::string> titles;
    // Answers are gathered here and `paths` is replaced only at the end, so a cancel leaves the
    // caller's list whole.
    std::vector<std::string> kept;
    for (const auto& path : paths) {
        const std::string title = fileTitle(path);
        // `titles` holds the paths kept so far. Of two new files both titled "talk", the first
        // passes unasked and the second is asked about, because its copy would replace the first
        // one's.
        if (titleRefusal(path).empty() && (titles.count(title) || recordingExists(title))) {
            const ReplaceAnswer answer = replace.askReplace(title, path);
            if (answer == ReplaceAnswer::Cancel) return false;
            // A skipped path does not enter its title, so it cannot cause a question about a later
            // one.
            if (answer == ReplaceAnswer::Skip) continue;
        }
        titles.insert(title);
        kept.push_back(path);
    }
    paths = std::move(kept);
    return true;
}

TaskResult addRecordings(FileChooser& chooser, RawSettingsPrompt& prompt, ProgressRunner& runner,
                         RecordingListView& list, ImportOutcome* outcome, ReplacePrompt* replace) {
    FileChooserRequest request;
    request.title = "Add Files";
    request.filters = addFilesFilters();
    request.defaultExtension = "mp3";
    request.startFolder = readText(setting::kRecordingsFolder);
    std::vector<std::string> paths;
    if (!chooser.choose(request, paths) || paths.empty()) return TaskResult::Cancelled;
    // Stored before the questions, so the folder is remembered even when the user cancels one of
    // them.
    writeText(setting::kRecordingsFolder, chosenFolder(paths));

    bool askFlag = true;
    for (const auto& path : paths) {
        if (!askRawSettings(path, askFlag, prompt)) return TaskResult::Cancelled;
    }
    ReplaceWithoutAsking withoutAsking;
    if (!askReplacements(paths, replace ? *replace : withoutAsking)) return TaskResult::Cancelled;
    // Skipping each file is an answer, not a cancel: the result is Done, and `outcome` stays
    // untouched.
    if (paths.empty()) {
        refreshRecordingList(list);
        return TaskResult::Done;
    }
    const TaskResult result = runner.runWithProgress("Adding files...", [&](ProgressPump& window) {
        return importFiles(paths, window, outcome);
    });
    // Refreshed whatever the result, as an import that stopped midway may already have changed the
    // recordings.
    refreshRecordingList(list);
    return result;
}

}  // namespace aircaster
