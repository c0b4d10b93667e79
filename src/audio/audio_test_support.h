#pragma once
// Helpers shared by the audio tests: file builders, a generated stream, whole-stream reads
// and running outside tools (the temporary folder and whole files are the shared ones).
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio_stream.h"
#include "audio/formats/file_bytes.h"
#include "platform/process.h"
#include "testing/files.h"
#include "testing/temp_folder.h"

namespace aircaster::test {

using Bytes = std::vector<uint8_t>;

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Byte by byte: GCC 12 warns falsely about inserting ranges into an empty vector.
inline void putId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}
inline void putLe16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void putLe32(Bytes& b, uint32_t v) {
    putLe16(b, v & 0xFFFF);
    putLe16(b, v >> 16);
}
inline void putBe16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void putBe32(Bytes& b, uint32_t v) {
    putBe16(b, v >> 16);
    putBe16(b, v & 0xFFFF);
}
inline void append(Bytes& b, const Bytes& more) {
    b.reserve(b.size() + more.size());
    for (uint8_t x : more) b.push_back(x);
}

// A RIFF chunk with its pad byte when the body is odd.
inline Bytes riffChunk(const char* id, const Bytes& body, uint32_t size) {
    Bytes b;
    putId(b, id);
    putLe32(b, size);
    append(b, body);
    if (body.size() & 1) b.push_back(0);
    return b;
}
inline Bytes riffChunk(const char* id, const Bytes& body) {
    return riffChunk(id, body, static_cast<uint32_t>(body.size()));
}

inline Bytes fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes b;
    const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    putLe16(b, tag);
    putLe16(b, channels);
    putLe32(b, rate);
    putLe32(b, rate * align);
    putLe16(b, align);
    putLe16(b, bits);
    return b;
}

inline Bytes riffWave(const std::vector<Bytes>& chunks) {
    Bytes body;
    putId(body, "WAVE");
    for (const auto& c : chunks) append(body, c);
    Bytes b;
    putId(b, "RIFF");
    putLe32(b, static_cast<uint32_t>(body.size()));
    append(b, body);
    return b;
}

inline Bytes pcm16Le(const std::vector<int16_t>& v) {
    Bytes b;
    for (int16_t s : v) putLe16(b, static_cast<uint16_t>(s));
    return b;
}

inline Bytes simpleWav(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
    return riffWave(
        {riffChunk("fmt ", fmtBody(1, channels, rate, 16)), riffChunk("data", pcm16Le(samples))});
}

// Reads `frames` frames in steps of at most `step`.
inline std::vector<int32_t> readFrames(AudioStream& s, int64_t frames, int32_t step = 1000) {
    std::vector<int32_t> out(static_cast<size_t>(frames) * s.channels());
    for (int64_t done = 0; done < frames;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(step, frames - done));
        s.read(out.data() + static_cast<size_t>(done) * s.channels(), n);
        done += n;
    }
    return out;
}
inline std::vector<int32_t> readAll(AudioStream& s, int32_t step = 1000) {
    return readFrames(s, s.length(), step);
}

// A generated stream: sample(frame, channel) gives each sample; zeros outside 0..length.
class FunctionStream : public AudioStream {
public:
    using Generator = std::function<int32_t(int64_t frame, int channel)>;
    FunctionStream(int32_t rate, uint8_t channels, int32_t length, int32_t peak, Generator g)
        : AudioStream(rate, channels, peak), length_(length), gen_(std::move(g)) {}
    void read(int32_t* samples, int32_t frames) override {
        for (int32_t f = 0; f < frames; ++f, ++position_) {
            for (int c = 0; c < channels(); ++c) {
                samples[f * channels() + c] =
                    (position_ >= 0 && position_ < length_) ? gen_(position_, c) : 0;
            }
        }
    }
    int32_t position() override { return static_cast<int32_t>(position_); }
    int32_t length() override { return length_; }
    void seek(int32_t frame) override { position_ = frame; }

private:
    int64_t position_ = 0;
    int32_t length_;
    Generator gen_;
};

inline StreamRef sineStream(int32_t rate, uint8_t channels, int32_t length, double hz,
                            double amplitude) {
    return StreamRef(new FunctionStream(rate, channels, length, kPeak16, [=](int64_t f, int c) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(f) / rate + c * 0.5;
        return static_cast<int32_t>(std::lround(amplitude * std::sin(phase)));
    }));
}

// Runs a shell command line; its exit status, or -1.
inline int run(const std::string& command) {
    SpawnOptions options;
    options.args = {"/bin/sh", "-c", command};
    options.input = options.output = options.errors = kInheritStream;
    Process child;
    int status = 0;
    if (spawnProcess(std::move(options), &child) != 0 ||
        child.wait(-1, &status) != ProcessWait::Ended)
        return -1;
    return exitCodeOf(status).value_or(-1);
}
inline bool haveTool(const std::string& name) {
    return run("command -v " + name + " >/dev/null 2>&1") == 0;
}

// Little-endian signed 16-bit samples of a file.
inline std::vector<int16_t> readS16(const std::string& path) {
    const Bytes b = readFile(path);
    std::vector<int16_t> v(b.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return v;
}

// Least-squares fit of a sine of `cyclesPerFrame` (with offset) to channel `c` of `x`
// over frames [from, to): the ratio of the fitted sine's power to the rest, in dB.
inline double sineSnrDb(const std::vector<int32_t>& x, int channels, int c, double cyclesPerFrame,
                        size_t from, size_t to) {
    double scc = 0, sss = 0, ssc = 0, sc = 0, ss = 0, n = 0, sx = 0, sxc = 0, sxs = 0;
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * std::numbers::pi * cyclesPerFrame * static_cast<double>(i);
        const double co = std::cos(w), si = std::sin(w), v = x[i * channels + c];
        scc += co * co;
        sss += si * si;
        ssc += si * co;
        sc += co;
        ss += si;
        n += 1;
        sx += v;
        sxc += v * co;
        sxs += v * si;
    }
    // Solve the 3x3 normal equations for v = a cos + b sin + d.
    double m[3][4] = {{scc, ssc, sc, sxc}, {ssc, sss, ss, sxs}, {sc, ss, n, sx}};
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            const double f = m[j][i] / m[i][i];
            for (int k = i; k < 4; ++k) m[j][k] -= f * m[i][k];
        }
    }
    double sol[3];
    for (int i = 2; i >= 0; --i) {
        double s = m[i][3];
        for (int k = i + 1; k < 3; ++k) s -= m[i][k] * sol[k];
        sol[i] = s / m[i][i];
    }
    double signal = 0, noise = 0;
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * std::numbers::pi * cyclesPerFrame * static_cast<double>(i);
        const double fit = sol[0] * std::cos(w) + sol[1] * std::sin(w);
        const double r = x[i * channels + c] - fit - sol[2];
        signal += fit * fit;
        noise += r * r;
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

// The frequency (cycles per frame) near `guess` at which the fitted sine is strongest.
inline double peakFrequency(const std::vector<int32_t>& x, int channels, int c, double guess,
                            size_t from, size_t to) {
    auto power = [&](double f) {
        double re = 0, im = 0;
        for (size_t i = from; i < to; ++i) {
            const double w = 2 * std::numbers::pi * f * static_cast<double>(i);
            re += x[i * channels + c] * std::cos(w);
            im += x[i * channels + c] * std::sin(w);
        }
        return re * re + im * im;
    };
    // A coarse scan over +-2 %, then a golden-section search around the best point.
    constexpr int kScan = 80;
    const double span = guess * 0.04 / kScan;
    double best = guess * 0.98;
    double bestPower = -1;
    for (int i = 0; i <= kScan; ++i) {
        const double f = guess * 0.98 + i * span;
        const double p = power(f);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    double lo = best - span, hi = best + span;
    for (int it = 0; it < 40; ++it) {
        const double a = hi - (hi - lo) * 0.618, b = lo + (hi - lo) * 0.618;
        if (power(a) > power(b))
            hi = b;
        else
            lo = a;
    }
    return (lo + hi) / 2;
}

}  // namespace aircaster::test
