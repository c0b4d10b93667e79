/*
 * Runs the update check with a terminal in place of dialog windows. The command hands
 * checkForUpdate an UpdateDialogs object whose overrides print to standard output and read answers
 * from standard input. The outcome of the check is not reflected in the exit status; only a wrong
 * argument count changes it.
 */
#include "aircasterctl/update_check_command.h"

#include <cstdio>
#include <string>

#include "aircasterctl/console_progress.h"
#include "shell/update_check.h"

namespace aircaster::ctl {

namespace {

class ConsoleUpdateDialogs : public UpdateDialogs {
public:
    TaskResult runFetch(std::string_view title,
                        const std::function<TaskResult(ProgressPump&)>& fetch) override {
        // The progress display lives just as long as the fetch: it is destroyed after fetch has
        // returned its result.
        ConsoleProgress progress(title);
        return fetch(progress);
    }
    void showInformation(std::string_view title, std::string_view text) override {
        std::printf("%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                    static_cast<int>(text.size()), text.data());
        std::fflush(stdout);
    }
    UpdateAnswer askYesNoCancel(std::string_view title, std::string_view text) override {
        for (;;) {
            std::printf("%.*s: %.*s [y/n/c] ", static_cast<int>(title.size()), title.data(),
                        static_cast<int>(text.size()), text.data());
            std::fflush(stdout);
            char line[64];
            // End of input or a read error must leave the loop here, or the question would repeat
            // forever.
            if (!std::fgets(line, sizeof line, stdin)) {
                std::printf("\n");
                return UpdateAnswer::Cancel;
            }
            // Only the first character counts, so "yes" is a yes, while an empty line or a leading
            // space asks again.
            switch (line[0]) {
                case 'y':
                case 'Y':
                    return UpdateAnswer::Yes;
                case 'n':
                case 'N':
                    return UpdateAnswer::No;
                case 'c':
                case 'C':
                    return UpdateAnswer::Cancel;
                default:
                    break;  // asked again
            }
        }
    }
    bool openPage(const std::string& url) override {
        std::printf("Opening %s\n", url.c_str());
        std::fflush(stdout);
        return UpdateDialogs::openPage(url);
    }
};

}  // namespace

int runUpdateCheckCommand(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: aircasterctl update-check\n");
        return 2;
    }
    ConsoleUpdateDialogs dialogs;
    checkForUpdate(dialogs, false);
    return 0;
}

}  // namespace aircaster::ctl
