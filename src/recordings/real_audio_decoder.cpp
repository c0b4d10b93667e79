// Real Audio files through the Real Audio core library, whose player sends its sound to an
// output device of ours that writes the temporary WAV.
#include "recordings/real_audio_decoder.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <span>

#include "audio/formats/wav_writer.h"
#include "core/components.h"
#include "core/folders.h"
#include "core/install_layout.h"
#include "core/settings.h"
#include "platform/file_system.h"
#include "recordings/library_decoders.h"
#include "recordings/real_audio_engine.h"

namespace aircaster {

namespace {

// The folder in the key is cut to this many bytes.
constexpr size_t kMaxFolderBytes = 228;
constexpr int kWaitStepMs = 10;
constexpr double kStartProgress = 0.1;

constexpr const char* kCannotLoad =
    "Unable to load Real Audio Core DLL.\r\n\r\nThis software required that the Real Audio "
    "Player be installed on your computer to load these files. Please download and install an "
    "uptodate version of Real Player.";
constexpr const char* kCannotPlay =
    "Unable to open file with Real Player.\r\n\r\nThis might mean you do not have the codec "
    "installed.\r\n\r\nTo resolve this, attempt to load the file using Real Player manually.";

using namespace realaudio;

// What the device answers the player when it cannot take the sound (any result but kOk fails).
constexpr Result kDeviceFailed = 2;

// The output device: the sound the player writes goes into the temporary WAV, and the time
// of the last buffer counts as played, so the player decodes as fast as it can.
class WavDevice : public AudioDevice {
public:
    explicit WavDevice(const std::string& wavPath) : wavPath_(wavPath) {}

    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    Result open(const PcmFormat& format, AudioDeviceResponse* response) override {
        response_ = response;
        if (format.channels == 0 || format.sampleRate == 0) return kDeviceFailed;
        wav_.emplace(WavWriter::createPcm(wavPath_, format.channels, format.sampleRate,
                                          format.bitsPerSample));
        return wav_->ok() ? kOk : kDeviceFailed;
    }
    Result close(bool) override {
        response_ = nullptr;
        return kOk;
    }
    Result resume() override { return kOk; }
    Result pause() override { return kOk; }
    Result write(const AudioBuffer& buffer) override {
        if (!wav_ || !wav_->append(std::span<const uint8_t>(buffer.data, buffer.size))) {
            writeFailed_ = true;
            return kDeviceFailed;
        }
        lastTimeMs_ = buffer.startTimeMs;
        return kOk;
    }
    bool initVolume(uint16_t, uint16_t) override { return true; }
    Result setVolume(uint16_t volume) override {
        volume_ = volume;
        return kOk;
    }
    uint16_t getVolume() override { return volume_; }
    Result reset() override { return kOk; }
    Result drain() override { return kOk; }
    Result checkFormat(const PcmFormat&) override { return kOk; }
    Result currentAudioTime(uint32_t& timeMs) override {
        timeMs = lastTimeMs_;
        return kOk;
    }

    // Fixes the header up and closes the file; false when something was not written.
    bool finish() {
        const bool finished = !wav_ || wav_->finish();
        return finished && !writeFailed_;
    }

private:
    const std::string& wavPath_;
    std::optional<WavWriter> wav_;
    AudioDeviceResponse* response_ = nullptr;
    uint32_t lastTimeMs_ = 0;
    uint16_t volume_ = 0;
    bool writeFailed_ = false;
};

// Plays the opened file into the device until the player is done: Done, or Cancelled at a cancel.
TaskResult playToEnd(Engine& engine, Player& player, ProgressPump& window) {
    for (int k = 1; !player.isDone(); ++k) {
        engine.processEvents();
        if (window.waitWithMessages(kWaitStepMs) == PumpWait::Cancelled)
            return TaskResult::Cancelled;
        window.setProgress(1 - 0.9 * std::pow(0.999, k));
    }
    return TaskResult::Done;
}

}  // namespace

std::string realAudioLibraryPath() {
    std::string folder = componentValue(componentEntry(kRealAudioFolderName)).value_or("");
    if (folder.size() > kMaxFolderBytes) folder.resize(kMaxFolderBytes);
    if (!folder.empty()) return joinPath(folder, kRealAudioLibraryName);
    // Without the key: our own core library, in the library folder of the program's install
    // layout, else whatever the loader finds by name.
    const std::string own = joinPath(installPlaces().libraryFolder, kRealAudioLibraryName);
    if (pathFacts(own)) return own;
    return std::string(kRealAudioLibraryName);
}

TaskResult decodeRealAudioWith(const SharedLibrary& library, const std::string& path,
                               const std::string& wavPath, ProgressPump& window) {
    const auto create = library.entry<RealAudioCreateEngine>("CreateEngine");
    const auto closeEngine = library.entry<RealAudioCloseEngine>("CloseEngine");
    if (!create || !closeEngine) return TaskResult::Failed;
    Engine* engine = nullptr;
    if (create(&engine) != kOk || !engine) return TaskResult::Failed;
    Player* player = nullptr;
    if (engine->createPlayer(&player) != kOk || !player) {
        closeEngine(engine);
        return TaskResult::Failed;
    }
    void* found = nullptr;
    AudioDeviceManager* devices = nullptr;
    if (player->queryInterface(kAudioDeviceManagerId, &found) == kOk)
        devices = static_cast<AudioDeviceManager*>(found);
    WavDevice device(wavPath);
    TaskResult result = TaskResult::Failed;
    if (devices && devices->replaceDefaultDevice(&device) == kOk) {
        window.setProgress(kStartProgress);
        const std::string url = "file:" + path;
        if (player->openUrl(url.c_str()) != kOk) {
            result = TaskResult::Failed;
        } else if (player->begin() != kOk) {
            window.messageBox().showWarning(kErrorTitle, kCannotPlay);
            result = TaskResult::Failed;
        } else {
            result = playToEnd(*engine, *player, window);
            player->stop();
        }
    }
    engine->closePlayer(player);
    if (devices) devices->removeDefaultDevice();
    if (!device.finish() && result == TaskResult::Done) result = TaskResult::Failed;
    closeEngine(engine);
    return result;
}

TaskResult decodeRealAudio(const std::string& path, const std::string& wavPath,
                           ProgressPump& window) {
    window.setLine(0, "Decoding Real Audio");
    window.setLine(1, std::filesystem::path(path).filename().string());
    // Loaded once per run of the program, and kept.
    static SharedLibrary library;
    if (!library.loaded()) library = SharedLibrary(realAudioLibraryPath());
    if (!library.loaded()) {
        window.messageBox().showWarning(kErrorTitle, kCannotLoad);
        return TaskResult::Failed;
    }
    return decodeRealAudioWith(library, path, wavPath, window);
}

}  // namespace aircaster
