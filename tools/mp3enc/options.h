#pragma once
// The command line of the MP3 encoder program, parsed into a plain record.
#include <span>
#include <string>
#include <string_view>

namespace mp3enc {

// The MP3 channel mode chosen with "-m": stereo, joint stereo, forced mid/side, mono.
enum class ChannelMode : char { Stereo = 's', Joint = 'j', Forced = 'f', Mono = 'm' };

constexpr int kMinBitrateKbps = 8;    // lowest MPEG-2/2.5 Layer III bitrate
constexpr int kMaxBitrateKbps = 320;  // highest MPEG-1 Layer III bitrate
constexpr int kMaxVbrQuality = 9;
constexpr int kDefaultSampleRate = 44100;
constexpr int kDefaultCbrKbps = 128;

struct Options {
    ChannelMode mode = ChannelMode::Joint;
    bool downmix = false;                 // "-a": two input channels mixed to one
    bool variable = false;                // "-v" or "-V": variable bitrate
    int bitrate = 0;                      // "-b": CBR bitrate, or the VBR minimum; 0 = not given
    int maxBitrate = 0;                   // "-B": VBR maximum; 0 = not given
    int vbrQuality = 4;                   // "-V"
    bool highQuality = false;             // "-h"
    bool protection = false;              // "-p": a CRC in every frame
    int sampleRate = kDefaultSampleRate;  // "-s", in Hz
    bool silent = false;                  // "-S"
    std::string input = "-";              // "-" is standard input
    std::string output = "-";             // "-" is standard output

    // Channels in the raw input: one only for a mono encoding that is not a downmix.
    int inputChannels() const { return mode == ChannelMode::Mono && !downmix ? 1 : 2; }
    // The constant bitrate to encode at (the default when "-b" was not given).
    int cbrKbps() const { return bitrate != 0 ? bitrate : kDefaultCbrKbps; }
    bool writesToStdout() const { return output == "-"; }
};

struct ParseResult {
    Options options;
    std::string error;  // one line; empty when the command line is good
    bool ok() const { return error.empty(); }
};

// Parses the arguments after the program name. Pure: no I/O.
ParseResult parseOptions(std::span<const std::string_view> args);

// Parses a sample rate written in kHz ("44.100", "44.1", "8", "22.050") into Hz;
// returns 0 for anything that is not one of the nine MPEG Layer III rates.
int parseSampleRateKhz(std::string_view text);

}  // namespace mp3enc
