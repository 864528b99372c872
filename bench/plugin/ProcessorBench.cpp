// The whole processor as a device drives it: one 512-sample block at 48 kHz per iteration
// through OrvAudioProcessor::processBlock, at the default settings (the first preset, 64 splats,
// speakers on a 7.1.4 bus, live input) and with 256 splats, on the audio thread alone or with
// every worker. Besides the engine this measures the source, gains, spin, reference blend,
// meters and channel clearing of the block path. The counter `rtf` is seconds of audio
// processed per second of wall time, as in the engine benchmark (BM_Engine).
//
// Run: build/bench/orv_bench --benchmark_filter=BM_Processor

#include "BenchJuceRuntime.h"
#include "engine/RenderGraph.h"
#include "engine/WorkerPool.h"
#include "plugin/OrvAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int blockLength = 512;
constexpr double sampleRate = 48000.0;
constexpr int outputs = 12; // the default 7.1.4 bus

struct ProcessorCase
{
    int splats;
    bool allThreads;
};

int allThreadCount()
{
    return orv::engine::WorkerPool::workerCountForCores(juce::SystemStats::getNumPhysicalCpus()) + 1;
}

// One processor per case, kept while the library repeats the case to settle its iteration count.
struct Fixture
{
    std::string key;
    std::unique_ptr<OrvAudioProcessor> processor;
};

// Released by an exit handler registered once the first processor exists, so its worker threads
// stop before the statics they use (made while JUCE and that processor started) are destroyed.
Fixture* sharedFixture = nullptr;

void releaseSharedFixture()
{
    delete sharedFixture;
    sharedFixture = nullptr;
}

OrvAudioProcessor& processorFor(const ProcessorCase& c, const std::string& key)
{
    const bool firstCase = sharedFixture == nullptr;
    if (firstCase)
        sharedFixture = new Fixture();
    auto& fixture = *sharedFixture;
    if (fixture.key == key)
        return *fixture.processor;

    fixture.processor.reset();
    orv::bench::startJuceRuntime();
    fixture.processor = std::make_unique<OrvAudioProcessor>();
    if (firstCase)
        std::atexit(releaseSharedFixture);
    auto& processor = *fixture.processor;
    processor.setPlayConfigDetails(2, outputs, sampleRate, blockLength);
    if (c.splats != 64)
    {
        auto config = processor.manifoldConfig;
        config.pointsPerHub = c.splats / config.hubs;
        processor.setManifoldConfig(config);
    }
    processor.prepareToPlay(sampleRate, blockLength);

    if (! c.allThreads)
    {
        // The same graph built for the audio thread alone: a graph with one thread buffer is
        // rendered without the workers.
        orv::engine::GraphSpec spec;
        spec.manifold = processor.manifold;
        spec.chain = processor.getSlots();
        spec.speakers = processor.getCurrentSpeakers();
        spec.sampleRate = sampleRate;
        spec.maxBlockSize = blockLength;
        spec.numOutputs = outputs;
        spec.numThreads = 1;
        processor.engine.installNow(orv::engine::RenderGraph::build(spec));
    }
    fixture.key = key;
    return processor;
}

void runProcessor(benchmark::State& state, ProcessorCase c, std::string key)
{
    auto& processor = processorFor(c, key);

    std::vector<float> input(blockLength);
    std::mt19937 random(1u);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (auto& x : input)
        x = noise(random);
    juce::AudioBuffer<float> buffer(outputs, blockLength);
    juce::MidiBuffer midi;
    const auto refill = [&] {
        buffer.clear();
        buffer.copyFrom(0, 0, input.data(), blockLength);
        buffer.copyFrom(1, 0, input.data(), blockLength);
    };

    refill();
    processor.processBlock(buffer, midi); // the fade-in block

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        refill();
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const double audioSeconds = static_cast<double>(state.iterations()) * blockLength / sampleRate;
    state.counters["rtf"] = wall.count() > 0.0 ? audioSeconds / wall.count() : 0.0;
}

const bool registered = [] {
    std::vector<bool> threadChoices { false };
    if (allThreadCount() > 1)
        threadChoices.push_back(true);
    for (const int splats : { 64, 256 })
        for (const bool all : threadChoices)
        {
            const std::string name = "BM_Processor/splats:" + std::to_string(splats) + "/threads:"
                                     + std::to_string(all ? allThreadCount() : 1);
            benchmark::RegisterBenchmark(name.c_str(), runProcessor, ProcessorCase { splats, all }, name)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    return true;
}();
} // namespace
