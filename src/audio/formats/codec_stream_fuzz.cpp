// Fuzz target: the codec stream on arbitrary sample data under each format tag it covers.
// The first input bytes choose the format record; the rest is the data chunk.
#include <vector>

#include "audio/formats/wav_reader.h"
#include "audio/fuzz_input.h"

namespace {

struct Format {
    uint16_t tag;
    uint16_t bits;
    // Doubled for stereo, like byteRate; 0 there means rate times block align.
    uint16_t blockAlign;  // per channel; 0: from the bits
    uint32_t byteRate;
    std::vector<uint8_t> extra;
};

const Format kFormats[] = {
    {0x11, 4, 256, 4055, {0xF9, 0x01}},                           // IMA ADPCM
    {0x02, 4, 256, 4096, {}},                                     // MS ADPCM
    {0x31, 0, 65, 1625, {0x40, 0x01}},                            // GSM 6.10
    {0x07, 8, 0, 0, {}},                                          // mu-law
    {0x06, 8, 0, 0, {}},                                          // A-law
    {0x01, 24, 0, 0, {}},                                         // 24-bit PCM
    {0x01, 32, 0, 0, {}},                                         // 32-bit PCM
    {0x03, 32, 0, 0, {}},                                         // float
    {0x03, 64, 0, 0, {}},                                         // double
    {0x55, 0, 1, 0, {1, 0, 2, 0, 0, 0, 0xA1, 1, 1, 0, 0x71, 5}},  // MP3
    {0x50, 0, 1, 8000, {}},                                       // MP2
    {0x22, 0, 32, 1067, {}},                                      // TrueSpeech
};

// Low byte first, as RIFF stores numbers: 0x1234 becomes 34 12. Bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putId(std::vector<uint8_t>& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace aircaster;
    // Both selector bytes must exist: data[1] is read below, and size - 2 would wrap around.
    if (size < 2) return 0;
    // The modulo lets every byte value pick an entry: with twelve formats, 13 selects index 1, MS
    // ADPCM.
    const Format& f = kFormats[data[0] % std::size(kFormats)];
    // Bit 0 picks stereo and bit 1 picks 8000 Hz, so 3 gives both; the higher bits have no effect.
    const uint16_t channels = (data[1] & 1) ? 2 : 1;
    const uint32_t rate = (data[1] & 2) ? 8000 : 22050;
    // Without a table value the block is one frame of whole bytes: 24-bit stereo gives 2 * 3 = 6.
    const uint16_t align =
        static_cast<uint16_t>(channels * (f.blockAlign ? f.blockAlign : (f.bits + 7) / 8));
    std::vector<uint8_t> wav;
    putId(wav, "RIFF");
    put32(wav, 0);
    putId(wav, "WAVE");
    putId(wav, "fmt ");
    // The 18 covers sixteen fixed bytes and the two-byte extra size, so two extra bytes make 20.
    put32(wav, static_cast<uint32_t>(18 + f.extra.size()));
    put16(wav, f.tag);
    put16(wav, channels);
    put32(wav, rate);
    put32(wav, f.byteRate ? f.byteRate * channels : rate * align);
    put16(wav, align);
    put16(wav, f.bits);
    put16(wav, static_cast<uint32_t>(f.extra.size()));
    for (uint8_t x : f.extra) wav.push_back(x);
    // RIFF chunks start on even offsets; the pad byte is not counted in the chunk size.
    if (f.extra.size() & 1) wav.push_back(0);
    putId(wav, "data");
    // Exactly the bytes appended next; a two-byte input makes an empty data chunk.
    put32(wav, static_cast<uint32_t>(size - 2));
    wav.insert(wav.end(), data + 2, data + size);

    StreamRef s = openWav(fuzz::inputFile(wav.data(), wav.size()));
    // A refused format is a normal outcome, so only streams that opened are exercised.
    if (!s->ok()) return 0;
    fuzz::exercise(*s);
    return 0;
}
