/*
 * Opens a file without a header as the settings describe it, by mapping the codec index to a
 * decoder, a sample width and a peak bound for the common sample reader. Dialogic ADPCM goes to a
 * reader of its own.
 */
#include "audio/formats/raw_reader.h"

#include "audio/error_stream.h"
#include "audio/formats/dialogic_adpcm_reader.h"
#include "audio/formats/g711.h"
#include "audio/formats/pcm_file_reader.h"

namespace aircaster {

namespace {
// 32256 * 16, the largest A-law value on the sample scale; mu-law stops lower, at 32124 * 16.
constexpr int32_t kCompandedPeak = 0x7E000;
}  // namespace

StreamRef openRaw(const std::string& path, const RawAudioSettings& settings) {
    // Checked before the file is opened, so a bad index gives Empty even when the file is missing.
    if (settings.codec < 0 || settings.codec >= kRawCodecCount)
        return makeErrorStream(StreamError::Empty);
    SharedFile file =
        SharedFile::open(path, kAccessRead, kShareRead | kShareWrite, FileCreation::OpenExisting);
    if (!file.valid()) return makeErrorStream(StreamError::CannotOpen);
    // Two 4-bit codes share a byte, which a width in whole bytes cannot express. The channel count
    // is not passed on.
    if (settings.codec == kRawDialogicAdpcm)
        return StreamRef(new DialogicAdpcmReader(std::move(file), settings.sampleRate));

    int bytesPerSample = 1;
    int32_t peak = kPeak16;
    SampleDecoder decoder = decodePcm16Le;
    switch (settings.codec) {
        case kRawMuLaw:
            decoder = decodeMuLaw;
            peak = kCompandedPeak;
            break;
        case kRawALaw:
            decoder = decodeALaw;
            peak = kCompandedPeak;
            break;
        case kRawPcm16Le:
            decoder = decodePcm16Le;
            bytesPerSample = 2;
            break;
        case kRawPcm8Unsigned:
            decoder = decodePcm8Unsigned;
            break;
        case kRawPcm8Signed:
            decoder = decodePcm8Signed;
            break;
        case kRawPcm16Be:
            decoder = decodePcm16Be;
            bytesPerSample = 2;
            break;
        // Not reached: the range check and the Dialogic branch leave only the cases above.
        default:
            break;
    }
    return StreamRef(new PcmFileReader(std::move(file), settings.sampleRate, settings.channels,
                                       bytesPerSample, decoder, kDataToEnd, peak));
}

}  // namespace aircaster
