#pragma once
// A GSM 06.10 full-rate speech decoder (ETSI GSM 06.10 fixed-point arithmetic) for frames in
// the common 33-byte packing, with our own output stage: the de-emphasised output is put on
// the sample format's scale (16 x the standard's 16-bit output, low bits kept).
#include <array>
#include <cstddef>
#include <cstdint>

namespace aircaster {

constexpr size_t kGsmFrameBytes = 33;
constexpr int kGsmFrameSamples = 160;
constexpr int32_t kGsmPeak = 0xFFFE0;

// The parameters of one frame.
struct GsmFrame {
    std::array<int16_t, 8> larc{};
    struct SubFrame {
        int16_t nc = 0;
        int16_t bc = 0;
        int16_t mc = 0;
        int16_t xmaxc = 0;
        std::array<int16_t, 13> xmc{};
    };
    std::array<SubFrame, 4> sub{};

    // Unpacks a 33-byte frame: a 4-bit signature (ignored), then the 260 coded bits most
    // significant bit first.
    static GsmFrame unpack(const uint8_t* bytes);
};

class GsmDecoder {
public:
    GsmDecoder() { reset(); }
    void reset();
    // Decodes one frame into 160 samples of the sample format.
    void decode(const uint8_t* frame, int32_t* out);
    // Decodes one frame up to the short-term synthesis filter output sr (before the output
    // stage).
    void synthesize(const GsmFrame& frame, std::array<int16_t, kGsmFrameSamples>& sr);

private:
    static constexpr int kHistory = 120;
    static constexpr int kSubFrame = 40;

    void longTermSynthesis(const GsmFrame::SubFrame& sub, int16_t* wt);
    void shortTermSynthesis(const std::array<int16_t, 8>& larc, const int16_t* wt, int16_t* sr);

    std::array<int16_t, kHistory + kSubFrame> drp_{};  // [0..119] history, [120..159] current
    int16_t nrp_ = 40;
    std::array<int16_t, 8> larppPrev_{};
    std::array<int16_t, 9> v_{};
    int32_t previousOut_ = 0;
};

}  // namespace aircaster
