// The engine as the audio thread drives it: one 512-sample block at 48 kHz per iteration
// through SplatEngine::renderBlock, with the manifold spinning so that every voice's gains and
// bound parameters move in every block. Cases cover the splat count, the effect chain, the
// output mode and the thread count (the audio thread alone, or with every worker the machine
// gives). The counter `rtf` is seconds of audio rendered per second of wall time. The calling
// thread runs real-time where the system grants it, and the workers take its class. Blocks
// follow each other without a gap, as in offline rendering; a device's paced blocks are
// measured by BM_PacedProcessor.
//
// Run: build/bench/orv_bench --benchmark_filter=BM_Engine

#include "BenchThreadClass.h"
#include "engine/EffectChainModel.h"
#include "engine/SpeakerLayouts.h"
#include "engine/SplatEngine.h"
#include "manifold/GaussianManifold.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sched.h>

using namespace orv::engine;

namespace
{
constexpr int blockLength = 512;
constexpr double sampleRate = 48000.0;
constexpr float degrees = 0.017453292f;

enum class Chain
{
    empty,
    gain,
    studyDefault,
    heavy
};

enum class Mode
{
    speakers714,
    ambix3,
    direct16
};

struct EngineCase
{
    int splats;
    Chain chain;
    Mode mode;
    int threads; // the audio thread plus the workers
};

const char* chainName(Chain c)
{
    switch (c)
    {
        case Chain::empty: return "empty";
        case Chain::gain: return "gain";
        case Chain::studyDefault: return "default";
        case Chain::heavy: return "heavy";
    }
    return "?";
}

const char* modeName(Mode m)
{
    switch (m)
    {
        case Mode::speakers714: return "speakers714";
        case Mode::ambix3: return "ambix3";
        case Mode::direct16: return "direct16";
    }
    return "?";
}

// The chain as the editor would build it: catalogue slots with their default values and
// bindings, plus the default preset's tilt binding.
void fillChain(EffectChainModel& model, Chain chain)
{
    switch (chain)
    {
        case Chain::empty:
            break;
        case Chain::gain:
            model.addEffect("gain");
            break;
        case Chain::studyDefault:
        {
            model.addEffect("shimmer");
            if (auto tilt = model.addEffect("tilt"))
            {
                auto& control = *tilt->controls[0]; // "tilt"
                control.low = 0.3f;
                control.high = 0.7f;
                control.invert = false;
                control.attribute = orv::params::SplatAttribute::shColor;
            }
            break;
        }
        case Chain::heavy:
            // The costlier effects: the spectral family, the modulated delay lines, the
            // swept filter and the dynamics.
            for (const char* id : { "shimmer", "pitchshift", "robot", "whisper", "chorus", "flanger", "vibrato",
                                    "delay", "wahwah", "compressor", "filter", "decorrelate" })
                model.addEffect(id);
            break;
    }
}

GraphSpec specFor(const EngineCase& c, int numThreads)
{
    orv::manifold::GeneratorConfig config;
    config.hubs = 64;
    config.pointsPerHub = std::max(c.splats / 64, 1);

    GraphSpec spec;
    spec.manifold = std::make_shared<const orv::manifold::GaussianManifold>(orv::manifold::ManifoldGenerator::generate(config));
    spec.sampleRate = sampleRate;
    spec.maxBlockSize = blockLength;
    spec.numThreads = numThreads;
    switch (c.mode)
    {
        case Mode::speakers714:
            spec.renderMode = 0;
            spec.speakers = SpeakerLayouts::create(LayoutPreset::surround714, 12);
            spec.numOutputs = 12;
            break;
        case Mode::ambix3:
            spec.renderMode = 1;
            spec.ambisonicOrder = 3;
            spec.numOutputs = 16;
            break;
        case Mode::direct16:
            spec.renderMode = 2;
            spec.numOutputs = 16;
            break;
    }
    return spec;
}

int allThreads() { return WorkerPool::workerCountForCores(juce::SystemStats::getNumPhysicalCpus()) + 1; }

// The library calls a benchmark function several times while it settles on an iteration
// count; the engine of the case being measured is built once and kept until the next case.
struct Fixture
{
    std::string key;
    EffectChainModel chain;
    std::unique_ptr<SplatEngine> engine;
    int numOutputs = 0;
};

Fixture& fixtureFor(const EngineCase& c, const std::string& key)
{
    static Fixture fixture;
    if (fixture.key != key)
    {
        fixture.engine.reset();
        fixture = {};
        WorkerPoolOptions options;
        options.numWorkers = c.threads - 1;
        fixture.engine = std::make_unique<SplatEngine>(options);
        fillChain(fixture.chain, c.chain);
        auto spec = specFor(c, fixture.engine->pool.numWorkers() + 1);
        spec.chain = fixture.chain.slots;
        fixture.numOutputs = spec.numOutputs;
        fixture.engine->prepareFadeBuffer(spec.numOutputs, blockLength);
        fixture.engine->installNow(RenderGraph::build(spec));
        fixture.key = key;
    }
    return fixture;
}

// The calling thread plays the audio thread, which a host runs real-time; the workers follow
// its class. JUCE's real-time priority 5 as SCHED_RR, where the system grants it.
int audioThreadPriority()
{
    const int lowest = std::max(0, sched_get_priority_min(SCHED_RR));
    const int highest = std::max(1, sched_get_priority_max(SCHED_RR));
    return juce::jmap(WorkerPool::workerRealtimeOptions.priority, 0, 10, lowest, highest);
}

void runEngine(benchmark::State& state, EngineCase c, std::string key)
{
    const orv::bench::ScopedThreadClass audioPriority(SCHED_RR, audioThreadPriority());
    auto& fixture = fixtureFor(c, key);
    auto& engine = *fixture.engine;

    std::vector<float> input(blockLength);
    std::mt19937 random(1u);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (auto& x : input)
        x = noise(random);
    std::vector<std::vector<float>> outputs(static_cast<size_t>(fixture.numOutputs), std::vector<float>(blockLength));
    std::vector<float*> pointers;
    for (auto& channel : outputs)
        pointers.push_back(channel.data());

    BlockControls controls;
    controls.occlusion = 0.5f;
    controls.spreadRadians = 10.0f * degrees;
    static float yaw = 0.0f; // keeps turning across the library's repeated calls
    auto spin = [&] {
        yaw = std::fmod(yaw + 1.5f, 360.0f);
        controls.rotation = orv::manifold::ManifoldRotator::matrix({ yaw * degrees, 10.0f * degrees, 0.0f });
    };

    spin();
    engine.renderBlock(input.data(), pointers.data(), fixture.numOutputs, blockLength, controls); // fade-in block

    // Wall time measured here as well, so that the counter reads as a plain ratio.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        spin();
        engine.renderBlock(input.data(), pointers.data(), fixture.numOutputs, blockLength, controls);
        benchmark::DoNotOptimize(outputs[0][0]);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const double audioSeconds = static_cast<double>(state.iterations()) * blockLength / sampleRate;
    state.counters["rtf"] = wall.count() > 0.0 ? audioSeconds / wall.count() : 0.0;
}

const bool registered = [] {
    std::vector<int> threadCounts { 1 };
    if (allThreads() > 1)
        threadCounts.push_back(allThreads());
    for (const int splats : { 64, 256 })
        for (const Chain chain : { Chain::empty, Chain::gain, Chain::studyDefault, Chain::heavy })
            for (const Mode mode : { Mode::speakers714, Mode::ambix3, Mode::direct16 })
                for (const int threads : threadCounts)
                {
                    const std::string name = "BM_Engine/splats:" + std::to_string(splats) + "/chain:" + chainName(chain)
                                             + "/mode:" + modeName(mode) + "/threads:" + std::to_string(threads);
                    benchmark::RegisterBenchmark(name.c_str(), runEngine, EngineCase { splats, chain, mode, threads }, name)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
    return true;
}();
} // namespace
