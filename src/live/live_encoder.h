#pragma once
// One running instance of the MP3 encoder program with pipes on both ends: the capture thread
// writes raw PCM into its input, and the encoder's own reader thread moves whatever MP3 bytes
// come out into the encoder's chunk ring, from which any number of stream connections read.
//
// The reader thread owns the program: it starts it, and when the program's output ends (the
// program died), or stays away for 5 s while sound is offered (the program hangs or was
// stopped, and is killed), it reaps it, logs the end as an error, and starts it again after a
// back-off, for as long as the encoder runs. Stream connections keep reading the ring throughout
// and receive the new program's output once it arrives.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/child_process.h"
#include "core/worker_thread.h"
#include "live/chunk_ring.h"
#include "live/encoder_input.h"
#include "platform/event.h"

namespace aircaster {

class LiveEncoder : public WorkerThread {
public:
    // The bitrate an encoder reports before its first start.
    static constexpr int kInitialBitrate = 20;
    // The most stereo frames one writeFrames call takes.
    static constexpr int32_t kMaxFrames = 8192;
    // Bitrates up to this are encoded in mono (stereo input mixed down).
    static constexpr int kMonoMaxKbps = 24;
    // Pause of the output reader while the encoder has nothing for it.
    static constexpr int kIdleWaitMs = 25;
    // How long startEncoder waits for the reader to have started the program.
    static constexpr int kStartWaitMs = 1000;
    // A program that gives no output for this long while it is offered at least
    // kStallSoundFrames of sound has hung (or was stopped): it is killed and started again.
    static constexpr int kOutputStallMs = 5000;
    // A second of sound: more than the encoder holds back before its first frame.
    static constexpr uint64_t kStallSoundFrames = 44100;

    LiveEncoder();

    // (Re)starts the encoder program and its output reader at `kbps`, and returns once the
    // program was started (or failed to start). Without an installed encoder component nothing
    // runs and nothing is reported.
    void startEncoder(int kbps);
    // Passes `frames` 32-bit stereo frames (at most 8192) to the encoder as 16-bit PCM, waiting
    // while the encoder's input pipe is full. A write to an encoder that is not running is
    // ignored. When `stop` is given and becomes signalled, a waiting write is given up, so a
    // stalled encoder never holds a capture thread that is being stopped.
    void writeFrames(const int32_t* samples, int32_t frames, const Event* stop = nullptr);
    // Stops the reader (5000 ms), which closes the encoder program. The ring keeps its
    // contents and write index.
    void stopEncoder();
    // The number of the live source (1 to 8) that log lines name.
    void setSourceNumber(int number) { sourceNumber_.store(number, std::memory_order_relaxed); }
    // A shorter output stall limit than kOutputStallMs, for tests; set before startEncoder.
    void setOutputStallMsForTesting(int ms) { stallMs_ = ms; }

    // kbit/s of the encoder last started (20 before the first start).
    int bitrate() const { return bitrate_.load(std::memory_order_acquire); }
    ChunkRing& ring() { return *ring_; }
    const ChunkRing& ring() const { return *ring_; }
    // True while an encoder program takes the written sound.
    bool programRunning() const { return input_.attached(); }
    // The process of the running encoder program; -1 while none runs.
    int programProcess() const { return process_.load(std::memory_order_acquire); }

protected:
    // The output reader: moves at most 2048 bytes at a time into the ring's next slot.
    void run() override;
    const char* threadName() const override { return "live-encoder"; }

private:
    // Reader thread: starts the program of `commandLine`; false when it cannot start.
    bool startProgram(const std::string& commandLine);
    // How the output of a program came to an end.
    enum class OutputEnd { Ended, Stalled, Stopped };
    // Reader thread: moves the program's output into the ring until the output ends (the
    // program is gone), the program stalls (no output for the stall limit while sound is
    // offered) or the reader is stopped.
    OutputEnd pumpOutput();
    // Reader thread: takes the input away from writers, closes the pipes and reaps the program.
    void endProgram();

    std::atomic<int> bitrate_{kInitialBitrate};
    std::unique_ptr<ChunkRing> ring_;
    // The program's process and output pipe: touched by the reader thread only.
    ChildProcess child_;
    // The program's input pipe, shared with the capture thread.
    EncoderInput input_;
    std::atomic<int> process_{-1};
    // The program and the command line startEncoder found; read by the reader thread after
    // its start.
    std::string programPath_;
    std::string commandLine_;
    std::atomic<int> sourceNumber_{0};
    // Frames passed to writeFrames so far, whether or not the program's pipe took them.
    std::atomic<uint64_t> framesOffered_{0};
    int stallMs_ = kOutputStallMs;
    // Signalled by the reader once its first start of the program succeeded or failed.
    Event firstStart_;
};

}  // namespace aircaster
