/*
 * Runs import, list and remove from a terminal by giving the shared recording operations console
 * versions of the objects they call back. For import, the arguments become a chooser, a raw-format
 * prompt, a progress runner, a silent list and a replace prompt, all handed to addRecordings. List
 * prints through a view whose addTitle writes to standard output, and remove calls removeRecording
 * for each title. Each command yields a TaskResult, which the run functions turn into the exit
 * status with taskResultCode.
 */
#include "recordings_commands.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console_progress.h"
#include "console_raw_prompt.h"
#include "core/folders.h"
#include "platform/fd_io.h"
#include "platform/terminal.h"
#include "platform/this_process.h"
#include "recordings/add_recordings.h"
#include "recordings/recording_list.h"

namespace aircaster::ctl {

namespace {

constexpr const char* kImportUsage =
    "usage: aircasterctl import [--raw-rate R] [--raw-channels C] [--raw-codec N] FILE...\n";

// The files of the command line, as the open-file dialog would give them: full paths.
class ArgumentChooser : public FileChooser {
public:
    explicit ArgumentChooser(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    // A relative path is joined to the current folder: "a.wav" in /home/u is looked for in
    // /home/u. Absolute and empty paths pass unchanged, and so does every path when the current
    // folder is unknown.
    bool choose(const FileChooserRequest&, std::vector<std::string>& paths) override {
        const std::string cwd = currentFolder();
        for (const auto& p : paths_) {
            paths.push_back(p.empty() || p[0] == '/' || cwd.empty() ? p : joinPath(cwd, p));
        }
        return !paths.empty();
    }

private:
    std::vector<std::string> paths_;
};

// A recording is replaced, and the terminal told so.
class NoticeReplacePrompt : public ReplacePrompt {
public:
    // Answers Replace without waiting for input, so an import run from a script does not stop
    // here.
    ReplaceAnswer askReplace(const std::string& title, const std::string&) override {
        std::fprintf(stderr, "aircasterctl import: replacing the recording \"%s\"\n",
                     title.c_str());
        return ReplaceAnswer::Replace;
    }
};

class ConsoleRunner : public ProgressRunner {
public:
    TaskResult runWithProgress(std::string_view title,
                               const std::function<TaskResult(ProgressPump&)>& task) override {
        ConsoleProgress window(title);
        const TaskResult result = task(window);
        // Copied out because the progress window ends with this call, while importCommand asks
        // about the cancel later. Each run overwrites the value of the one before.
        cancelled = window.cancelled();
        return result;
    }
    bool cancelled = false;
};

// The list as printed lines.
class PrintedList : public RecordingListView {
public:
    explicit PrintedList(std::vector<std::string> selected = {}) : selected_(std::move(selected)) {}
    // Nothing to do: lines already printed cannot be taken back.
    void clear() override {}
    void addTitle(const std::string& title) override { std::printf("%s\n", title.c_str()); }
    std::vector<std::string> selectedTitles() override { return selected_; }

private:
    std::vector<std::string> selected_;
};

// Import has no list on show to keep up to date, so the view addRecordings requires drops what it
// is told.
class SilentList : public RecordingListView {
public:
    void clear() override {}
    void addTitle(const std::string&) override {}
    std::vector<std::string> selectedTitles() override { return {}; }
};

// Takes the whole text or nothing: "2x" stops at the x and "" has no digits, so both give false.
// The range is checked while the number is still a long, before the cast could cut it. value is
// left alone on failure.
bool parseNumber(const char* text, int min, int max, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > max) return false;
    value = static_cast<int>(v);
    return true;
}

// The commands themselves; their results become the exit statuses.
TaskResult importCommand(int argc, char** argv) {
    RawAnswers answers;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Each option is tied to its range and to the answer it fills. An option not given leaves
        // its optional empty, which stays distinct from a given 0, a valid codec number.
        struct {
            const char* name;
            int min, max;
            std::optional<int>* value;
        } options[] = {{"--raw-rate", kRawMinRate, kRawMaxRate, &answers.rate},
                       {"--raw-channels", 1, 2, &answers.channels},
                       {"--raw-codec", 0, kRawCodecCount - 1, &answers.codec}};
        bool matched = false;
        for (auto& o : options) {
            if (std::strcmp(a, o.name) != 0) continue;
            int v = 0;
            // The ++i happens only when an argument follows, and it also keeps the outer loop from
            // reading the number as a file.
            if (i + 1 >= argc || !parseNumber(argv[++i], o.min, o.max, v)) {
                std::fprintf(stderr, "aircasterctl import: %s takes a number from %d to %d\n%s",
                             o.name, o.min, o.max, kImportUsage);
                return TaskResult::Failed;
            }
            *o.value = v;
            matched = true;
        }
        if (matched) continue;
        if (std::strcmp(a, "--") == 0) {
            // Everything after "--" is a file, so names that begin with two dashes can be
            // imported. A name with a single dash needs no such help.
            for (++i; i < argc; ++i) paths.emplace_back(argv[i]);
        } else if (a[0] == '-' && a[1] == '-') {
            std::fprintf(stderr, "aircasterctl import: unknown option '%s'\n%s", a, kImportUsage);
            return TaskResult::Failed;
        } else {
            paths.emplace_back(a);
        }
    }
    if (paths.empty()) {
        std::fputs(kImportUsage, stderr);
        return TaskResult::Failed;
    }

    ArgumentChooser chooser(std::move(paths));
    ConsoleRawPrompt prompt(answers, stdin, stderr, isTerminal(kStandardInputFd));
    ConsoleRunner runner;
    SilentList list;
    ImportOutcome outcome;
    NoticeReplacePrompt replace;
    const TaskResult result = addRecordings(chooser, prompt, runner, list, &outcome, &replace);
    // Checked before the failures, so a cancelled import reports cancelled even if some copies
    // also failed.
    if (runner.cancelled || result == TaskResult::Cancelled) return TaskResult::Cancelled;
    // One failed copy fails the command although the others were made: 3 made and 1 failed prints
    // "1 of 4".
    if (result != TaskResult::Done || outcome.copiesFailed > 0) {
        std::fprintf(stderr, "aircasterctl import: %d of %d copies could not be made\n",
                     outcome.copiesFailed, outcome.copiesMade + outcome.copiesFailed);
        return TaskResult::Failed;
    }
    return TaskResult::Done;
}

TaskResult listCommand(int argc) {
    if (argc != 1) {
        std::fputs("usage: aircasterctl list\n", stderr);
        return TaskResult::Failed;
    }
    PrintedList list;
    refreshRecordingList(list);
    return TaskResult::Done;
}

TaskResult removeCommand(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: aircasterctl remove TITLE...\n", stderr);
        return TaskResult::Failed;
    }
    TaskResult result = TaskResult::Done;
    for (int i = 1; i < argc; ++i) {
        // A missing title does not end the loop; the remaining ones are still removed and the
        // command fails at the end.
        if (!removeRecording(argv[i])) {
            std::fprintf(stderr, "aircasterctl remove: no recording \"%s\"\n", argv[i]);
            result = TaskResult::Failed;
        }
    }
    return result;
}

}  // namespace

int runImportCommand(int argc, char** argv) {
    return taskResultCode(importCommand(argc, argv));
}

int runListCommand(int argc, char**) {
    return taskResultCode(listCommand(argc));
}

int runRemoveCommand(int argc, char** argv) {
    return taskResultCode(removeCommand(argc, argv));
}

}  // namespace aircaster::ctl
