// The whole processor as a real device drives it, block by block on the clock: the calling thread
// sleeps until each period boundary (48 kHz, the block size's period) and then runs
// OrvAudioProcessor::processBlock once, like an audio callback. What a listener hears is the
// worst block, not the average, so each case reports the distribution of the blocks' compute
// times as fractions of the period: p50, p99, p99.9 and the maximum, and the number of blocks
// that took longer than their period (`past`, each one a dropout on a device). 256 splats with
// the default chain (the first preset), every worker, the 7.1.4 bus, live noise input.
//
// The calling thread runs at SCHED_FIFO 5, a JACK client's process thread under a default
// server, where the system grants it. `load` is the machine's one-minute load average when the
// case ended: the figures mean little on a busy machine.
//
// Run: build/bench/orv_bench --benchmark_filter=BM_PacedProcessor
// ORV_PACED_SECONDS sets the seconds of audio per case (default 30).

#include "BenchJuceRuntime.h"
#include "BenchThreadClass.h"
#include "plugin/OrvAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sched.h>
#include <time.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int outputs = 12; // the default 7.1.4 bus
constexpr int splats = 256;

double secondsPerCase()
{
    const char* text = std::getenv("ORV_PACED_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 30.0;
    return seconds > 0.0 ? seconds : 30.0;
}

double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double load = -1.0;
    file >> load;
    return load;
}

int64_t nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntilNs(int64_t deadline)
{
    timespec t {};
    t.tv_sec = static_cast<time_t>(deadline / 1000000000);
    t.tv_nsec = static_cast<long>(deadline % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0)
    {
    }
}

double quantile(const std::vector<double>& sorted, double q)
{
    if (sorted.empty())
        return 0.0;
    const auto index = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void runPaced(benchmark::State& state, int blockSize)
{
    orv::bench::startJuceRuntime();
    for (auto _ : state)
    {
        auto processor = std::make_unique<OrvAudioProcessor>();
        processor->setPlayConfigDetails(2, outputs, sampleRate, blockSize);
        auto config = processor->manifoldConfig;
        config.pointsPerHub = std::max(splats / std::max(config.hubs, 1), 1);
        processor->setManifoldConfig(config);
        processor->prepareToPlay(sampleRate, blockSize);

        juce::AudioBuffer<float> buffer(outputs, blockSize);
        juce::MidiBuffer midi;
        std::mt19937 random(1u);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<float> input(static_cast<size_t>(blockSize) * 64);
        for (auto& x : input)
            x = noise(random);

        const int warmUpBlocks = static_cast<int>(sampleRate / blockSize); // one second
        const auto measuredBlocks = static_cast<size_t>(secondsPerCase() * sampleRate / blockSize);
        std::vector<double> fractions;
        fractions.reserve(measuredBlocks);

        const orv::bench::ScopedThreadClass deviceClass(SCHED_FIFO, 5); // a JACK client's under a default server
        const auto periodNs = static_cast<int64_t>(static_cast<double>(blockSize) / sampleRate * 1.0e9);
        int64_t next = nowNs() + periodNs;
        int64_t past = 0;
        for (size_t block = 0; block < measuredBlocks + static_cast<size_t>(warmUpBlocks); ++block)
        {
            const float* source = input.data() + (block % 64) * static_cast<size_t>(blockSize);
            buffer.clear();
            buffer.copyFrom(0, 0, source, blockSize);
            buffer.copyFrom(1, 0, source, blockSize);

            sleepUntilNs(next);
            const int64_t start = nowNs();
            processor->processBlock(buffer, midi);
            const int64_t end = nowNs();
            benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);

            // The next callback comes one period after this one, or at once when this one ran over.
            next = std::max(next + periodNs, end);
            if (block < static_cast<size_t>(warmUpBlocks))
                continue;
            const double fraction = static_cast<double>(end - start) / static_cast<double>(periodNs);
            fractions.push_back(fraction);
            if (fraction > 1.0)
                ++past;
        }

        std::sort(fractions.begin(), fractions.end());
        state.counters["p50"] = quantile(fractions, 0.5);
        state.counters["p99"] = quantile(fractions, 0.99);
        state.counters["p99.9"] = quantile(fractions, 0.999);
        state.counters["max"] = fractions.empty() ? 0.0 : fractions.back();
        state.counters["past"] = static_cast<double>(past);
        state.counters["blocks"] = static_cast<double>(fractions.size());
        state.counters["fifo"] = deviceClass.isRaised() ? 1.0 : 0.0;
        state.counters["load"] = loadAverage();

        processor->releaseResources();
    }
}

const bool registered = [] {
    for (const int blockSize : { 64, 128, 256, 512 })
    {
        const std::string name = "BM_PacedProcessor/splats:" + std::to_string(splats)
                                 + "/chain:default/block:" + std::to_string(blockSize);
        benchmark::RegisterBenchmark(name.c_str(), runPaced, blockSize)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    }
    return true;
}();
} // namespace
