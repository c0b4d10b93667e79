// A Real Audio core library for the tests: logs every call in order; its player writes
// FAKE_RA_BUFFERS buffers of 100 mono 16-bit frames at 8000 Hz into the device during
// processEvents, one per call. FAKE_FAIL makes one step fail: "create", "player", "manager",
// "open" (the URL) or "begin".
#include <vector>

#include "fake_log.h"
#include "recordings/real_audio_engine.h"

using namespace aircaster::realaudio;

namespace {

// One object plays three roles: the engine hands it out as the player, queryInterface as the
// device manager, and the device's open receives it as the response. replaceDefaultDevice must
// come before begin, which uses the device unchecked, and step does nothing until begin has
// succeeded.
class FakePlayer : public Player, public AudioDeviceManager, public AudioDeviceResponse {
public:
    Result queryInterface(const InterfaceId& id, void** object) override {
        fake::log("queryInterface");
        // On failure the caller's pointer is left untouched. On success it is cast to the manager
        // base first, since with several bases that address can differ from the object's own.
        if (fake::fails("manager") || !(id == kAudioDeviceManagerId)) return kFailed;
        *object = static_cast<AudioDeviceManager*>(this);
        return kOk;
    }
    Result openUrl(const char* url) override {
        fake::log(std::string("openUrl ") + url);
        return fake::fails("open") ? kFailed : kOk;
    }
    Result begin() override {
        fake::log("begin");
        if (fake::fails("begin")) return kFailed;
        // Starts at 99 so that the log shows whether currentAudioTime wrote a value.
        uint32_t t = 99;
        device_->initVolume(0, 100);
        device_->setVolume(42);
        fake::log("volume " + std::to_string(device_->getVolume()));
        device_->checkFormat({1, 16, 8000, 200});
        // The 200 matches the bytes in each of step's buffers: 100 frames of 2 bytes.
        if (device_->open({1, 16, 8000, 200}, this) != kOk) return kFailed;
        device_->currentAudioTime(t);
        fake::log("time " + std::to_string(t));
        playing_ = true;
        return kOk;
    }
    Result stop() override {
        fake::log("stop");
        return kOk;
    }
    // Also true before begin and after a begin that failed.
    bool isDone() override { return !playing_; }
    Result replaceDefaultDevice(AudioDevice* device) override {
        fake::log("replaceDefaultDevice");
        device_ = device;
        return kOk;
    }
    Result removeDefaultDevice() override {
        fake::log("removeDefaultDevice");
        return kOk;
    }
    Result onTimeSync(uint32_t) override { return kOk; }

    void step() {
        if (!playing_) return;
        // Each buffer is filled with its number counted from 1, so lost or reordered buffers show
        // in the output.
        std::vector<int16_t> samples(100, static_cast<int16_t>(written_ + 1));
        // The start time in ms: 100 frames at 8 per ms last 12.5, so buffers start at 0, 12, 25,
        // 37.
        device_->write({static_cast<uint32_t>(written_ * 100 / 8),
                        reinterpret_cast<uint8_t*>(samples.data()), 200});
        uint32_t t = 0;
        device_->currentAudioTime(t);
        // Counted after the write, so even a limit of 0 plays one buffer.
        if (++written_ >= fake::number("FAKE_RA_BUFFERS", 5)) {
            fake::log("played " + std::to_string(written_) + " until " + std::to_string(t));
            device_->close(false);
            playing_ = false;
        }
    }

private:
    AudioDevice* device_ = nullptr;
    bool playing_ = false;
    long written_ = 0;
};

class FakeEngine : public Engine {
public:
    virtual ~FakeEngine() = default;
    Result createPlayer(Player** player) override {
        fake::log("createPlayer");
        if (fake::fails("player")) return kFailed;
        *player = &player_;
        return kOk;
    }
    // Frees nothing: the player is a member of the engine and lives until CloseEngine.
    Result closePlayer(Player*) override {
        fake::log("closePlayer");
        return kOk;
    }
    void processEvents() override { player_.step(); }

private:
    FakePlayer player_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) Result CreateEngine(Engine** engine) {
    fake::log("CreateEngine");
    if (fake::fails("create")) return kFailed;
    *engine = new FakeEngine();
    return kOk;
}

extern "C" __attribute__((visibility("default"))) Result CloseEngine(Engine* engine) {
    fake::log("CloseEngine");
    delete static_cast<FakeEngine*>(engine);
    return kOk;
}
