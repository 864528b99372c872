/*
 * Times RenderGraph::render on one 512-sample block at 48 kHz for four output setups, each at 64
 * and 256 voices. benchGraph builds a graph from a generated manifold whose splat count follows
 * the voice count, then picks a speaker, ambisonic or direct output. BM_RenderGraphBlock feeds
 * that graph a fixed sine block and a rotation that changes every iteration, and reports multiples
 * of real time.
 */
#include "engine/RenderGraph.h"
#include "engine/SpeakerLayouts.h"
#include "manifold/GaussianManifold.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace orv::engine;

namespace
{
enum BenchMode
{
    speakers714,
    speakers714Spread10,
    ambisonicsOrder3,
    direct16
};

constexpr int blockLength = 512;
constexpr double sampleRate = 48000.0;

std::unique_ptr<RenderGraph> benchGraph(BenchMode mode, int voices)
{
    orv::manifold::GeneratorConfig config;
    config.hubs = 64;
    // Splats are hubs times points per hub, so 64 voices give 64*1 and 256 give 64*4; the integer
    // division rounds any other voice count down.
    config.pointsPerHub = voices / 64;
    GraphSpec spec;
    spec.manifold = std::make_shared<const orv::manifold::GaussianManifold>(orv::manifold::ManifoldGenerator::generate(config));
    spec.sampleRate = sampleRate;
    spec.maxBlockSize = blockLength;
    switch (mode)
    {
        case speakers714:
        // Both 7.1.4 cases build the same graph; only the spread set in BM_RenderGraphBlock
        // differs.
        case speakers714Spread10:
            spec.renderMode = 0;
            spec.speakers = SpeakerLayouts::create(LayoutPreset::surround714, 12);
            spec.numOutputs = 12;
            break;
        case ambisonicsOrder3:
            spec.renderMode = 1;
            spec.ambisonicOrder = 3;
            // Third-order ambisonics needs (3+1)^2 = 16 channels.
            spec.numOutputs = 16;
            break;
        case direct16:
            spec.renderMode = 2;
            spec.numOutputs = 16;
            break;
    }
    return RenderGraph::build(spec);
}
} // namespace

// The engine's fixed cost per block on top of the effects: 64 or 256 voices with an empty
// chain, one 512-sample block at 48 kHz on one thread, the manifold spinning so that every
// voice's gains ramp in every block.
static void BM_RenderGraphBlock(benchmark::State& state, BenchMode mode)
{
    const int voices = static_cast<int>(state.range(0));
    const auto graph = benchGraph(mode, voices);

    std::vector<float> input(blockLength);
    for (int i = 0; i < blockLength; ++i)
        input[static_cast<size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    // Sized from the built graph rather than the spec, so the pointer array always matches what
    // render writes.
    std::vector<std::vector<float>> outputs(static_cast<size_t>(graph->numOutputs), std::vector<float>(blockLength));
    std::vector<float*> pointers;
    for (auto& channel : outputs)
        pointers.push_back(channel.data());

    BlockControls controls;
    // 10 degrees times pi/180, about 0.1745 radians.
    controls.spreadRadians = mode == speakers714Spread10 ? 10.0f * 0.017453292f : 0.0f;
    float yaw = 0.0f;
    for (auto _ : state)
    {
        // Changing yaw each block makes the rotation differ from the previous block's.
        yaw += 0.01f;
        controls.rotation = orv::manifold::ManifoldRotator::matrix({ yaw, 0.1f, 0.0f });
        graph->render(input.data(), pointers.data(), blockLength, controls);
        benchmark::DoNotOptimize(outputs[0][0]);
    }
    // Blocks of audio rendered per block of wall time (shown per second by the library).
    const double blockSeconds = blockLength / sampleRate;
    // The counter is blockSeconds times iterations over elapsed time: 1000 blocks in 0.5 s give
    // 1000*0.010667/0.5, about 21.3 times real time.
    state.counters["xRealtime"] = benchmark::Counter(blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_RenderGraphBlock, speakers714, speakers714)->ArgName("voices")->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderGraphBlock, speakers714Spread10, speakers714Spread10)->ArgName("voices")->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderGraphBlock, ambisonicsOrder3, ambisonicsOrder3)->ArgName("voices")->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderGraphBlock, direct16, direct16)->ArgName("voices")->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
