#pragma once
// One running instance of the MP3 encoder program with pipes on both ends: the capture thread
// writes raw PCM into its input, and the encoder's own reader thread moves whatever MP3 bytes
// come out into the encoder's chunk ring, from which any number of stream connections read.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/child_process.h"
#include "core/worker_thread.h"
#include "live/chunk_ring.h"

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
    // Limit for stopping the output reader.
    static constexpr int kStopLimitMs = 5000;

    LiveEncoder();
    // Stops the reader (5000 ms) and closes the encoder program.
    ~LiveEncoder() override;

    // (Re)starts the encoder program and its output reader at `kbps`. Without an installed
    // encoder component nothing runs and nothing is reported.
    void startEncoder(int kbps);
    // Passes `frames` 32-bit stereo frames (at most 8192) to the encoder as 16-bit PCM, waiting
    // while the encoder's input pipe is full. A write to an encoder that is not running is
    // ignored. When `stop` is given and becomes signalled, a waiting write is given up, so a
    // stalled encoder never holds a capture thread that is being stopped.
    void writeFrames(const int32_t* samples, int32_t frames, const Event* stop = nullptr);
    // Stops the reader (5000 ms), then closes the encoder program. The ring keeps its
    // contents and write index.
    void stopEncoder();

    // kbit/s of the encoder last started (20 before the first start).
    int bitrate() const { return bitrate_.load(std::memory_order_acquire); }
    ChunkRing& ring() { return *ring_; }
    const ChunkRing& ring() const { return *ring_; }
    // True while an encoder program was started and not yet closed.
    bool programRunning() const { return child_.process > 0; }

protected:
    // The output reader: moves at most 2048 bytes at a time into the ring's next slot.
    void run() override;
    const char* threadName() const override { return "live-encoder"; }

private:
    std::atomic<int> bitrate_{kInitialBitrate};
    std::unique_ptr<ChunkRing> ring_;
    ChildProcess child_;
};

}  // namespace aircaster
