/*
 * Checks that RenderGraph::render on a WorkerPool gives the same result as serial rendering of an
 * identical graph, in each of the three render modes. parallelSpec builds a 64-hub graph with two
 * probe slots, the first with control 1 bound to azimuth, on a 12-speaker layout. moving gives
 * each block a new rotation, so bound parameters and gains change between blocks. The tests also
 * check that each voice is processed once per block, that a graph with too few mix buffers renders
 * on the caller alone, and that later blocks neither allocate nor free.
 */
#include "RenderGraphTestSupport.h"

#include "engine/RenderGraph.h"
#include "engine/SpeakerLayouts.h"
#include "engine/WorkerPool.h"
#include "support/AllocationGuard.h"
#include "support/WorkerRendezvous.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace orv::engine;
using orv::test::hubManifold;
using orv::test::makeSlot;
using orv::test::probeEntry;
using orv::test::probeOf;

namespace
{
constexpr int blockLength = 256;

// Three workers without realtime priority.
WorkerPoolOptions threeOrdinaryWorkers()
{
    WorkerPoolOptions options;
    options.numWorkers = 3;
    options.realtime = false;
    return options;
}

GraphSpec parallelSpec(int mode, int threads, const EffectRegistryEntry& entry)
{
    GraphSpec spec;
    spec.manifold = hubManifold(64);
    auto bound = makeSlot(entry, 1);
    bound->controls[1]->attribute = orv::params::SplatAttribute::azimuth;
    spec.chain = { bound, makeSlot(entry, 2) };
    spec.renderMode = mode;
    spec.speakers = SpeakerLayouts::create(LayoutPreset::surround714, 12);
    spec.numOutputs = 12;
    spec.maxBlockSize = blockLength;
    spec.numThreads = threads;
    return spec;
}

// The first two rotation angles grow by 0.2 and 0.05 radians per block, so every block renders a
// different orientation, with a spread of 0.1 radians.
BlockControls moving(int block)
{
    BlockControls controls;
    controls.rotation = orv::manifold::ManifoldRotator::matrix({ 0.2f * block, 0.05f * block, 0.0f });
    controls.spreadRadians = 0.1f;
    return controls;
}

// Owns one blockLength vector per output channel and the pointer array render takes; the pointers
// stay valid because the channel vectors are never resized.
struct Outputs
{
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;

    explicit Outputs(int count) : channels(static_cast<size_t>(count), std::vector<float>(blockLength))
    {
        for (auto& channel : channels)
            pointers.push_back(channel.data());
    }
};


// Test-name label for render modes 0, 1 and 2.
std::string modeName(int mode) { return mode == 0 ? "Speakers" : mode == 1 ? "Ambisonics" : "Direct"; }
} // namespace

class RenderGraphParallel : public ::testing::TestWithParam<int>
{
};

// The parallel graph has one mix buffer per worker plus one for the caller. Its output must match
// serial within 1e-5 for six moving blocks.
TEST_P(RenderGraphParallel, MatchesSerialRenderingWithEveryVoiceRenderedOncePerBlock)
{
    WorkerPool pool(threeOrdinaryWorkers());
    const auto entry = probeEntry();
    const auto serial = RenderGraph::build(parallelSpec(GetParam(), 1, entry));
    const auto parallel = RenderGraph::build(parallelSpec(GetParam(), pool.numWorkers() + 1, entry));
    const auto input = orv::test::whiteNoise(blockLength, 5, 0.5f);
    Outputs expected(12), actual(12);

    const int blocks = 6;
    for (int block = 0; block < blocks; ++block)
    {
        serial->render(input.data(), expected.pointers.data(), blockLength, moving(block));
        parallel->render(input.data(), actual.pointers.data(), blockLength, moving(block), pool);
        for (size_t ch = 0; ch < 12; ++ch)
            for (size_t i = 0; i < blockLength; ++i)
                ASSERT_NEAR(actual.channels[ch][i], expected.channels[ch][i], 1e-5)
                    << "block " << block << " channel " << ch << " sample " << i;
    }
    // Every probe instance ran exactly six times, once per block, so no voice was skipped or
    // rendered twice.
    for (size_t v = 0; v < parallel->voices.size(); ++v)
        for (size_t s = 0; s < 2; ++s)
            ASSERT_EQ(probeOf(*parallel, v, s).processCount, blocks) << "voice " << v;
}

// A graph built for 2 threads, with 3 workers available, must render the whole block on the
// calling thread: output equals serial exactly and the second mix buffer stays cleared.
TEST_P(RenderGraphParallel, GraphWithFewerBuffersThanThreadsRendersOnTheCallingThread)
{
    WorkerPool pool(threeOrdinaryWorkers());
    ASSERT_EQ(pool.numWorkers(), 3);
    const auto entry = probeEntry();
    const auto serial = RenderGraph::build(parallelSpec(GetParam(), 1, entry));
    const auto narrow = RenderGraph::build(parallelSpec(GetParam(), 2, entry));
    const auto input = orv::test::whiteNoise(blockLength, 9, 0.5f);
    Outputs expected(12), actual(12);
    for (int block = 0; block < 3; ++block)
    {
        serial->render(input.data(), expected.pointers.data(), blockLength, moving(block));
        narrow->render(input.data(), actual.pointers.data(), blockLength, moving(block), pool);
        EXPECT_EQ(actual.channels, expected.channels) << "block " << block;
        EXPECT_TRUE(narrow->threadBuffers[1].hasBeenCleared()); // no worker took part
    }
}

// The first render runs before the guard so one-time work is excluded; blocks 1 to 9 under an
// all-threads guard must show zero allocations and zero frees.
TEST_P(RenderGraphParallel, NeitherAllocatesNorFreesOnAnyThread)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    WorkerPool pool(threeOrdinaryWorkers());
    ASSERT_TRUE(orv::test::gatherEveryThread(pool));
    const auto entry = probeEntry();
    const auto graph = RenderGraph::build(parallelSpec(GetParam(), pool.numWorkers() + 1, entry));
    const auto input = orv::test::sine(220.0, 48000.0, blockLength);
    Outputs out(12);
    graph->render(input.data(), out.pointers.data(), blockLength, moving(0), pool);

    orv::test::AllocationGuard everywhere(orv::test::AllocationGuard::Scope::allThreads);
    for (int block = 1; block < 10; ++block)
        graph->render(input.data(), out.pointers.data(), blockLength, moving(block), pool);
    const auto violations = everywhere.violations();
    EXPECT_EQ(violations.allocations, 0);
    EXPECT_EQ(violations.frees, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderGraphParallel, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return modeName(info.param); });
