/*
 * Checks how RenderGraph::build turns a GraphSpec into a ready graph. It should give one voice per
 * manifold splat and one effect instance per chain slot in every voice, size buffers from the
 * spec, replace bad rate, block, output and thread values, and set up a spatializer for the chosen
 * render mode. ProbeEffect instances from the support header record their calls and timestamps, so
 * the tests can assert the order prepare, seed, set parameters, reset. specWith builds the shared
 * starting spec. Parametrised suites cover ambisonic order clamping and direct-output hub
 * grouping, and the last tests use the real effect catalogue.
 */
#include "RenderGraphTestSupport.h"

#include "engine/AtmosObjects.h"
#include "engine/RenderGraph.h"
#include "engine/SpeakerLayouts.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

using namespace orv::engine;
using orv::test::ProbeEffect;
using orv::test::hubManifold;
using orv::test::makeSlot;
using orv::test::probeEntry;
using orv::test::probeOf;

namespace
{
// Builds the spec most tests start from: the given manifold and chain, render mode 2 and two
// outputs, with every other field left at its GraphSpec default; tests then override single
// fields.
GraphSpec specWith(std::shared_ptr<const orv::manifold::GaussianManifold> manifold,
                   std::vector<std::shared_ptr<EffectSlot>> chain = {})
{
    GraphSpec spec;
    spec.manifold = std::move(manifold);
    spec.chain = std::move(chain);
    spec.renderMode = 2;
    spec.numOutputs = 2;
    return spec;
}
} // namespace

// Pins voiceSeed to fixed results for three slot/voice pairs, so any change to the seed function
// fails here; changing only the voice or only the slot changes the seed.
TEST(RenderGraphSeed, MatchesKnownVectors)
{
    EXPECT_EQ(RenderGraph::voiceSeed(1, 0), 0xBC530124u);
    EXPECT_EQ(RenderGraph::voiceSeed(1, 1), 0xCC155F27u);
    EXPECT_EQ(RenderGraph::voiceSeed(2, 0), 0x2DBD7357u);
}

// Seeds depend only on slot id and voice index: slots with ids 5 and 9 give voiceSeed(5, v) and
// voiceSeed(9, v) in every voice, and a second build of the same spec reproduces them exactly.
TEST(RenderGraphSeed, EveryInstanceGetsTheSeedOfItsSlotAndVoiceInEveryBuild)
{
    const auto entry = probeEntry();
    const auto spec = specWith(hubManifold(16), { makeSlot(entry, 5), makeSlot(entry, 9) });
    const auto first = RenderGraph::build(spec);
    const auto second = RenderGraph::build(spec);
    ASSERT_EQ(first->voices.size(), 16u);
    for (size_t v = 0; v < 16; ++v)
        for (size_t s = 0; s < 2; ++s)
        {
            // Slot index 0 was made with id 5 and index 1 with id 9, so the expected seed uses the
            // id, not the position.
            const uint32_t slotId = s == 0 ? 5u : 9u;
            EXPECT_EQ(probeOf(*first, v, s).seed, RenderGraph::voiceSeed(slotId, static_cast<uint32_t>(v)));
            EXPECT_EQ(probeOf(*second, v, s).seed, probeOf(*first, v, s).seed);
        }
    // Two slots of the same effect draw different random choices.
    EXPECT_NE(probeOf(*first, 3, 0).seed, probeOf(*first, 3, 1).seed);
}

// With 64 splats, three slots and six outputs, every voice already holds three processors, 3 *
// numParameters remembered values, a 300-sample buffer and six current and six target gains when
// build returns.
TEST(RenderGraphBuild, OneVoicePerSplatWithAnInstancePerSlotAndBuffersSizedUpFront)
{
    const auto entry = probeEntry();
    auto spec = specWith(hubManifold(64), { makeSlot(entry, 1), makeSlot(entry, 2), makeSlot(entry, 3) });
    spec.numOutputs = 6;
    spec.maxBlockSize = 300;
    const auto graph = RenderGraph::build(spec);

    ASSERT_EQ(graph->voices.size(), 64u);
    EXPECT_EQ(graph->chain.size(), 3u);
    ASSERT_EQ(graph->ranges.size(), 3u);
    for (size_t v = 0; v < graph->voices.size(); ++v)
    {
        const auto& voice = *graph->voices[v];
        EXPECT_EQ(voice.processors.size(), 3u);
        EXPECT_EQ(voice.lastValues.size(), 3u * ProbeEffect::numParameters);
        EXPECT_EQ(voice.buffer.size(), 300u);
        EXPECT_EQ(voice.gains.size(), 6u);
        EXPECT_EQ(voice.targetGains.size(), 6u);
        // Voice v copies splat v, so voices keep the manifold's splat order.
        EXPECT_EQ(voice.splat.hubIndex, spec.manifold->splats[v].hubIndex);
        EXPECT_EQ(voice.splat.position, spec.manifold->splats[v].position);
        // A new voice starts in its first-block state, unoccluded (gain 1), with a zero low-pass
        // state and a zero meter level.
        EXPECT_TRUE(voice.firstBlock);
        EXPECT_EQ(voice.occlusionGain, 1.0f);
        EXPECT_EQ(voice.lowpassState, 0.0f);
        EXPECT_EQ(voice.level.load(), 0.0f);
    }
    EXPECT_EQ(graph->numHubs, 64);
    // 0.125 for 64 voices equals 1/sqrt(64); the empty-manifold test below gets 1 with no voices.
    EXPECT_FLOAT_EQ(graph->voiceNorm, 0.125f);
    EXPECT_EQ(graph->blockSize, 300);
    EXPECT_EQ(graph->numOutputs, 6);
}

// Each instance is prepared once with the spec's rate and block size, seeded, given every
// parameter once and reset once, and is never processed during build; the timestamps fix that
// order.
TEST(RenderGraphBuild, PreparesSeedsSetsEveryParameterThenResetsEachInstance)
{
    const auto entry = probeEntry();
    auto spec = specWith(hubManifold(4), { makeSlot(entry, 1), makeSlot(entry, 2) });
    spec.sampleRate = 44100.0;
    spec.maxBlockSize = 256;
    const auto graph = RenderGraph::build(spec);

    for (size_t v = 0; v < graph->voices.size(); ++v)
        for (size_t s = 0; s < 2; ++s)
        {
            const auto& probe = probeOf(*graph, v, s);
            EXPECT_EQ(probe.prepareCount, 1);
            EXPECT_EQ(probe.sampleRate, 44100.0);
            EXPECT_EQ(probe.maxBlockSize, 256);
            EXPECT_EQ(probe.setCount, ProbeEffect::numParameters);
            EXPECT_EQ(probe.resetCount, 1);
            EXPECT_EQ(probe.processCount, 0);
            EXPECT_LT(probe.createdAt, probe.preparedAt);
            EXPECT_LT(probe.preparedAt, probe.seededAt);
            EXPECT_LT(probe.seededAt, probe.firstSetAt);
            // Reset comes after the last parameter set, so the instance is reset with its final
            // build-time parameters in place.
            EXPECT_LT(probe.lastSetAt, probe.resetAt);
        }
    // The second slot's instance is prepared and seeded before the voice's parameters are set.
    EXPECT_LT(probeOf(*graph, 0, 1).seededAt, probeOf(*graph, 0, 0).firstSetAt);
}

// Controls hold normalised 0..1 values and build converts them through each parameter's range.
// Control 1 at 0.493 with skew 0.25 maps to 20 + 19980 * 0.493^4 = 20 + 19980 * 0.0591, about
// 1200. Control 2 at 0.3 of the 0..2 range gives 0.6 even though its interval is 1.
TEST(RenderGraphBuild, FirstParametersAreTheControlsInRealUnits)
{
    const auto entry = probeEntry();
    auto slot = makeSlot(entry, 1);
    slot->controls[0]->value = 0.25f;
    slot->controls[1]->value = 0.493f;
    slot->controls[2]->value = 0.3f;
    const auto graph = RenderGraph::build(specWith(hubManifold(2), { slot }));

    const auto& probe = probeOf(*graph, 1, 0);
    EXPECT_NEAR(probe.values[0], 0.5, 1e-6);
    EXPECT_NEAR(probe.values[1], 20.0 + 19980.0 * std::pow(0.493, 1.0 / 0.25), 0.05); // about 1200 Hz
    EXPECT_NEAR(probe.values[2], 0.6, 1e-6); // a choice arrives unrounded
    // The voice's lastValues starts from the same converted value the instance received.
    EXPECT_FLOAT_EQ(graph->voices[1]->lastValues[1], probe.values[1]);
}

// Before any render, each voice's attributes equal computeAttributes for its splat under the
// identity matrix with the hub count, 8 here.
TEST(RenderGraphBuild, AttributesStartUnderTheIdentityRotation)
{
    const auto graph = RenderGraph::build(specWith(hubManifold(8)));
    for (const auto& voice : graph->voices)
    {
        const auto expected = orv::params::computeAttributes(voice->splat, glm::mat3(1.0f), 8);
        EXPECT_EQ(voice->attributes, expected);
    }
}

// Latency adds every slot's reported latency, bypassed or not: 1024 + 512 (bypassed) + 0 + 512 =
// 2048.
TEST(RenderGraphBuild, LatencyIsTheSumOverTheChainIncludingBypassedSlots)
{
    const auto slow = probeEntry(1024);
    const auto medium = probeEntry(512);
    const auto none = probeEntry(0);
    auto bypassed = makeSlot(medium, 2);
    bypassed->bypassed = true;
    const auto graph =
        RenderGraph::build(specWith(hubManifold(4), { makeSlot(slow, 1), bypassed, makeSlot(none, 3), makeSlot(medium, 4) }));
    EXPECT_EQ(graph->latencySamples, 1024 + 512 + 0 + 512);
}

// A null manifold gives no voices, yet latency still comes from the chain's entries, 300 here.
TEST(RenderGraphBuild, LatencyIsKnownEvenWithoutVoices)
{
    const auto slow = probeEntry(300);
    const auto graph = RenderGraph::build(specWith(nullptr, { makeSlot(slow, 1) }));
    EXPECT_TRUE(graph->voices.empty());
    EXPECT_EQ(graph->latencySamples, 300);
}

// Out-of-range values fall back: rate 0 becomes 48000, block size 0 becomes 1, negative outputs
// become 0 and zero threads become one mix buffer.
TEST(RenderGraphBuild, SanitisesRateBlockOutputsAndThreads)
{
    GraphSpec spec = specWith(hubManifold(4));
    spec.sampleRate = 0.0;
    spec.maxBlockSize = 0;
    spec.numOutputs = -3;
    spec.numThreads = 0;
    const auto graph = RenderGraph::build(spec);
    EXPECT_EQ(graph->sampleRate, 48000.0);
    EXPECT_EQ(graph->blockSize, 1);
    EXPECT_EQ(graph->numOutputs, 0);
    ASSERT_EQ(graph->threadBuffers.size(), 1u);
    EXPECT_EQ(graph->threadBuffers[0].getNumChannels(), 1); // one channel even with no outputs
    EXPECT_EQ(graph->threadBuffers[0].getNumSamples(), 1);
    EXPECT_TRUE(graph->voices[0]->gains.empty());

    // Negative, infinite and NaN rates also fall back to 48000.
    for (const double rate : { -44100.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        spec.sampleRate = rate;
        EXPECT_EQ(RenderGraph::build(spec)->sampleRate, 48000.0) << rate;
    }
}

// Each of the numThreads threads gets its own mix buffer of numOutputs channels by maxBlockSize
// samples.
TEST(RenderGraphBuild, OneMixBufferPerThread)
{
    GraphSpec spec = specWith(hubManifold(4));
    spec.numThreads = 4;
    spec.numOutputs = 12;
    spec.maxBlockSize = 128;
    const auto graph = RenderGraph::build(spec);
    ASSERT_EQ(graph->threadBuffers.size(), 4u);
    for (const auto& buffer : graph->threadBuffers)
    {
        EXPECT_EQ(buffer.getNumChannels(), 12);
        EXPECT_EQ(buffer.getNumSamples(), 128);
    }
}

// levelDecay is a per-block factor that, raised to the number of blocks in 0.3 s, reaches 0.1, a
// 20 dB fall. At 48000 Hz with 512-sample blocks that is 28.125 blocks, so the factor is
// 0.1^(1/28.125), about 0.9214.
TEST(RenderGraphBuild, LevelDecayFallsTwentyDecibelsInPointThreeSeconds)
{
    struct Case
    {
        double rate;
        int block;
    };
    for (const Case c : { Case { 48000.0, 512 }, Case { 0.0, 512 }, Case { 44100.0, 64 }, Case { 96000.0, 2048 } })
    {
        GraphSpec spec = specWith(hubManifold(1));
        spec.sampleRate = c.rate;
        spec.maxBlockSize = c.block;
        const auto graph = RenderGraph::build(spec);
        // A requested rate of 0 must behave like the 48000 fallback.
        const double rate = c.rate > 0.0 ? c.rate : 48000.0;
        const double blocksIn300ms = rate * 0.3 / c.block;
        EXPECT_NEAR(std::pow(static_cast<double>(graph->levelDecay), blocksIn300ms), 0.1, 1e-5) << c.rate << " " << c.block;
    }
    // With rate 0 and the default block size the factor must be about 0.9214, the value 48000 Hz
    // with 512-sample blocks gives.
    GraphSpec spec = specWith(hubManifold(1));
    spec.sampleRate = 0.0;
    EXPECT_NEAR(RenderGraph::build(spec)->levelDecay, 0.9214, 5e-5);
}

// Both a null and an empty manifold leave the graph with a non-null manifold, no voices, numHubs 1
// and voiceNorm 1, and render still writes silence.
TEST(RenderGraphBuild, EmptyManifoldGivesNoVoicesAndRendersSilence)
{
    for (const bool none : { true, false })
    {
        GraphSpec spec = specWith(none ? nullptr : std::make_shared<const orv::manifold::GaussianManifold>());
        const auto graph = RenderGraph::build(spec);
        ASSERT_NE(graph->manifold, nullptr);
        EXPECT_TRUE(graph->voices.empty());
        EXPECT_EQ(graph->numHubs, 1);
        EXPECT_EQ(graph->voiceNorm, 1.0f);

        // Outputs are filled with 5 first, so the check proves that render wrote to them rather
        // than leaving them untouched.
        std::vector<float> input(64, 1.0f), left(64, 5.0f), right(64, 5.0f);
        float* outs[] = { left.data(), right.data() };
        graph->render(input.data(), outs, 64, {});
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(left[static_cast<size_t>(i)] + right[static_cast<size_t>(i)], 0.0f);
    }
}

// A registry entry with a null factory makes build throw std::bad_function_call, the error raised
// when an empty std::function is called.
TEST(RenderGraphBuild, SlotWithoutFactoryFailsWithTheEmptyFunctionError)
{
    EffectRegistryEntry broken { ProbeEffect::describe(), nullptr };
    const auto entry = probeEntry();
    const auto spec = specWith(hubManifold(4), { makeSlot(entry, 1), makeSlot(broken, 2) });
    EXPECT_THROW(RenderGraph::build(spec), std::bad_function_call);
}

// The graph holds its own reference to the manifold and shares the slot objects. After the spec
// and the local manifold pointer are dropped, the manifold is still at the same address, and the
// slot's use count is 2: the test's pointer and the graph's chain.
TEST(RenderGraphBuild, SharesTheSlotsAndKeepsTheManifoldAlive)
{
    const auto entry = probeEntry();
    auto slot = makeSlot(entry, 7);
    auto manifold = hubManifold(4);
    auto spec = specWith(manifold, { slot });
    const auto graph = RenderGraph::build(spec);
    // Clearing the spec drops its references, so the only ones left are the graph's and the test's
    // locals.
    spec = {};
    const auto* raw = manifold.get();
    manifold.reset();
    EXPECT_EQ(graph->manifold.get(), raw);
    EXPECT_EQ(graph->chain[0], slot);
    EXPECT_EQ(slot.use_count(), 2);
}

// The catalogue's "robot" effect has no parameters: its range list and each voice's lastValues are
// empty, but each voice still gets a processor. An empty chain gives no processors and zero
// latency.
TEST(RenderGraphBuild, NoParameterEffectsAndEmptyChainsBuild)
{
    EffectChainModel chain;
    ASSERT_TRUE(chain.addEffect("robot", 0));
    auto graph = RenderGraph::build(specWith(hubManifold(4), chain.slots));
    ASSERT_EQ(graph->ranges.size(), 1u);
    EXPECT_TRUE(graph->ranges[0].empty());
    EXPECT_TRUE(graph->voices[0]->lastValues.empty());
    EXPECT_EQ(graph->voices[0]->processors.size(), 1u);

    graph = RenderGraph::build(specWith(hubManifold(4)));
    EXPECT_TRUE(graph->voices[0]->processors.empty());
    EXPECT_EQ(graph->latencySamples, 0);
}

// Ranges copy each descriptor's start, end, interval and skew: the cutoff runs 20..20000,
// continuous, with skew 0.25; the mode is a 0..2 choice in steps of 1 with no skew.
TEST(RenderGraphBuild, RangesFollowTheDescriptors)
{
    const auto entry = probeEntry();
    const auto graph = RenderGraph::build(specWith(hubManifold(2), { makeSlot(entry, 1) }));
    ASSERT_EQ(graph->ranges[0].size(), 3u);
    const auto& cutoff = graph->ranges[0][1];
    EXPECT_EQ(cutoff.start, 20.0f);
    EXPECT_EQ(cutoff.end, 20000.0f);
    EXPECT_EQ(cutoff.interval, 0.0f);
    EXPECT_EQ(cutoff.skew, 0.25f);
    const auto& mode = graph->ranges[0][2];
    EXPECT_EQ(mode.start, 0.0f);
    EXPECT_EQ(mode.end, 2.0f);
    EXPECT_EQ(mode.interval, 1.0f);
    EXPECT_EQ(mode.skew, 1.0f);
}

// ---- spatializer set-up per output mode ----

struct OrderCase
{
    // Order written into the spec; built is the order the spatializer must end up with.
    int requested;
    int built;

    // Prints as "requested -> built" in failure messages.
    friend std::ostream& operator<<(std::ostream& os, const OrderCase& c) { return os << c.requested << " -> " << c.built; }
};

class RenderGraphAmbisonicOrder : public ::testing::TestWithParam<OrderCase>
{
};

// Ambisonic mode (1) clamps the order into 1..3. It keeps no speakers or panning directions, even
// with a stereo layout supplied.
TEST_P(RenderGraphAmbisonicOrder, IsClampedToOneToThree)
{
    GraphSpec spec = specWith(hubManifold(4));
    spec.renderMode = 1;
    spec.numOutputs = 16;
    spec.ambisonicOrder = GetParam().requested;
    spec.speakers = orv::engine::SpeakerLayouts::create(LayoutPreset::stereo, 2);
    const auto graph = RenderGraph::build(spec);
    EXPECT_EQ(graph->spatializer.renderMode, 1);
    EXPECT_EQ(graph->spatializer.numOutputs, 16);
    EXPECT_EQ(graph->spatializer.ambisonicOrder, GetParam().built);
    EXPECT_TRUE(graph->spatializer.speakers.empty());
    EXPECT_TRUE(graph->spatializer.directions.empty());
}

// Names cases by the requested order, writing negatives as "Minus" plus the magnitude, because
// gtest parameter names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Orders, RenderGraphAmbisonicOrder,
                         ::testing::Values(OrderCase { 7, 3 }, OrderCase { 0, 1 }, OrderCase { -2, 1 }, OrderCase { 1, 1 },
                                           OrderCase { 2, 2 }, OrderCase { 3, 3 }),
                         [](const auto& info) {
                             const int r = info.param.requested;
                             return "Requested" + (r < 0 ? "Minus" + std::to_string(-r) : std::to_string(r));
                         });

// Hub count, output count and dome flag for one direct-mode case; name labels it in test names and
// messages.
struct DirectCase
{
    const char* name;
    int hubs;
    int outputs;
    bool dome;

    friend std::ostream& operator<<(std::ostream& os, const DirectCase& c) { return os << c.name; }
};

class RenderGraphDirectGrouping : public ::testing::TestWithParam<DirectCase>
{
};

// Direct mode takes its hub-to-channel map from AtmosObjects::groupHubs and is not 3D, with no
// directions. With at least as many outputs as hubs, each hub keeps its own channel; otherwise
// hubs share channels, all in range and more than one used.
TEST_P(RenderGraphDirectGrouping, UsesTheHubGrouping)
{
    const auto& c = GetParam();
    GraphSpec spec = specWith(hubManifold(c.hubs, c.dome));
    spec.renderMode = 2;
    spec.numOutputs = c.outputs;
    spec.domeObjects = c.dome;
    const auto graph = RenderGraph::build(spec);
    EXPECT_EQ(graph->spatializer.renderMode, 2);
    EXPECT_EQ(graph->spatializer.numOutputs, c.outputs);
    EXPECT_FALSE(graph->spatializer.is3D);
    EXPECT_TRUE(graph->spatializer.directions.empty());
    EXPECT_EQ(graph->spatializer.hubChannels, AtmosObjects::groupHubs(*spec.manifold, c.outputs, c.dome));
    ASSERT_EQ(graph->spatializer.hubChannels.size(), static_cast<size_t>(c.hubs));
    if (c.outputs >= c.hubs)
        for (int h = 0; h < c.hubs; ++h)
            EXPECT_EQ(graph->spatializer.hubChannels[static_cast<size_t>(h)], h);
    else
    {
        // A real grouping: every channel in range and more than one channel used.
        int used = 0;
        // Counts the channels that receive at least one hub.
        for (int ch = 0; ch < c.outputs; ++ch)
            used += std::count(graph->spatializer.hubChannels.begin(), graph->spatializer.hubChannels.end(), ch) > 0;
        EXPECT_GT(used, 1);
        for (const int ch : graph->spatializer.hubChannels)
            EXPECT_TRUE(ch >= 0 && ch < c.outputs);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderGraphDirectGrouping,
                         ::testing::Values(DirectCase { "Sphere64On8", 64, 8, false },
                                           DirectCase { "Sphere64On64", 64, 64, false },
                                           DirectCase { "Dome64On8", 64, 8, true },
                                           DirectCase { "Sphere16On64", 16, 64, false }),
                         [](const auto& info) { return std::string(info.param.name); });

// Speaker mode (0) on a 12-speaker 7.1.4 layout keeps all 12 speakers, is 3D, and builds
// directions and triangles for panning.
TEST(RenderGraphBuild, SpeakerModeConfiguresPanningOnTheLayout)
{
    GraphSpec spec = specWith(hubManifold(8));
    spec.renderMode = 0;
    spec.speakers = SpeakerLayouts::create(LayoutPreset::surround714, 12);
    spec.numOutputs = 12;
    const auto graph = RenderGraph::build(spec);
    EXPECT_EQ(graph->spatializer.renderMode, 0);
    EXPECT_EQ(graph->spatializer.numOutputs, 12);
    EXPECT_EQ(graph->spatializer.speakers.size(), 12u);
    EXPECT_TRUE(graph->spatializer.is3D);
    EXPECT_FALSE(graph->spatializer.directions.empty());
    EXPECT_FALSE(graph->spatializer.triangles.empty());
}

// ---- the real catalogue ----

TEST(RenderGraphBuild, CatalogueChainGivesEveryVoiceItsInstancesAndTheSummedLatency)
{
    // A chain of three catalogue effects: every voice gets three processors and as many remembered
    // values as the three descriptors have parameters in total.
    EffectChainModel chain;
    for (const char* id : { "shimmer", "pitchshift", "gain" })
        ASSERT_TRUE(chain.addEffect(id, 0)) << id;
    GraphSpec spec = specWith(hubManifold(64), chain.slots);
    const auto graph = RenderGraph::build(spec);

    size_t parameters = 0;
    for (const auto& slot : chain.slots)
        parameters += slot->entry->descriptor.parameters.size();
    ASSERT_EQ(graph->voices.size(), 64u);
    for (const auto& voice : graph->voices)
    {
        EXPECT_EQ(voice->processors.size(), 3u);
        EXPECT_EQ(voice->lastValues.size(), parameters);
    }
    // Two spectral effects of 1024 samples each, and a gain that adds none.
    EXPECT_EQ(graph->latencySamples, 2048);
}

// Puts every catalogue entry into one chain on four outputs and renders 2048 noise samples in
// 512-sample blocks under a fixed rotation; every output sample must be finite.
TEST(RenderGraphBuild, WholeCatalogueRendersFiniteOutput)
{
    std::vector<std::shared_ptr<EffectSlot>> slots;
    for (const auto& entry : EffectRegistry::all())
        slots.push_back(makeSlot(entry, static_cast<int32_t>(slots.size()) + 1));
    GraphSpec spec = specWith(hubManifold(4), slots);
    spec.numOutputs = 4;
    const auto graph = RenderGraph::build(spec);
    const auto input = orv::test::whiteNoise(2048, 4, 0.5f);
    BlockControls controls;
    controls.rotation = orv::manifold::ManifoldRotator::matrix({ 0.3f, 0.2f, 0.1f });
    const auto out = orv::test::renderSignal(*graph, input, 512, controls);
    for (const auto& channel : out)
        EXPECT_TRUE(orv::test::allFinite(channel));
}
