#include "platform/sound_input.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace aircaster {

namespace {

// Poll descriptors of one PCM (ALSA uses one or two) plus the stop event.
constexpr int kMaxPollFds = 8;
// A device woken from suspend may take a moment before it can resume: at most a second.
constexpr int kResumeTries = 100;
constexpr useconds_t kResumePauseUs = 10000;

// ALSA reports every failed lookup of a device on standard error, several lines each; a
// device that cannot be opened is told to the owner once by the caller instead.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(ignoreAlsaMessage); });
}

std::string hintValue(void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    if (!value) return {};
    std::string text(value);
    free(value);
    return text;
}

int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// A device name usable inside "plug:": names with arguments ("hw:CARD=x,DEV=0") are quoted.
std::string plugName(const std::string& name) {
    if (name.find_first_of(":,'\" ") == std::string::npos) return "plug:" + name;
    std::string quoted = "plug:\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::vector<CaptureDevice> listCaptureDevices() {
    std::vector<CaptureDevice> devices;
    void** hints = nullptr;
    quietAlsa();
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return devices;
    for (void** h = hints; *h; ++h) {
        std::string name = hintValue(*h, "NAME");
        if (name.empty() || name == "null" || name == "default") continue;
        std::string ioid = hintValue(*h, "IOID");
        if (!ioid.empty() && ioid != "Input") continue;
        std::string description = hintValue(*h, "DESC");
        std::string shown = description.substr(0, description.find('\n'));
        devices.push_back({name, shown.empty() ? name : shown});
    }
    snd_device_name_free_hint(hints);
    return devices;
}

std::string captureDeviceName(int device) {
    if (device < 1) return {};
    std::vector<CaptureDevice> devices = listCaptureDevices();
    if (static_cast<size_t>(device) > devices.size()) return {};
    return devices[device - 1].name;
}

SoundInput::~SoundInput() {
    close();
}

bool SoundInput::open(int device, bool mapped, const CaptureFormat& format) {
    close();
    std::string name;
    if (device < 0) return false;  // no such device number
    if (device == 0) {
        name = "default";
    } else {
        std::vector<CaptureDevice> devices = listCaptureDevices();
        if (static_cast<size_t>(device) > devices.size()) return false;
        name = devices[device - 1].pcmName;
    }
    if (mapped) name = plugName(name);
    if (!openPcm(name, mapped, format)) {
        close();
        return false;
    }
    pcmName_ = name;
    format_ = format;
    return true;
}

bool SoundInput::openByName(const std::string& pcmName, const CaptureFormat& format) {
    close();
    if (!openPcm(pcmName, false, format)) {
        close();
        return false;
    }
    pcmName_ = pcmName;
    format_ = format;
    return true;
}

bool SoundInput::openPcm(const std::string& name, bool mapped, const CaptureFormat& format) {
    // Non-blocking, so a busy device fails at once instead of holding the thread.
    int mode = SND_PCM_NONBLOCK;
    quietAlsa();
    if (snd_pcm_open(&pcm_, name.c_str(), SND_PCM_STREAM_CAPTURE, mode) < 0) {
        pcm_ = nullptr;
        return false;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(pcm_, hw) < 0) return false;
    // The direct attempt takes the device only if it offers the rate itself; through the plug
    // layer ALSA may resample.
    snd_pcm_hw_params_set_rate_resample(pcm_, hw, mapped ? 1 : 0);
    if (snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE) < 0 ||
        snd_pcm_hw_params_set_channels(pcm_, hw, format.channels) < 0 ||
        snd_pcm_hw_params_set_rate(pcm_, hw, format.rate, 0) < 0) {
        return false;
    }
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(format.periodFrames);
    int dir = 0;
    if (snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, &dir) < 0) return false;
    unsigned periods = static_cast<unsigned>(format.periods);
    dir = 0;
    if (snd_pcm_hw_params_set_periods_near(pcm_, hw, &periods, &dir) < 0) {
        // Some devices fix the period count; fall back to a buffer of the same length.
        snd_pcm_uframes_t buffer =
            static_cast<snd_pcm_uframes_t>(format.periodFrames) * format.periods;
        if (snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer) < 0) return false;
    }
    if (snd_pcm_hw_params(pcm_, hw) < 0) return false;

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm_, sw) < 0) return false;
    // Wake once a whole delivered buffer is ready; start only when asked.
    snd_pcm_sw_params_set_avail_min(pcm_, sw, static_cast<snd_pcm_uframes_t>(format.periodFrames));
    snd_pcm_uframes_t boundary = 0;
    snd_pcm_sw_params_get_boundary(sw, &boundary);
    snd_pcm_sw_params_set_start_threshold(pcm_, sw, boundary);
    if (snd_pcm_sw_params(pcm_, sw) < 0) return false;
    return snd_pcm_prepare(pcm_) >= 0;
}

bool SoundInput::start() {
    if (!pcm_) return false;
    return snd_pcm_start(pcm_) >= 0;
}

bool SoundInput::recover(long error) {
    if (error == -EPIPE) {
        ++overruns_;
        return snd_pcm_prepare(pcm_) >= 0 && snd_pcm_start(pcm_) >= 0;
    }
    if (error == -ESTRPIPE) {
        // Suspended with the machine: resume, or start afresh when the device cannot.
        int err = snd_pcm_resume(pcm_);
        for (int tries = 0; err == -EAGAIN && tries < kResumeTries; ++tries) {
            usleep(kResumePauseUs);
            err = snd_pcm_resume(pcm_);
        }
        if (err >= 0) return true;
        return snd_pcm_prepare(pcm_) >= 0 && snd_pcm_start(pcm_) >= 0;
    }
    return error == -EAGAIN;
}

long SoundInput::available() {
    if (!pcm_) return -1;
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail >= 0) return avail;
    return recover(avail) ? 0 : -1;
}

long SoundInput::read(uint8_t* out, long frames) {
    if (!pcm_) return -1;
    if (frames <= 0) return 0;
    snd_pcm_sframes_t got = snd_pcm_readi(pcm_, out, static_cast<snd_pcm_uframes_t>(frames));
    if (got >= 0) return got;
    return recover(got) ? 0 : -1;
}

WaitResult SoundInput::waitForPeriod(const Event& stop, int timeoutMs) {
    if (!pcm_) return WaitResult::Stopped;
    pollfd fds[kMaxPollFds + 1];
    int count = snd_pcm_poll_descriptors_count(pcm_);
    if (count <= 0 || count > kMaxPollFds) return WaitResult::Stopped;
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        fds[0] = {stop.fd(), POLLIN, 0};
        if (snd_pcm_poll_descriptors(pcm_, fds + 1, static_cast<unsigned>(count)) != count) {
            return WaitResult::Stopped;
        }
        int64_t left = deadline - monotonicMs();
        if (left < 0) left = 0;
        int ready = poll(fds, static_cast<nfds_t>(count + 1), static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Stopped;
        }
        if (fds[0].revents != 0) return WaitResult::Stopped;
        if (ready > 0) {
            unsigned short revents = 0;
            if (snd_pcm_poll_descriptors_revents(pcm_, fds + 1, static_cast<unsigned>(count),
                                                 &revents) < 0) {
                return WaitResult::Ready;
            }
            if (revents & (POLLIN | POLLERR | POLLNVAL | POLLHUP)) return WaitResult::Ready;
            // A wake-up without a whole period (the device ticks per period of its own).
            snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
            if (avail < 0 || avail >= format_.periodFrames) return WaitResult::Ready;
        }
        if (monotonicMs() >= deadline) return WaitResult::TimedOut;
    }
}

void SoundInput::stop() {
    if (pcm_) snd_pcm_drop(pcm_);
}

void SoundInput::close() {
    if (pcm_) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    pcmName_.clear();
}

}  // namespace aircaster
