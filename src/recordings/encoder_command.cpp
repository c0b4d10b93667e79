/*
 * Settles what the encoder is fed for a copy, channels and sample rate, and then the options that
 * match it. buildEncoderCommand fixes the channel count first, then the rate through
 * chooseEncoderRate, then the mode, which depends on the channels. Bitrate thresholds go through
 * deciding(), so constant and variable settings share the same rules.
 */
#include "recordings/encoder_command.h"

#include <algorithm>

#include "core/encoder_contract.h"
#include "core/settings.h"

namespace aircaster {

namespace {

constexpr uint8_t kModeMono = 3;
constexpr uint8_t kModeJoint = 1;
constexpr int kMonoLimitKbps = 24;  // at or below: mono mode; below: one channel fed
constexpr int kLowRateLimitKbps = 32;
constexpr int kHighRateLimitKbps = 160;
constexpr int32_t kMaxEncoderRate = 48000;
// Indexed by channel mode: 1 gives 'j', 3 gives 'm'.
constexpr char kModeLetters[] = "sjfm";

// The bitrate that decides a threshold: the constant one, or for variable bitrate the
// variable minimum (`useMaximum` false) or maximum.
int deciding(const EncoderSettings& s, bool useMaximum) {
    if (s.constantBitrate) return s.bitrate;
    return useMaximum ? s.variableMaximum : s.variableMinimum;
}

}  // namespace

EncoderSettings recordingEncoderSettings(int kbps) {
    EncoderSettings s;
    // The clamp keeps the narrowing to 16 bits from wrapping: 70000 becomes 65535, not 4464.
    s.bitrate = static_cast<uint16_t>(std::clamp(kbps, 0, 0xFFFF));
    s.channelMode = kbps <= kMonoLimitKbps ? kModeMono : kModeJoint;
    return s;
}

int32_t chooseEncoderRate(const EncoderSettings& settings, int32_t rate) {
    int32_t r = std::min(rate, kMaxEncoderRate);
    // Tested before the low-rate cut, so it wins when variable settings meet both conditions: 16
    // to 192 kbit/s at 22050 gives 44100.
    if (deciding(settings, true) > kHighRateLimitKbps && rate < 32000) return 44100;
    // Cut before snapping, so 48000 at 24 kbit/s becomes 22050.
    if (deciding(settings, false) < kLowRateLimitKbps && r > 22050) r = 22050;
    // The ranges leave out the exact encoder rates, which fall through to the last return; 24000
    // stays 24000, while 23999 becomes 22050.
    if (r >= 44101 && r <= 47999) return 44100;
    if (r >= 32001 && r <= 44099) return 44100;
    if (r >= 24001 && r <= 31999) return 32000;
    if (r >= 22051 && r <= 23999) return 22050;
    if (r >= 16001 && r <= 22049) return 22050;
    if (r >= 11026 && r <= 15999) return 11025;
    if (r >= 8001 && r <= 11024) return 11025;
    if (r < 8000) return 8000;
    return r;
}

bool buildEncoderCommand(const EncoderSettings& settings, uint8_t channelsIn, uint8_t& channelsOut,
                         int32_t rateIn, int32_t& rateOut, std::string_view outputPath,
                         std::string& command) {
    channelsOut = std::min<uint8_t>(std::max<uint8_t>(channelsIn, 1), 2);
    // Strictly below 24: at 20 kbit/s one channel is fed, at 24 a stereo source keeps two and the
    // encoder mixes them.
    if (deciding(settings, false) < kMonoLimitKbps) channelsOut = 1;
    rateOut = chooseEncoderRate(settings, rateIn);

    std::string encoderPath;
    // Both outputs are already set when this fails; `command` is left untouched.
    if (!componentPath(kEncoderComponent, encoderPath)) return false;

    // Stored values above 3 would index past the mode letters.
    uint8_t mode = settings.channelMode > 3 ? kModeJoint : settings.channelMode;
    if (deciding(settings, true) < kMonoLimitKbps) mode = kModeMono;
    FileEncoding encoding;
    if (channelsOut == 1) {
        mode = kModeMono;
    } else if (mode == kModeMono) {
        encoding.downmix = true;  // the encoder mixes the two channels to one
    }
    encoding.mode = kModeLetters[mode];
    encoding.protection = settings.errorProtection != 0;
    encoding.variable = settings.constantBitrate == 0;
    // For variable bitrate the minimum takes the place of the constant bitrate, and the maximum
    // goes in its own field.
    encoding.bitrate = encoding.variable ? settings.variableMinimum : settings.bitrate;
    encoding.highQuality = settings.highQuality != 0;
    encoding.maxBitrate = settings.variableMaximum;
    encoding.quality = settings.variableQuality;
    encoding.sampleRate = rateOut;
    command = fileEncoderCommandLine(encoderPath, encoding, outputPath);
    return true;
}

}  // namespace aircaster
