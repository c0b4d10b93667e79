/*
 * Turns the argument words into an Options record or a single error line. parseOptions walks the
 * words once from left to right, storing values as it goes, and stops at the first one it refuses.
 * Rules that join several options wait until the walk is over, so the order of the words does not
 * matter to them. The helpers below it check text strictly and hand back either a number or an
 * error text, where empty text means good.
 */
#include "options.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace mp3enc {

namespace {

// Must stay in ascending order: parseSampleRateKhz takes back() as the highest rate.
constexpr std::array<int, 9> kLayer3Rates = {8000,  11025, 12000, 16000, 22050,
                                             24000, 32000, 44100, 48000};
constexpr int kMaxFractionDigits = 3;  // kHz written to the Hz

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads a whole non-negative decimal integer; false for anything else (signs, spaces, overflow).
bool parseUnsigned(std::string_view text, int& value) {
    // from_chars alone would accept a leading minus for an int, so signs are refused here, along
    // with empty text.
    if (!allDigits(text)) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // 99999999999 passes the digit check but does not fit an int; from_chars then reports an error
    // and leaves value as it was.
    return ec == std::errc() && end == text.data() + text.size();
}

std::string parseInRange(std::string_view name, std::string_view text, int low, int high,
                         int& value) {
    // The number lands in value before the range check, so value can hold an out-of-range number
    // when an error is returned.
    if (!parseUnsigned(text, value))
        return std::string(name) + " " + quoted(text) + " is not a number";
    if (value < low || value > high) {
        return std::string(name) + " " + std::string(text) + " is outside " + std::to_string(low) +
               ".." + std::to_string(high);
    }
    return {};
}

}  // namespace

int parseSampleRateKhz(std::string_view text) {
    const size_t point = text.find('.');
    // Without a point, npos as the length takes the whole text.
    const std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
    // Digits are needed on both sides of a point, so "44." and ".1" both give 0.
    if (!allDigits(whole) || (point != std::string_view::npos && !allDigits(fraction))) return 0;
    // Digits past the Hz may only be zeros ("44.1000").
    if (fraction.size() > kMaxFractionDigits) {
        const std::string_view beyond = fraction.substr(kMaxFractionDigits);
        if (beyond.find_first_not_of('0') != std::string_view::npos) return 0;
        fraction = fraction.substr(0, kMaxFractionDigits);
    }
    int khz = 0;
    // Bounding the kHz part at 48 keeps the multiplication by 1000 below from overflowing.
    if (!parseUnsigned(whole, khz) || khz > kLayer3Rates.back() / 1000) return 0;
    int hz = 0;
    // Each digit weighs a tenth of the one before: "22.05" adds 0 * 100 and 5 * 10, giving 22000 +
    // 50 = 22050.
    int scale = 100;
    for (char c : fraction) {
        hz += (c - '0') * scale;
        scale /= 10;
    }
    const int rate = khz * 1000 + hz;
    return std::find(kLayer3Rates.begin(), kLayer3Rates.end(), rate) != kLayer3Rates.end() ? rate
                                                                                           : 0;
}

ParseResult parseOptions(std::span<const std::string_view> args) {
    ParseResult result;
    Options& o = result.options;
    bool modeGiven = false;
    bool rawGiven = false;
    int positional = 0;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.empty()) {
            result.error = "empty file name";
            return result;
        }
        // A lone "-" is a file name, not an option, and file names may stand anywhere among the
        // options.
        if (arg == "-" || arg.front() != '-') {
            if (positional == 0) {
                o.input = std::string(arg);
            } else if (positional == 1) {
                o.output = std::string(arg);
            } else {
                result.error =
                    "unexpected argument " + quoted(arg) + " (expected one input and one output)";
                return result;
            }
            ++positional;
            continue;
        }

        // The next word is taken as the value whatever it looks like, so "-b -24" fails as a bad
        // number and not as an unknown option.
        const bool takesValue =
            arg == "-m" || arg == "-b" || arg == "-B" || arg == "-V" || arg == "-s";
        std::string_view value;
        if (takesValue) {
            if (i + 1 >= args.size()) {
                result.error = "option " + std::string(arg) + " needs a value";
                return result;
            }
            value = args[++i];
        }

        std::string error;
        if (arg == "-m") {
            // The size test comes first, so value[0] is not read from an empty value.
            if (value.size() != 1 ||
                std::string_view("sjfm").find(value[0]) == std::string_view::npos) {
                error = "mode " + quoted(value) + " is not one of s, j, f, m";
            } else {
                // The cast holds because the enumerators of ChannelMode are these same letters.
                o.mode = static_cast<ChannelMode>(value[0]);
                modeGiven = true;
            }
        } else if (arg == "-b") {
            error = parseInRange("bitrate", value, kMinBitrateKbps, kMaxBitrateKbps, o.bitrate);
        } else if (arg == "-B") {
            error = parseInRange("maximum bitrate", value, kMinBitrateKbps, kMaxBitrateKbps,
                                 o.maxBitrate);
        } else if (arg == "-V") {
            error = parseInRange("VBR quality", value, 0, kMaxVbrQuality, o.vbrQuality);
            o.variable = true;
        } else if (arg == "-s") {
            o.sampleRate = parseSampleRateKhz(value);
            if (o.sampleRate == 0) error = "unsupported sample rate " + quoted(value) + " kHz";
        } else if (arg == "-a") {
            o.downmix = true;
        } else if (arg == "-v") {
            o.variable = true;
        } else if (arg == "-h") {
            o.highQuality = true;
        } else if (arg == "-p") {
            o.protection = true;
        } else if (arg == "-r") {
            rawGiven = true;
        } else if (arg == "-x") {
            // The input is always little-endian; the flag only says so.
        } else if (arg == "-S") {
            o.silent = true;
        } else {
            error = "unknown option " + quoted(arg);
        }
        if (!error.empty()) {
            result.error = error;
            return result;
        }
    }

    if (positional < 2) {
        result.error = "expected an input and an output (\"-\" for standard input or output)";
    } else if (!rawGiven) {
        // modeGiven matters here: the default mode is Joint, so without it a plain "-a" would be
        // refused.
        result.error = "only raw PCM input is read: -r is required";
    } else if (o.downmix && modeGiven && o.mode != ChannelMode::Mono) {
        result.error = "-a mixes to mono and cannot be combined with -m " +
                       std::string(1, static_cast<char>(o.mode));
    } else if (o.variable && o.bitrate != 0 && o.maxBitrate != 0 && o.bitrate > o.maxBitrate) {
        result.error = "minimum bitrate " + std::to_string(o.bitrate) + " is above maximum " +
                       std::to_string(o.maxBitrate);
    }
    // Done after the conflict check, which needs the mode as given. inputChannels() still returns
    // 2, because downmix is set.
    if (o.downmix) o.mode = ChannelMode::Mono;
    return result;
}

}  // namespace mp3enc
