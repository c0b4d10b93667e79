/*
 * Settles the settings of a headerless recording, either from answers given up front or by asking
 * for codec, channels and rate in turn. Both ways end in acceptRawSettings, whose message is
 * printed when it refuses the values. Without questions a refusal makes show return false; in the
 * dialog it asks for the rate again. The end of the input at any question is a cancel and also
 * returns false.
 */
#include "console_raw_prompt.h"

#include <string>

#include "core/setting_names.h"
#include "core/settings.h"

namespace aircaster::ctl {

namespace {

void describe(FILE* out, std::string_view section, const RawAudioSettings& s) {
    const int codec =
        s.codec >= 0 && s.codec < kRawCodecCount ? s.codec : setting::kRawDefaultCodec;
    std::fprintf(out, "%.*s settings: %s, %d Hz, %s\n", static_cast<int>(section.size()),
                 section.data(), std::string(kRawCodecNames[static_cast<size_t>(codec)]).c_str(),
                 s.sampleRate, std::string(kRawChannelChoices[s.channels == 2 ? 1 : 0]).c_str());
}

}  // namespace

bool ConsoleRawPrompt::ask(const char* question, std::string& line) {
    std::fputs(question, out_);
    std::fflush(out_);
    line.clear();
    // Carriage returns are dropped, so input with CR LF line ends gives the same answers and a
    // bare CR LF still counts as empty.
    for (int c; (c = std::fgetc(in_)) != '\n';) {
        if (c == EOF) {
            std::fputc('\n', out_);
            return false;
        }
        if (c != '\r') line += static_cast<char>(c);
    }
    return true;
}

bool ConsoleRawPrompt::show(RawAudioSettings& settings, std::string_view section) {
    // Stored values outside the choices are replaced before they serve as defaults: an unknown
    // codec becomes 0, and any channel count but 2 becomes mono.
    int codec = settings.codec >= 0 && settings.codec < kRawCodecCount ? settings.codec : 0;
    int channels = settings.channels == 2 ? 2 : 1;
    std::string rateText = std::to_string(settings.sampleRate);
    std::string message;

    if (answers_.any() || !interactive_) {
        if (answers_.codec) codec = *answers_.codec;
        if (answers_.channels) channels = *answers_.channels;
        if (answers_.rate) rateText = std::to_string(*answers_.rate);
        // The channel choice is passed as an index, 0 for mono and 1 for stereo, hence the
        // subtraction.
        if (!acceptRawSettings(codec, rateText, channels - 1, section, settings, message)) {
            std::fprintf(out_, "%s\n", message.c_str());
            return false;
        }
        describe(out_, section, settings);
        return true;
    }

    std::fprintf(out_, "Codec Settings (%.*s)\n", static_cast<int>(section.size()), section.data());
    for (int i = 0; i < kRawCodecCount; ++i) {
        std::fprintf(out_, "  %d  %s\n", i,
                     std::string(kRawCodecNames[static_cast<size_t>(i)]).c_str());
    }
    std::string line;
    for (;;) {
        const std::string q = "Format [" + std::to_string(codec) + "]: ";
        if (!ask(q.c_str(), line)) return false;
        if (line.empty()) break;
        const int v = parseDecimal(line);
        // The character test refuses an answer such as "1x" whatever number parseDecimal makes of
        // it.
        if (line.find_first_not_of("0123456789 ") == std::string::npos && v >= 0 &&
            v < kRawCodecCount) {
            codec = v;
            break;
        }
        std::fprintf(out_, "Please choose a format from 0 to %d.\n", kRawCodecCount - 1);
    }
    for (;;) {
        const std::string q =
            "Channels, 1 - Mono or 2 - Stereo [" + std::to_string(channels) + "]: ";
        if (!ask(q.c_str(), line)) return false;
        if (line.empty()) break;
        if (line == "1" || line == "2") {
            channels = line[0] - '0';
            break;
        }
        std::fputs("Please answer 1 or 2.\n", out_);
    }
    // The dialog stays open until the rate is in range.
    for (;;) {
        const std::string q = "Sample rate [" + rateText + "]: ";
        if (!ask(q.c_str(), line)) return false;
        // An empty answer submits the rate shown in brackets, which passes through the same check.
        // A refused rate does not become the new default, as rateText stays unchanged.
        const std::string& text = line.empty() ? rateText : line;
        if (acceptRawSettings(codec, text, channels - 1, section, settings, message)) break;
        std::fprintf(out_, "%s\n", message.c_str());
    }
    return true;
}

}  // namespace aircaster::ctl
