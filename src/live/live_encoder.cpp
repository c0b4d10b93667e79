#include "live/live_encoder.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "audio/audio_stream.h"
#include "core/activity_log.h"
#include "core/encoder_contract.h"
#include "core/service_notice.h"
#include "core/settings.h"
#include "live/restart_backoff.h"
#include "platform/fd_io.h"
#include "platform/thread.h"

namespace aircaster {

LiveEncoder::LiveEncoder() : ring_(std::make_unique<ChunkRing>()) {}

void LiveEncoder::startEncoder(int kbps) {
    stop(kStopLimitMs);
    // Another bitrate is another MP3 format (the rate follows it): the ring's listeners end,
    // so that their players reconnect to the new one instead of getting both in one answer.
    const int previous = bitrate_.exchange(kbps, std::memory_order_acq_rel);
    if (previous != kbps && ring_->chunkCount() > 0) ring_->changeFormat();
    std::string path;
    if (!componentPath(kEncoderComponent, path)) return;
    commandLine_ = liveEncoderCommandLine(path, kbps);
    programPath_ = std::move(path);
    firstStart_.reset();
    start(currentThreadPriority());
    // Sound written from now on reaches the program; a reader that could not start leaves
    // the event unset and the wait bounded.
    waitForEvent(firstStart_, kStartWaitMs);
}

void LiveEncoder::stopEncoder() {
    stop(kStopLimitMs);
}

void LiveEncoder::writeFrames(const int32_t* samples, int32_t frames, const Event* stop) {
    if (frames <= 0) return;
    frames = std::min(frames, kMaxFrames);
    // 8192 stereo frames of 16-bit little-endian PCM: 32 KB that belong to this call.
    uint8_t pcm[kMaxFrames * 2 * 2];
    size_t count = static_cast<size_t>(frames) * 2;
    for (size_t i = 0; i < count; ++i) {
        uint16_t v = static_cast<uint16_t>(toPcm16Sample(samples[i]));
        pcm[2 * i] = static_cast<uint8_t>(v & 0xFF);
        pcm[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    // Counted as offered whatever the pipe takes: a program that stopped reading has stalled
    // as surely as one that reads and gives nothing back.
    framesOffered_.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
    // No program, or one that is gone, makes the write fail; that is ignored.
    input_.write(std::span<const uint8_t>(pcm, count * 2), stop);
}

void LiveEncoder::run() {
    const std::string commandLine = commandLine_;
    RestartBackoff backoff;
    bool started = startProgram(commandLine);
    bool noticed = !started;
    firstStart_.set();
    for (;;) {
        OutputEnd end = OutputEnd::Ended;
        if (started) {
            backoff.started();
            end = pumpOutput();
            // A program that ended as the stop came (a service manager stopping the whole
            // group, say) is not restarted or logged.
            if (end == OutputEnd::Stopped || shouldStop()) break;
            if (end == OutputEnd::Stalled) child_.process.kill();
            endProgram();
        }
        int delayMs = backoff.delayAfterEnd();
        const int source = sourceNumber_.load(std::memory_order_relaxed);
        if (started && end == OutputEnd::Stalled) {
            logFormattedError(
                "Live encoder of source %d (%d kbps) gave no output for %d s and was stopped, "
                "restarting in %d s",
                source, bitrate(), (stallMs_ + 999) / 1000, delayMs / 1000);
        } else if (started) {
            logFormattedError("Live encoder of source %d (%d kbps) ended, restarting in %d s",
                              source, bitrate(), delayMs / 1000);
        }
        if (waitForEvent(stopEvent(), delayMs) != EventWait::TimedOut) break;
        started = startProgram(commandLine);
        if (started) ring_->figures().restarts.fetch_add(1, std::memory_order_relaxed);
        // Once per episode: a program that ran and cannot start again (removed, say). A first
        // start that failed was told of by startAllSources.
        if (started) {
            noticed = false;
        } else if (!noticed) {
            serviceNotice("live encoder of source %d (%d kbps) cannot be started again: %s",
                          sourceNumber_.load(std::memory_order_relaxed), bitrate(),
                          programPath_.c_str());
            noticed = true;
        }
    }
    endProgram();
}

bool LiveEncoder::startProgram(const std::string& commandLine) {
    ChildProcess child;
    if (!startWithInputOutput(child, commandLine)) {
        closeChild(child);
        return false;
    }
    process_.store(child.process.pid(), std::memory_order_release);
    input_.attach(std::move(child.input));
    child_ = std::move(child);
    return true;
}

LiveEncoder::OutputEnd LiveEncoder::pumpOutput() {
    const int output = child_.output.get();
    using Clock = std::chrono::steady_clock;
    const auto stallLimit = std::chrono::milliseconds(stallMs_);
    auto lastOutput = Clock::now();
    uint64_t offeredAtOutput = framesOffered_.load(std::memory_order_relaxed);
    while (!shouldStop()) {
        size_t waiting = bytesInPipe(output);
        if (waiting == 0) {
            // Nothing there: sleep until output arrives, the stop, or 25 ms at most. An
            // output that is ready with nothing in it has ended: the program is gone.
            if (waitReadable(output, kIdleWaitMs, &stopEvent()) == FdResult::Done &&
                bytesInPipe(output) == 0) {
                return OutputEnd::Ended;
            }
            if (Clock::now() - lastOutput >= stallLimit &&
                framesOffered_.load(std::memory_order_relaxed) - offeredAtOutput >=
                    kStallSoundFrames) {
                return OutputEnd::Stalled;
            }
            continue;
        }
        const size_t n = std::min(waiting, ChunkRing::kChunkBytes);
        std::span<uint8_t> slot = ring_->nextSlot();
        size_t got = 0;
        while (got < n) {
            size_t read = 0;
            if (readSome(output, slot.subspan(got, n - got), read) != FdResult::Done || read == 0)
                break;
            got += read;
        }
        if (got > 0) {
            ring_->publish(got);
            lastOutput = Clock::now();
            offeredAtOutput = framesOffered_.load(std::memory_order_relaxed);
        }
    }
    return OutputEnd::Stopped;
}

void LiveEncoder::endProgram() {
    // The input first, so the program sees the end of its sound and finishes its stream.
    input_.detach();
    closeChild(child_);
    process_.store(-1, std::memory_order_release);
}

}  // namespace aircaster
