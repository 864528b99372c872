// The first effect's analysis shared by all voices must change nothing but the work done: a
// graph that shares it renders the same bits as one where every voice analyses its own input,
// whatever the block lengths, bypasses, input or voice resets.

#include "RenderGraphTestSupport.h"

#include "effects/ShimmerEffect.h"
#include "engine/RenderGraph.h"
#include "engine/SpeakerLayouts.h"
#include "engine/WorkerPool.h"
#include "support/AllocationGuard.h"
#include "support/EffectHarness.h"
#include "support/TestSignals.h"
#include "support/WorkerRendezvous.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

using namespace orv::engine;
using orv::params::SplatAttribute;
using orv::test::makeSlot;

namespace
{
constexpr int maxBlock = 512;
constexpr int numChannels = 12;

// A catalogue row; these tests name only effects the catalogue has.
const EffectRegistryEntry& catalogueRow(const char* id) { return *orv::test::catalogueRow(id); }

void setManual(EffectSlot& slot, int parameter, float normalised)
{
    auto& control = *slot.controls[static_cast<size_t>(parameter)];
    control.attribute = SplatAttribute::none;
    control.value = normalised;
}

// Shimmer parameter positions: freezeRate, freeze, shift, stretch, comb, combRate, mix.
struct ChainCase
{
    std::string name;
    std::function<std::vector<std::shared_ptr<EffectSlot>>(const EffectRegistryEntry& probe)> make;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

std::vector<ChainCase> chainCases()
{
    return {
        { "DefaultChain",
          [](const EffectRegistryEntry&) {
              auto tilt = makeSlot(catalogueRow("tilt"), 2);
              tilt->controls[0]->attribute = SplatAttribute::shColor;
              tilt->controls[0]->low = 0.3f;
              tilt->controls[0]->high = 0.7f;
              return std::vector<std::shared_ptr<EffectSlot>> { makeSlot(catalogueRow("shimmer"), 1), tilt };
          } },
        { "FastFreezeStretchAndHalfMix",
          [](const EffectRegistryEntry&) {
              auto shimmer = makeSlot(catalogueRow("shimmer"), 1);
              setManual(*shimmer, 0, 1.0f);  // freezes decided 20 times a second
              setManual(*shimmer, 3, 0.8f);  // stretched
              setManual(*shimmer, 5, 1.0f);  // fresh bin orders 20 times a second
              setManual(*shimmer, 6, 0.5f);  // half dry
              return std::vector<std::shared_ptr<EffectSlot>> { shimmer, makeSlot(catalogueRow("gain"), 2) };
          } },
        { "SpectrumLeftAlone",
          [](const EffectRegistryEntry&) {
              auto shimmer = makeSlot(catalogueRow("shimmer"), 1);
              setManual(*shimmer, 1, 0.0f); // never frozen
              setManual(*shimmer, 2, 0.5f); // no shift
              setManual(*shimmer, 4, 0.0f); // nothing removed
              setManual(*shimmer, 6, 0.7f);
              return std::vector<std::shared_ptr<EffectSlot>> { shimmer };
          } },
        { "ShimmerThenProbe",
          [](const EffectRegistryEntry& probe) {
              return std::vector<std::shared_ptr<EffectSlot>> { makeSlot(catalogueRow("shimmer"), 1),
                                                               makeSlot(probe, 2) };
          } },
    };
}

GraphSpec specFor(std::vector<std::shared_ptr<EffectSlot>> chain, bool share, int threads)
{
    orv::manifold::GeneratorConfig config;
    config.hubs = 8;
    config.pointsPerHub = 3;
    GraphSpec spec;
    spec.manifold = std::make_shared<const orv::manifold::GaussianManifold>(orv::manifold::ManifoldGenerator::generate(config));
    spec.chain = std::move(chain);
    spec.renderMode = 0;
    spec.speakers = SpeakerLayouts::create(LayoutPreset::surround714, numChannels);
    spec.numOutputs = numChannels;
    spec.maxBlockSize = maxBlock;
    spec.numThreads = threads;
    spec.shareFirstEffectAnalysis = share;
    return spec;
}

const QuarnSpectralShimmer& shimmerOf(const RenderGraph& graph, size_t voice)
{
    return dynamic_cast<const effects::ShimmerEffect&>(*graph.voices[voice]->processors[0]).engine();
}

// What happens in one block, the same for both graphs.
struct BlockEvent
{
    int length = maxBlock;
    bool nullInput = false;
    bool bypassFirst = false;
    int poisonVoice = -1; // the probe of this voice (second slot) blows up in this block
};

// Noise and a tone, with a stretch of silence, a NaN, an infinity and a huge value on the way.
std::vector<float> testInput(int length)
{
    auto signal = orv::test::whiteNoise(length, 17, 0.3f);
    const auto tone = orv::test::sine(331.0, 48000.0, length, 0.4f);
    for (int i = 0; i < length; ++i)
        signal[static_cast<size_t>(i)] += tone[static_cast<size_t>(i)];
    std::fill(signal.begin() + length / 3, signal.begin() + length / 3 + 3000, 0.0f);
    signal[static_cast<size_t>(length / 2)] = std::numeric_limits<float>::quiet_NaN();
    signal[static_cast<size_t>(length / 2 + 700)] = std::numeric_limits<float>::infinity();
    signal[static_cast<size_t>(length / 2 + 1500)] = 1.0e30f;
    return signal;
}

class SharedFirstEffectAnalysis : public ::testing::TestWithParam<ChainCase>
{
protected:
    // Renders the events through a sharing and a non-sharing graph built from the same chain
    // and expects every output sample to have the same bits.
    void expectSameBits(const std::vector<BlockEvent>& events, WorkerPool* pool)
    {
        const auto probe = orv::test::probeEntry();
        const auto chain = GetParam().make(probe);
        const int threads = pool != nullptr ? pool->numWorkers() + 1 : 1;
        shared = RenderGraph::build(specFor(chain, true, threads));
        const auto separate = RenderGraph::build(specFor(chain, false, threads));
        ASSERT_NE(shared->firstEffectAnalysis, nullptr);
        ASSERT_EQ(separate->firstEffectAnalysis, nullptr);
        for (size_t v = 0; v < shared->voices.size(); ++v)
            ASSERT_TRUE(shimmerOf(*shared, v).isAttached()) << "voice " << v;

        int total = 0;
        for (const auto& e : events)
            total += e.length;
        const auto input = testInput(total);

        std::vector<std::vector<float>> a(numChannels, std::vector<float>(maxBlock)), b = a;
        std::vector<float*> pa, pb;
        for (int c = 0; c < numChannels; ++c)
        {
            pa.push_back(a[static_cast<size_t>(c)].data());
            pb.push_back(b[static_cast<size_t>(c)].data());
        }

        int start = 0, blockIndex = 0;
        for (const auto& e : events)
        {
            chain.front()->bypassed = e.bypassFirst;
            if (e.poisonVoice >= 0)
                for (auto* graph : { shared.get(), separate.get() })
                    orv::test::probeOf(*graph, static_cast<size_t>(e.poisonVoice), 1).poisonNextBlock = true;

            const float* in = e.nullInput ? nullptr : input.data() + start;
            BlockControls controls;
            controls.rotation = orv::manifold::ManifoldRotator::matrix({ 0.3f * blockIndex, 0.1f * blockIndex, 0.0f });
            if (pool != nullptr)
            {
                shared->render(in, pa.data(), e.length, controls, *pool);
                separate->render(in, pb.data(), e.length, controls, *pool);
            }
            else
            {
                shared->render(in, pa.data(), e.length, controls);
                separate->render(in, pb.data(), e.length, controls);
            }
            const auto bytes = sizeof(float) * static_cast<size_t>(e.length);
            // Every voice's own signal; with workers the voices are summed in whatever order
            // the threads took them, so only the serial mix can match to the bit.
            for (size_t v = 0; v < shared->voices.size(); ++v)
                ASSERT_EQ(std::memcmp(shared->voices[v]->buffer.data(), separate->voices[v]->buffer.data(), bytes), 0)
                    << "block " << blockIndex << " (" << e.length << " samples) voice " << v;
            for (int c = 0; c < numChannels && pool == nullptr; ++c)
                ASSERT_EQ(std::memcmp(a[static_cast<size_t>(c)].data(), b[static_cast<size_t>(c)].data(), bytes), 0)
                    << "block " << blockIndex << " (" << e.length << " samples) channel " << c;
            start += e.length;
            ++blockIndex;
        }
    }

    std::unique_ptr<RenderGraph> shared;
};

std::vector<BlockEvent> fullBlocks(int count)
{
    return std::vector<BlockEvent>(static_cast<size_t>(count));
}

// Sub-blocks of every length from 1 to the maximum, as a host splitting its buffers gives them.
std::vector<BlockEvent> ragged(int count, uint32_t seed)
{
    std::mt19937 draw(seed);
    std::uniform_int_distribution<int> length(1, maxBlock);
    std::vector<BlockEvent> events(static_cast<size_t>(count));
    for (auto& e : events)
        e.length = length(draw);
    events[3].length = 1;
    events[4].length = maxBlock;
    events[5].length = 256;
    return events;
}
} // namespace

TEST_P(SharedFirstEffectAnalysis, FullBlocksGiveTheSameBits)
{
    expectSameBits(fullBlocks(60), nullptr);
    for (size_t v = 0; v < shared->voices.size(); ++v)
        EXPECT_TRUE(shimmerOf(*shared, v).isAttached()) << "voice " << v << " stopped sharing";
}

TEST_P(SharedFirstEffectAnalysis, RaggedBlocksBypassAndMissingInputGiveTheSameBits)
{
    auto events = ragged(160, 5);
    for (int i = 20; i < 27; ++i)
        events[static_cast<size_t>(i)].bypassFirst = true; // the first effect stops, then resumes
    for (int i = 40; i < 45; ++i)
        events[static_cast<size_t>(i)].nullInput = true;
    expectSameBits(events, nullptr);
    for (size_t v = 0; v < shared->voices.size(); ++v)
        EXPECT_TRUE(shimmerOf(*shared, v).isAttached()) << "voice " << v << " stopped sharing";
}

TEST_P(SharedFirstEffectAnalysis, WorkersReadingTheAnalysisGiveTheSameBits)
{
    WorkerPoolOptions options;
    options.numWorkers = 3;
    options.realtime = false;
    WorkerPool pool(options);
    expectSameBits(ragged(80, 11), &pool);
}

INSTANTIATE_TEST_SUITE_P(Chains, SharedFirstEffectAnalysis, ::testing::ValuesIn(chainCases()),
                         [](const auto& info) { return info.param.name; });

// A voice whose effects are reset after a blown-up block starts again from silence: it can no
// longer read the analysis of everybody else's input and must analyse its own, exactly as
// it would have without sharing; the other voices keep sharing.
class SharedAnalysisAfterVoiceReset : public SharedFirstEffectAnalysis
{
};

TEST_P(SharedAnalysisAfterVoiceReset, ResetVoiceAnalysesItsOwnInputAndTheRestKeepSharing)
{
    auto events = ragged(90, 23);
    events[30].poisonVoice = 4;
    events[61].poisonVoice = 9;
    expectSameBits(events, nullptr);
    for (size_t v = 0; v < shared->voices.size(); ++v)
        EXPECT_EQ(shimmerOf(*shared, v).isAttached(), v != 4 && v != 9) << "voice " << v;
}

INSTANTIATE_TEST_SUITE_P(Chains, SharedAnalysisAfterVoiceReset, ::testing::Values(chainCases().back()),
                         [](const auto& info) { return info.param.name; });

TEST(SharedFirstEffectAnalysisRealtime, NeitherAllocatesNorFreesOnAnyThread)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    WorkerPoolOptions options;
    options.numWorkers = 3;
    options.realtime = false;
    WorkerPool pool(options);
    ASSERT_TRUE(orv::test::gatherEveryThread(pool));
    const auto probe = orv::test::probeEntry();
    const auto graph = RenderGraph::build(specFor(chainCases().front().make(probe), true, pool.numWorkers() + 1));
    ASSERT_NE(graph->firstEffectAnalysis, nullptr);
    const auto input = orv::test::whiteNoise(maxBlock, 3, 0.5f);
    std::vector<std::vector<float>> out(numChannels, std::vector<float>(maxBlock));
    std::vector<float*> pointers;
    for (auto& channel : out)
        pointers.push_back(channel.data());
    graph->render(input.data(), pointers.data(), maxBlock, {}, pool);

    orv::test::AllocationGuard everywhere(orv::test::AllocationGuard::Scope::allThreads);
    for (int block = 1; block < 12; ++block)
        graph->render(input.data(), pointers.data(), block % 2 == 0 ? maxBlock : 300, {}, pool);
    const auto violations = everywhere.violations();
    EXPECT_EQ(violations.allocations, 0);
    EXPECT_EQ(violations.frees, 0);
}

TEST(SharedFirstEffectAnalysisBuild, OnlyTheFirstSlotSharesAndOnlyWhereTheEffectOffersIt)
{
    const auto probe = orv::test::probeEntry();
    const auto shimmerSecond = RenderGraph::build(
        specFor({ makeSlot(catalogueRow("gain"), 1), makeSlot(catalogueRow("shimmer"), 2) }, true, 1));
    EXPECT_EQ(shimmerSecond->firstEffectAnalysis, nullptr);
    for (const auto& voice : shimmerSecond->voices)
        EXPECT_FALSE(dynamic_cast<const effects::ShimmerEffect&>(*voice->processors[1]).engine().isAttached());

    const auto empty = RenderGraph::build(specFor({}, true, 1));
    EXPECT_EQ(empty->firstEffectAnalysis, nullptr);
}
