#pragma once
// What the live tests share: a temporary machine root, stand-in encoder programs registered
// as the encoder component, and an ALSA configuration whose devices come from the paced test
// capture plugin.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/activity_log.h"
#include "core/components.h"
#include "core/encoder_contract.h"
#include "core/settings.h"
#include "live/chunk_ring.h"
#include "platform/file_system.h"
#include "testing/files.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"

namespace aircaster::testing {

inline std::string capturePluginPath() {
    return std::string(AIRCASTER_BIN_DIR) + "/../lib/alsa/libasound_module_pcm_aircastertest.so";
}

inline std::string mp3encPath() {
    return std::string(AIRCASTER_BIN_DIR) + "/mp3enc";
}

inline bool executable(const std::string& path) {
    return mayExecute(path);
}

// Device 3 "Unplugged" gives kUnpluggedFrames frames of the sample value kUnpluggedValue and
// then fails as a card that was pulled out; each new opening plays them again.
constexpr int kUnpluggedFrames = 8820;
constexpr int16_t kUnpluggedValue = 1234;

inline std::string unpluggedSoundPath(const std::string& folder) {
    return folder + "/unplugged.raw";
}

inline void writeUnpluggedSound(const std::string& path) {
    std::vector<int16_t> pcm(static_cast<size_t>(kUnpluggedFrames) * 2, kUnpluggedValue);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()),
               static_cast<std::streamsize>(pcm.size() * sizeof(int16_t)));
}

// Points ALSA at a configuration of test devices (once per process: ALSA keeps its
// configuration). Device 0 plays 1000 Hz; device 1 "Test Tone 440" (440 Hz), device 2
// "Mono 48k" (660 Hz, 48 kHz mono only, so it opens only through the plug layer), device 3
// "Unplugged" (above).
inline bool useTestSoundDevices() {
    static const bool ready = [] {
        if (!openForReading(capturePluginPath()).valid()) return false;
        // ALSA may read the configuration again at any opening, so it stays until the
        // process ends, and goes with it.
        static const TempFolder folder;
        std::string path = folder / "asound.conf";
        std::ofstream conf(path);
        conf << "pcm_type.aircastertest { lib \"" << capturePluginPath() << "\" }\n"
             << "pcm.plug { @args [ SLAVE ] @args.SLAVE { type string }"
                " type plug slave.pcm $SLAVE }\n"
             << "pcm.null { type null }\n"
             << "pcm.!default { type aircastertest frequency 1000 }\n"
             << "pcm.tone440 { type aircastertest frequency 440 hint { show on description "
                "\"Test Tone 440\nAircaster test|IOIDInput\" } }\n"
             << "pcm.tone48k { type aircastertest rate 48000 channels 1 frequency 660 "
                "hint { show on description \"Mono 48k\nAircaster test|IOIDInput\" } }\n"
             << "pcm.unplugged { type aircastertest file \"" << unpluggedSoundPath(folder.path())
             << "\" loop false unplug true "
                "hint { show on description \"Unplugged\nAircaster test|IOIDInput\" } }\n";
        conf.close();
        writeUnpluggedSound(unpluggedSoundPath(folder.path()));
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
        return true;
    }();
    return ready;
}

// Writes an executable script and registers it as the encoder component. The encoder's
// command line arguments are passed to the script, which may ignore them.
inline std::string registerScriptEncoder(const ScopedAircasterRoot& root, const std::string& name,
                                         const std::string& body) {
    std::string path = root / name;
    writeScript(path, body);
    registerComponent(kEncoderComponent, path);
    return path;
}

inline void registerEncoder(const std::string& path) {
    registerComponent(kEncoderComponent, path);
}

// The log entries of one test, with their error flags; installed for its lifetime.
class LogRecorder : public LogDisplay {
public:
    explicit LogRecorder(const ScopedAircasterRoot& root) {
        setLogFolderForTesting(root / "logs");
        setLogDisplay(this);
    }
    ~LogRecorder() override {
        setLogDisplay(nullptr);
        setLogFolderForTesting("");
    }
    void showLogEntry(std::string_view, std::string_view message, bool error) override {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.emplace_back(std::string(message), error);
    }
    std::vector<std::pair<std::string, bool>> entries() {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_;
    }

private:
    std::mutex lock_;
    std::vector<std::pair<std::string, bool>> entries_;
};

// Collects the bytes a reader gets from a ring for up to `ms`, or until `enough` bytes.
inline std::vector<uint8_t> readRing(const ChunkRing& ring, ChunkRing::Reader& reader, int ms,
                                     size_t enough = SIZE_MAX) {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> chunk(ChunkRing::kChunkBytes);
    ChunkWaiter waiter(ring);
    Event never;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && bytes.size() < enough) {
        uint64_t seen = ring.chunkCount();
        int n = reader.next(chunk);
        if (n < 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            waiter.wait(seen, never, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            continue;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    return bytes;
}

// Sign changes of one channel of interleaved 16-bit little-endian PCM, as a frequency.
inline double pcmFrequency(const std::vector<uint8_t>& pcm, int channels, int channel, int rate) {
    size_t frames = pcm.size() / (2 * channels);
    int crossings = 0;
    auto at = [&](size_t f) {
        size_t i = (f * channels + channel) * 2;
        return static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8));
    };
    for (size_t f = 1; f < frames; ++f) {
        if ((at(f - 1) < 0) != (at(f) < 0)) ++crossings;
    }
    return frames ? crossings / 2.0 / (static_cast<double>(frames) / rate) : 0;
}

}  // namespace aircaster::testing
