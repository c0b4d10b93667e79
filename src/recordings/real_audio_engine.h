#pragma once
// The objects of the Real Audio core library, as plain C++ interfaces: the library makes the
// engine, the engine makes players, and a player sends its decoded sound to an audio output
// device that the program may put in place of the sound card. Results are 0 for success.
//
// Objects the library makes stay valid until they are closed (players by closePlayer, and
// the interfaces a player hands out until the engine is closed); objects the program hands
// over (the device) count their holders with addRef/release.
#include <cstdint>

namespace aircaster::realaudio {

using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFailed = -1;

struct InterfaceId {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    bool operator==(const InterfaceId&) const = default;
};

// The interface through which a player's audio output device is replaced.
constexpr InterfaceId kAudioDeviceManagerId{
    0x0000070A, 0x0901, 0x11D1, {0x8B, 0x06, 0x00, 0xA0, 0x24, 0x40, 0x6D, 0x59}};

struct PcmFormat {
    uint16_t channels;
    uint16_t bitsPerSample;
    uint32_t sampleRate;
    uint32_t maxBlockBytes;
};

struct AudioBuffer {
    uint32_t startTimeMs;  // where the buffer begins in the presentation
    const uint8_t* data;
    uint32_t size;
};

// The player's side of a device: it learns from the device how far playing has got.
class AudioDeviceResponse {
public:
    virtual Result onTimeSync(uint32_t timeMs) = 0;

protected:
    ~AudioDeviceResponse() = default;
};

// An audio output device, in the order of its operations.
class AudioDevice {
public:
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    // The PCM format the player will write, and the response object the device keeps.
    virtual Result open(const PcmFormat& format, AudioDeviceResponse* response) = 0;
    virtual Result close(bool flush) = 0;
    virtual Result resume() = 0;
    virtual Result pause() = 0;
    virtual Result write(const AudioBuffer& buffer) = 0;
    virtual bool initVolume(uint16_t minimum, uint16_t maximum) = 0;
    virtual Result setVolume(uint16_t volume) = 0;
    virtual uint16_t getVolume() = 0;
    virtual Result reset() = 0;
    virtual Result drain() = 0;
    virtual Result checkFormat(const PcmFormat& format) = 0;
    // The presentation time played so far.
    virtual Result currentAudioTime(uint32_t& timeMs) = 0;

protected:
    ~AudioDevice() = default;
};

class AudioDeviceManager {
public:
    virtual Result replaceDefaultDevice(AudioDevice* device) = 0;
    virtual Result removeDefaultDevice() = 0;

protected:
    ~AudioDeviceManager() = default;
};

class Player {
public:
    // One of the player's other interfaces by identifier (kAudioDeviceManagerId).
    virtual Result queryInterface(const InterfaceId& id, void** object) = 0;
    virtual Result openUrl(const char* url) = 0;
    virtual Result begin() = 0;
    virtual Result stop() = 0;
    virtual bool isDone() = 0;

protected:
    ~Player() = default;
};

class Engine {
public:
    virtual Result createPlayer(Player** player) = 0;
    virtual Result closePlayer(Player* player) = 0;
    // Runs the engine's waiting work (what window messages drive in a desktop program);
    // called by the program between its waits.
    virtual void processEvents() = 0;

protected:
    ~Engine() = default;
};

}  // namespace aircaster::realaudio

// The library's exported entry points.
extern "C" {
using RealAudioCreateEngine = aircaster::realaudio::Result (*)(aircaster::realaudio::Engine**);
using RealAudioCloseEngine = aircaster::realaudio::Result (*)(aircaster::realaudio::Engine*);
}
