/*
 * Picks the arguments for a decoder component, runs its program on one recording and tells the
 * user why it failed. runDecoderProgram installs the component first, since the command line needs
 * the path that step fills in. The input's size then sets how much output the run may write. The
 * run reports both a TaskResult, which goes back to the caller, and a RunEnd with details, which
 * choose the warning.
 */
#include "recordings/decoder_program.h"

#include <algorithm>
#include <string>

#include "core/child_process.h"
#include "core/path_names.h"
#include "net/install_on_demand.h"
#include "platform/file_system.h"

namespace aircaster {

// Quoting keeps a path with spaces as one argument. The argument order belongs to the program: the
// first three take the output after -o and the input last, the other three take the input and then
// the output.
std::string decoderCommandLine(std::string_view component, std::string_view programPath,
                               std::string_view input, std::string_view output) {
    const std::string program = quoteArgument(programPath);
    const std::string in = quoteArgument(input);
    const std::string out = quoteArgument(output);
    if (component == "aacdec") return program + " -d  -o " + out + " " + in;
    if (component == "oggdec") return program + " -o " + out + " " + in;
    if (component == "flacdec") return program + " -d -f -o " + out + " " + in;
    if (component == "actdec") return program + " " + in + " " + out;
    if (component == "shndec") return program + " -x " + in + " " + out;
    if (component == "amrdec") return program + " " + in + " " + out;
    return {};
}

// Clamping first keeps the multiplication from overflowing and counts a negative size as 0. An
// input of 10,000,000 bytes may give 300,000,000, an empty one still gets the 100,000,000 of
// slack, and from about 210 MB upwards the 4 GiB cap decides.
int64_t decoderOutputLimit(int64_t inputBytes) {
    const int64_t input = std::clamp<int64_t>(inputBytes, 0, kDecoderOutputMaxBytes);
    return std::min(input * kDecoderOutputFactor + kDecoderOutputSlackBytes,
                    kDecoderOutputMaxBytes);
}

TaskResult runDecoderProgram(std::string_view component, std::string_view title,
                             const std::string& input, const std::string& output,
                             ProgressPump& window, int limitMs, bool moveBar, int stallMs) {
    if (!title.empty()) window.setLine(0, title);
    window.setLine(1, fileNameOf(input));
    ComponentRequest request{std::string(component), {}};
    const TaskResult installed = ensureComponent(request, window);
    if (installed != TaskResult::Done) return installed;
    const std::string command = decoderCommandLine(component, request.path, input, output);
    // An unknown component ends here without a message.
    if (command.empty()) return TaskResult::Failed;
    const std::optional<FileFacts> inputFacts = pathFacts(input);
    // When the input's facts cannot be read, its size counts as 0 and the limit is the slack
    // alone.
    const OutputWatch watch{output, decoderOutputLimit(inputFacts ? inputFacts->size : 0), stallMs};
    RunEnd end = RunEnd::Ended;
    RunDetails details;
    const TaskResult result =
        runAndWait(command, &window, limitMs, moveBar, &watch, &end, &details);
    // The program's own words, when it had any, follow each message.
    const std::string said = details.errors.empty() ? "" : "\n" + details.errors;
    // This comes before the other endings and does not look at `result`, so a non-zero status is a
    // failure whatever the run returned.
    if (end == RunEnd::Ended && details.waitStatus != 0) {
        // A program that says it failed has failed, whatever it left in its output.
        window.messageBox().showWarning(
            kErrorTitle, "Cannot open the file \"" + input + "\": its decoder program \"" +
                             request.path + "\" " + describeWaitStatus(details.waitStatus) + "." +
                             said);
        return TaskResult::Failed;
    }
    if (end == RunEnd::NotStarted) {
        window.messageBox().showWarning(kErrorTitle, "Cannot open the file \"" + input +
                                                         "\": its decoder program \"" +
                                                         request.path + "\" could not be started.");
    } else if (end == RunEnd::TimedOut) {
        window.messageBox().showWarning(
            kErrorTitle, "Cannot open the file \"" + input + "\": its decoder program ran for " +
                             std::to_string(limitMs / 1000) + " seconds and was stopped." + said);
    } else if (end == RunEnd::OutputTooLarge) {
        // A MB is 1,000,000 bytes here, so the 4 GiB cap reads as 4294 MB.
        window.messageBox().showWarning(
            kErrorTitle,
            "Cannot open the file \"" + input + "\": its decoder program wrote more than " +
                std::to_string(watch.maxBytes / 1'000'000) + " MB for it and was stopped." + said);
    } else if (end == RunEnd::OutputStalled) {
        window.messageBox().showWarning(
            kErrorTitle, "Cannot open the file \"" + input +
                             "\": its decoder program wrote nothing for " +
                             std::to_string(stallMs / 1000) + " seconds and was stopped." + said);
    }
    // Endings without a branch above, such as a normal one with status 0, pass the run's result on
    // silently.
    return result;
}

}  // namespace aircaster
