// audio_baselines: our GSM 06.10 decoder against libgsm, our resampler against libsoxr (its
// default quality) and sox's default rate conversion, and the peak limiter's throughput, all
// on the same input in one run. Usage: audio_baselines [seconds of audio, default 60]
#include <gsm.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio_stream.h"
#include "audio/audio_test_support.h"
#include "audio/dsp/peak_limiter.h"
#include "audio/dsp/resampler.h"
#include "audio/formats/gsm_decoder.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"

using namespace aircaster;
using Clock = std::chrono::steady_clock;

namespace {

// Times decoders, resamplers and a limiter on signals made in memory, and prints wall times and
// multiples of real time, with signal-to-noise figures for the resamplers. The GSM part encodes a
// buzz once and has both decoders work through the same bytes. The resampling part takes one
// stereo tone through our resampler and libsoxr in memory, then through WAV files beside the sox
// program. The limiter part runs a chain with and without the limiter and takes the difference.
// Several clock readings end one contender's span and start the next, so preparation and SNR work
// has to stay outside them.
constexpr double kToneHz = 1000;
// Half of full scale is 20 * log10(0.5) = -6.02 dB, which resampleFigures prints as the fixed text
// "-6 dBFS", so the two have to change together.
constexpr double kToneLevel = 0.5;  // of 16-bit full scale
constexpr int kGsmRepeats = 20;
constexpr size_t kEdgeFrames = 500;  // left out of the SNR at both ends (filter start-up)

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A stream over samples held in memory.
class MemoryStream : public AudioStream {
public:
    MemoryStream(int32_t rate, uint8_t channels, std::vector<int32_t> samples, int32_t peak)
        : AudioStream(rate, channels, peak), samples_(std::move(samples)) {}
    // Fills all `frames` frames whatever the position: those outside the samples come out as
    // zeros, and the position still moves by the full count. With 100 frames held and the position
    // at 90, a read of 20 gives 10 real frames, 10 silent ones and position 110.
    void read(int32_t* out, int32_t frames) override {
        const int64_t n = static_cast<int64_t>(samples_.size()) / channels();
        if (position_ >= 0 && position_ + frames <= n) {  // the common case: one copy
            std::memcpy(out, samples_.data() + position_ * channels(),
                        sizeof(int32_t) * static_cast<size_t>(frames) * channels());
            position_ += frames;
            return;
        }
        for (int32_t f = 0; f < frames; ++f, ++position_) {
            for (int c = 0; c < channels(); ++c) {
                out[f * channels() + c] =
                    (position_ >= 0 && position_ < n)
                        ? samples_[static_cast<size_t>(position_ * channels() + c)]
                        : 0;
            }
        }
    }
    int32_t position() override { return static_cast<int32_t>(position_); }
    int32_t length() override { return static_cast<int32_t>(samples_.size() / channels()); }
    // Not clamped: a negative frame or one past the end is kept, and read() gives silence there.
    void seek(int32_t frame) override { position_ = frame; }

private:
    std::vector<int32_t> samples_;
    int64_t position_ = 0;
};

// Left is a sine and right a cosine of the same tone, so the channels differ. At level 1.0 the
// largest value is 32767, which still fits the int16_t cast.
std::vector<int16_t> stereoTone(int32_t rate, int64_t frames, double level) {
    std::vector<int16_t> v(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        const double w = 2 * std::numbers::pi * kToneHz * static_cast<double>(i) / rate;
        v[static_cast<size_t>(2 * i)] =
            static_cast<int16_t>(std::lround(level * 32767 * std::sin(w)));
        v[static_cast<size_t>(2 * i + 1)] =
            static_cast<int16_t>(std::lround(level * 32767 * std::cos(w)));
    }
    return v;
}

// `cyclesPerFrame` is the tone's frequency over the output rate: 1000 Hz at 22050 Hz is about
// 0.04535. `x` is interleaved stereo and must hold more than 1000 frames, as 500 are left out at
// each end.
double snrOf(const std::vector<int32_t>& x, double cyclesPerFrame) {
    const size_t frames = x.size() / 2;
    return test::sineSnrDb(x, 2, 0, cyclesPerFrame, kEdgeFrames, frames - kEdgeFrames);
}

void gsmFigures(double audioSeconds) {
    // Speech-like input: a buzz with a moving pitch and a little noise, encoded by libgsm.
    const int frames = static_cast<int>(audioSeconds * 8000 / 160);
    gsm enc = gsm_create();
    // A coded frame takes 33 bytes and stands for 160 samples at 8000 Hz, or 20 ms: 60 s make 3000
    // frames and 99000 bytes. A part frame at the end is dropped.
    std::vector<uint8_t> coded(static_cast<size_t>(frames) * 33);
    uint32_t seed = 1;
    for (int f = 0; f < frames; ++f) {
        gsm_signal pcm[160];
        for (int k = 0; k < 160; ++k) {
            const double t = (f * 160 + k) / 8000.0;
            const double pitch = 120 + 60 * std::sin(t * 1.3);
            seed = seed * 1664525 + 1013904223;
            // Twelve bits of the seed give 0 to 4095, so the noise is -2048 to 2047. With the buzz
            // at 6000 at most, the sum stays within 8048 and fits 16 bits.
            const double noise = ((seed >> 16) & 0xFFF) - 2048.0;
            pcm[k] = static_cast<gsm_signal>(6000 * std::sin(2 * std::numbers::pi * pitch * t) *
                                                 (0.6 + 0.4 * std::sin(t * 7)) +
                                             noise);
        }
        gsm_encode(enc, pcm, coded.data() + static_cast<size_t>(f) * 33);
    }
    gsm_destroy(enc);

    std::vector<int32_t> ours(160);
    // Takes one sample of each decoded frame from both decoders and is printed, so the compiler
    // cannot drop the decoding as unused. It is one running total, not a comparison.
    int64_t checksum = 0;
    const auto a = Clock::now();
    for (int r = 0; r < kGsmRepeats; ++r) {
        // A new decoder for each repeat, as in the libgsm loop below: the repeats start from the
        // same state and both sides pay for their set-up.
        GsmDecoder dec;
        for (int f = 0; f < frames; ++f) {
            dec.decode(coded.data() + static_cast<size_t>(f) * 33, ours.data());
            checksum += ours[7];
        }
    }
    const auto b = Clock::now();
    gsm_signal theirs[160];
    for (int r = 0; r < kGsmRepeats; ++r) {
        gsm dec = gsm_create();
        for (int f = 0; f < frames; ++f) {
            gsm_decode(dec, coded.data() + static_cast<size_t>(f) * 33, theirs);
            checksum += theirs[7];
        }
        gsm_destroy(dec);
    }
    const auto c = Clock::now();
    // 60 s repeated 20 times is 1200 s of audio; decoded in 0.5 s, that is 2400 x real time.
    const double audio = audioSeconds * kGsmRepeats;
    const double tOurs = seconds(a, b), tLib = seconds(b, c);
    std::printf("GSM 06.10 decode, %.0f s of audio x %d:\n", audioSeconds, kGsmRepeats);
    std::printf("  ours    %8.3f s  %8.0f x real time\n", tOurs, audio / tOurs);
    std::printf("  libgsm  %8.3f s  %8.0f x real time\n", tLib, audio / tLib);
    std::printf("  ours / libgsm wall time: %.2f   (checksum %lld)\n", tOurs / tLib,
                static_cast<long long>(checksum));
}

void resampleFigures(int32_t in, int32_t out, double audioSeconds, const std::string& dir) {
    const int64_t frames = static_cast<int64_t>(audioSeconds * in);
    const std::vector<int16_t> tone = stereoTone(in, frames, kToneLevel);
    std::printf("Resample %d -> %d, stereo, %.0f s of a %.0f Hz tone at -6 dBFS:\n", in, out,
                audioSeconds, kToneHz);

    // Ours, in memory: stream to stream.
    std::vector<int32_t> src(tone.size());
    for (size_t i = 0; i < tone.size(); ++i) src[i] = fromPcm16(tone[i]);
    std::vector<int32_t> ours;
    double realRate = 0;
    const auto a = Clock::now();
    {
        Resampler r(StreamRef(new MemoryStream(in, 2, src, kPeak16)), out, Resampler::Band::Normal);
        // The rate the resampler really gives, which may differ from `out`. With 147 phases and a
        // step of 160, 48000 Hz would give 48000 * 147 / 160 = 44100. The SNR needs the tone's
        // exact cycles per output frame, so it has to use this rate.
        realRate = static_cast<double>(in) * r.phases() / r.step();
        const int32_t n = r.length();
        ours.resize(static_cast<size_t>(n) * 2);
        for (int32_t done = 0; done < n;) {
            const int32_t k = std::min(kMaxReadFrames, n - done);
            r.read(ours.data() + static_cast<size_t>(done) * 2, k);
            done += k;
        }
    }
    const auto b = Clock::now();
    const double tOurs = seconds(a, b);

    // libsoxr at its default quality, 16-bit interleaved in and out.
    soxr_error_t err = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    // Room for the expected output and 64 frames more: 60 s from 48000 to 44100 Hz is 2880000 *
    // 44100 / 48000 = 2646000 frames, so 2646064 are allotted, two samples each.
    std::vector<int16_t> sx(static_cast<size_t>(static_cast<double>(frames) * out / in + 64) * 2);
    size_t produced = 0;
    const auto c = Clock::now();
    {
        soxr_t s = soxr_create(in, out, 2, &err, &io, nullptr, nullptr);
        size_t used = 0, got = 0;
        // libsoxr counts lengths in frames, not in interleaved samples, hence `sx.size() / 2`.
        soxr_process(s, tone.data(), static_cast<size_t>(frames), &used, sx.data(), sx.size() / 2,
                     &got);
        produced = got;
        // Null input tells libsoxr that the signal has ended, and it hands out the frames its
        // filter still holds. They go behind those already produced; without this call the tail
        // would be missing.
        soxr_process(s, nullptr, 0, nullptr, sx.data() + produced * 2, sx.size() / 2 - produced,
                     &got);
        produced += got;
        soxr_delete(s);
    }
    const auto d = Clock::now();
    const double tSoxr = seconds(c, d);
    std::vector<int32_t> soxrOut(produced * 2);
    for (size_t i = 0; i < soxrOut.size(); ++i) soxrOut[i] = fromPcm16(sx[i]);

    // File to file, as a user runs them: our reader, resampler and writer, then the sox
    // program with its default rate effect (dither off, so the figure is the resampler's).
    const std::string inWav = dir + "/in.wav", ourWav = dir + "/ours.wav",
                      soxWav = dir + "/sox.wav";
    {
        WavWriter w = WavWriter::createPcm(inWav, 2, static_cast<uint32_t>(in), 16);
        w.append(std::span<const int16_t>(tone));
        w.finish();
    }
    const auto e = Clock::now();
    {
        Resampler r(openWav(inWav), out, Resampler::Band::Normal);
        WavWriter w = WavWriter::createPcm(ourWav, 2, static_cast<uint32_t>(out), 16);
        std::vector<int32_t> buf(static_cast<size_t>(kMaxReadFrames) * 2);
        std::vector<int16_t> pcm(buf.size());
        const int32_t n = r.length();
        for (int32_t done = 0; done < n;) {
            const int32_t k = std::min(kMaxReadFrames, n - done);
            r.read(buf.data(), k);
            toPcm16(buf.data(), pcm.data(), static_cast<size_t>(k) * 2);
            w.append(std::span<const int16_t>(pcm.data(), static_cast<size_t>(k) * 2));
            done += k;
        }
        w.finish();
    }
    const auto f = Clock::now();
    const std::string cmd = "sox -V1 -D " + inWav + " -r " + std::to_string(out) + " " + soxWav;
    // std::system waits for the command, so sox's time includes starting a shell and the program.
    // That fixed cost weighs more the shorter the audio is.
    const int rc = std::system(cmd.c_str());
    const auto g = Clock::now();
    const double tOursFile = seconds(e, f), tSox = seconds(f, g);
    double snrSox = 0;
    double snrOursFile = 0;
    {
        StreamRef s = openWav(ourWav);
        // Read back after the clock has stopped. The header names `out`, but the samples follow
        // realRate, so the tone is looked for at that rate.
        snrOursFile = snrOf(test::readAll(*s, kMaxReadFrames), kToneHz / realRate);
    }
    if (rc == 0) {
        StreamRef s = openWav(soxWav);
        snrSox = snrOf(test::readAll(*s, kMaxReadFrames), kToneHz / out);
    }

    const double snrOurs = snrOf(ours, kToneHz / realRate);
    const double snrSoxr = snrOf(soxrOut, kToneHz / out);
    std::printf(
        "  in memory:    ours %7.3f s (%6.0f x real time, SNR %5.1f dB)   libsoxr HQ %7.3f s "
        "(%6.0f x, SNR %5.1f dB)   ours/libsoxr %.2f\n",
        tOurs, audioSeconds / tOurs, snrOurs, tSoxr, audioSeconds / tSoxr, snrSoxr, tOurs / tSoxr);
    std::printf(
        "  file to file: ours %7.3f s (%6.0f x real time, SNR %5.1f dB)   sox        %7.3f s "
        "(%6.0f x, SNR %5.1f dB)   ours/sox %.2f\n",
        tOursFile, audioSeconds / tOursFile, snrOursFile, tSox, audioSeconds / tSox, snrSox,
        tOursFile / tSox);
    if (realRate != out)
        std::printf(
            "  (ours runs at %.2f output frames per second of source; the SNR is measured at that "
            "rate)\n",
            realRate);
}

void limiterFigures(double audioSeconds) {
    const int32_t rate = 44100;
    const int64_t frames = static_cast<int64_t>(audioSeconds * rate);
    // Twice full scale: every block is reduced, so the Q24 product runs on every sample.
    const std::vector<int16_t> tone = stereoTone(rate, frames, 1.0);
    std::vector<int32_t> src(tone.size());
    for (size_t i = 0; i < tone.size(); ++i) src[i] = fromPcm16(tone[i]) * 2;
    std::vector<int32_t> buf(static_cast<size_t>(kMaxReadFrames) * 2);
    int64_t peak = 0;
    // The stream is built before the clock is read, so copying `src` is not timed. Both runs do
    // the same reads and peak scan, which cancel out when the limiter's time is taken as the
    // difference.
    auto runChain = [&](bool limit) {
        StreamRef s(new MemoryStream(rate, 2, src, 2 * kPeak16));
        if (limit) s = StreamRef(new PeakLimiter(s, kPeak16));
        const auto a = Clock::now();
        const int32_t n = s->length();
        for (int32_t done = 0; done < n;) {
            const int32_t k = std::min(kMaxReadFrames, n - done);
            s->read(buf.data(), k);
            for (int i = 0; i < k * 2; ++i)
                peak = std::max<int64_t>(peak, std::abs(buf[static_cast<size_t>(i)]));
            done += k;
        }
        return seconds(a, Clock::now());
    };
    const double tSource = runChain(false);
    // The source run left its own peak here; without the reset the printed peak would show the
    // unlimited level.
    peak = 0;
    const double tLimited = runChain(true);
    std::printf("Peak limiter, stereo 44100 Hz at twice full scale, %.0f s:\n", audioSeconds);
    // With 0.10 s for the source and 0.16 s with the limiter, 60 s of audio gives 60 / 0.06 = 1000
    // x for the limiter and 60 / 0.16 = 375 x for the chain. The 1e-9 floor keeps the divisor
    // above zero when timing noise makes the limited run the quicker one.
    std::printf(
        "  source alone %.3f s, source + limiter %.3f s: limiter %.0f x real time (chain %.0f x); "
        "output peak 0x%llX\n",
        tSource, tLimited, audioSeconds / std::max(tLimited - tSource, 1e-9),
        audioSeconds / tLimited, static_cast<unsigned long long>(peak));
}

}  // namespace

int main(int argc, char** argv) {
    const double audioSeconds = argc > 1 ? std::atof(argv[1]) : 60;
    test::TempFolder dir;
    gsmFigures(audioSeconds);
    resampleFigures(44100, 22050, audioSeconds, dir / "");
    resampleFigures(48000, 44100, audioSeconds, dir / "");
    limiterFigures(audioSeconds);
    return 0;
}
