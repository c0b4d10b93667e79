// Settings store throughput: reads of a present key, writes, and two processes writing at
// once. Run: build/bench/settings_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/settings.h"

namespace {

std::string makeRoot() {
    // A writable array, because mkdtemp() replaces the X characters in place.
    char pattern[] = "/tmp/aircaster-bench-XXXXXX";
    std::string root = mkdtemp(pattern);
    // Points the settings at the new directory through the environment, which forked children
    // inherit. The caller removes the directory.
    setenv("AIRCASTER_ROOT", root.c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    return root;
}

// A hive of a realistic size: every section of the settings table, filled.
void fillHive() {
    for (int i = 1; i <= 8; ++i) {
        aircaster::writeInt("Live", "Device" + std::to_string(i), i - 1);
        aircaster::writeText("Live", "Name" + std::to_string(i), "Studio " + std::to_string(i));
    }
    aircaster::writeInt("Settings", "DialUpKBPS", 24);
    aircaster::writeInt("Settings", "BroadBandKBPS", 56);
    aircaster::writeInt("WebAccess", "ServerPort", 85);
    aircaster::writeInt("RawAudio", "SampleRate", 44100);
}

void BM_ReadIntPresentKey(benchmark::State& state) {
    std::string root = makeRoot();
    fillHive();
    // Without DoNotOptimize the compiler could drop a read whose result is unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(aircaster::readInt(aircaster::setting::kServerPort));
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ReadIntPresentKey);

void BM_WriteInt(benchmark::State& state) {
    std::string root = makeRoot();
    fillHive();
    int v = 0;
    // The value rises each time, so no write repeats the one stored before.
    for (auto _ : state) aircaster::writeInt("Settings", "VCheckDate", ++v);
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_WriteInt)->Unit(benchmark::kMicrosecond);

// Two processes each write 500 distinct values at the same time; all 1000 must be there.
void BM_TwoProcessesConcurrentWrites(benchmark::State& state) {
    constexpr int kWrites = 500;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts in a fresh directory, so values left by an earlier one cannot be
        // counted as present.
        std::string root = makeRoot();
        state.ResumeTiming();
        pid_t children[2];
        for (int c = 0; c < 2; ++c) {
            children[c] = fork();
            if (children[c] == 0) {
                for (int i = 0; i < kWrites; ++i) {
                    aircaster::writeInt("Bench", "P" + std::to_string(c) + "_" + std::to_string(i),
                                        i);
                }
                // Leaves the child at once, without returning into the benchmark loop or running
                // the exit handlers inherited from the parent.
                _exit(0);
            }
        }
        // Waiting is part of the measured time, which therefore lasts until the slower child is
        // done.
        for (pid_t child : children) waitpid(child, nullptr, 0);
        state.PauseTiming();
        int present = 0;
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < kWrites; ++i) {
                // The default of -1 equals no i, so a lost value adds 0. With nothing lost the sum
                // is 2 x 500 = 1000.
                present += aircaster::readInt(
                               "Bench", "P" + std::to_string(c) + "_" + std::to_string(i), -1) == i;
            }
        }
        // Assigned, not added up: the report shows the count of the last iteration.
        state.counters["present"] = present;
        std::filesystem::remove_all(root);
        state.ResumeTiming();
    }
    // Three iterations of two children with 500 writes each make 3000 items.
    state.SetItemsProcessed(state.iterations() * 2 * kWrites);
}
BENCHMARK(BM_TwoProcessesConcurrentWrites)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
