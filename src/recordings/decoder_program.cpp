#include "recordings/decoder_program.h"

#include "core/child_process.h"
#include "net/install_on_demand.h"
#include "recordings/file_names.h"

namespace aircaster {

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

int runDecoderProgram(std::string_view component, std::string_view title, const std::string& input,
                      const std::string& output, ProgressPump& window, int limitMs, bool moveBar) {
    if (!title.empty()) window.setLine(0, title);
    window.setLine(1, fileNameOf(input));
    ComponentRequest request{std::string(component), {}};
    const int installed = ensureComponent(request, window);
    if (installed != 0) return installed;
    const std::string command = decoderCommandLine(component, request.path, input, output);
    if (command.empty()) return 2;
    return static_cast<int>(runAndWait(command, &window, limitMs, moveBar));
}

}  // namespace aircaster
