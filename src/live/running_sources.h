#pragma once
// The process-wide reference to the engine's eight live sources while the audio input runs.
// Written by the engine's control thread only; read by connection threads.
#include <array>

namespace aircaster {

class LiveSource;
constexpr int kLiveSourceCount = 8;
using LiveSources = std::array<LiveSource*, kLiveSourceCount>;

// The running sources, or nullptr while the audio input is stopped. Source n is element n-1.
const LiveSources* runningSources();
void setRunningSources(const LiveSources* sources);

}  // namespace aircaster
