// The engine host's hand-over of render graphs, measured on the output: graphs with known
// constant outputs make every fade weight readable sample by sample, and an effect that counts
// its live instances tells which graphs have been deleted.

#include "RenderGraphTestSupport.h"

#include "engine/SplatEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace orv::engine;

namespace
{
constexpr int graphBlock = 512;
constexpr float garbage = 123.0f; // what the caller's channels hold before a block
constexpr double pi = 3.14159265358979323846;

// Multiplies by its "gain" parameter and keeps a count of the live instances of its graph, so
// a test sees when a graph has been deleted. Records whether denormals were off while it ran.
class ScaleEffect : public EffectProcessor
{
public:
    explicit ScaleEffect(std::shared_ptr<std::atomic<int>> liveCount) : alive(std::move(liveCount)) { alive->fetch_add(1); }
    ~ScaleEffect() override { alive->fetch_sub(1); }

    static EffectDescriptor describe()
    {
        EffectDescriptor d;
        d.id = "scale";
        d.name = "Scale";
        d.category = "Test";
        d.description = "Multiplies by its gain.";
        d.parameters = { { "gain", "Gain", 0.0f, 4.0f, 1.0f, 1.0f, "", {}, {} } };
        return d;
    }

    void prepare(double, int) override {}
    void reset() override {}
    void setParameter(int index, float value) override
    {
        if (index == 0)
            gain = value;
    }
    void process(float* samples, int numSamples) override
    {
        ++processCount;
        if (! juce::FloatVectorOperations::areDenormalsDisabled())
            denormalsSeen = true;
        for (int i = 0; i < numSamples; ++i)
            samples[i] *= gain;
    }

    std::shared_ptr<std::atomic<int>> alive;
    float gain = 1.0f;
    int processCount = 0;
    bool denormalsSeen = false;
};

// A built graph and what the test keeps of it after handing it over.
struct TestGraph
{
    std::unique_ptr<RenderGraph> graph;
    RenderGraph* raw = nullptr;
    std::shared_ptr<std::atomic<int>> alive;
    int voices = 0;
    double level = 0.0; // every output channel's value for a constant input of 1

    bool deleted() const { return alive->load() == 0; }
    int processCount() const { return dynamic_cast<ScaleEffect&>(*raw->voices[0]->processors[0]).processCount; }
};

class SplatEngineHandOver : public ::testing::Test
{
protected:
    SplatEngineHandOver()
    {
        WorkerPoolOptions options;
        options.numWorkers = 2; // parallel rendering on any machine
        options.realtime = false;
        engine = std::make_unique<SplatEngine>(options);
        input.assign(static_cast<size_t>(graphBlock), 1.0f);
        controls.occlusion = 0.0f; // no occlusion filter: a constant stays constant
    }

    // Direct output, one splat per channel on its own hub, chain = one ScaleEffect: every
    // channel carries gain / sqrt(outputs) for a constant input of 1.
    TestGraph makeGraph(int outputs, double gain, int blockSize = graphBlock)
    {
        TestGraph t;
        t.alive = std::make_shared<std::atomic<int>>(0);
        auto alive = t.alive;
        entries.push_back({ ScaleEffect::describe(), [alive] { return std::unique_ptr<EffectProcessor>(new ScaleEffect(alive)); } });
        auto slot = orv::test::makeSlot(entries.back(), static_cast<int32_t>(entries.size()));
        slot->controls[0]->value = static_cast<float>(gain / 4.0); // 0..4, linear: exact for these gains

        std::vector<orv::test::SplatPlacement> placements(static_cast<size_t>(outputs));
        for (int i = 0; i < outputs; ++i)
        {
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(outputs);
            placements[static_cast<size_t>(i)].position = { std::sin(a), 0.0f, -std::cos(a) };
            placements[static_cast<size_t>(i)].normal = placements[static_cast<size_t>(i)].position;
        }

        GraphSpec spec;
        spec.manifold = orv::test::placedManifold(placements);
        spec.chain = { slot };
        spec.renderMode = 2;
        spec.numOutputs = outputs;
        spec.maxBlockSize = blockSize;
        spec.numThreads = engine->pool.numWorkers() + 1;
        t.graph = RenderGraph::build(spec);
        t.raw = t.graph.get();
        t.voices = outputs;
        t.level = gain / std::sqrt(static_cast<double>(outputs));
        EXPECT_EQ(t.alive->load(), outputs);
        return t;
    }

    // One block through the engine into `numChannels` channels that held garbage before.
    std::vector<std::vector<float>> render(int numChannels, int n)
    {
        std::vector<std::vector<float>> out(static_cast<size_t>(numChannels) + 1,
                                            std::vector<float>(static_cast<size_t>(n), garbage));
        std::vector<float*> pointers;
        for (auto& channel : out)
            pointers.push_back(channel.data());
        engine->renderBlock(input.data(), pointers.data(), numChannels, n, controls);
        // The extra channel past numChannels must be left alone.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(out.back()[static_cast<size_t>(i)], garbage) << "renderBlock wrote past its channels";
        out.pop_back();
        return out;
    }

    // The current graph at `level`, with fading done: installed and one block rendered.
    void installAndSettle(TestGraph& t, int numChannels)
    {
        engine->installNow(std::move(t.graph));
        render(numChannels, graphBlock);
    }

    static void expectFlat(const std::vector<float>& channel, double level, const std::string& what)
    {
        for (size_t i = 0; i < channel.size(); ++i)
            ASSERT_NEAR(channel[i], level, 1e-6) << what << ", sample " << i;
    }

    static double raisedCosine(int i, int n) { return 0.5 - 0.5 * std::cos(pi * (i + 0.5) / n); }

    static void expectCrossFade(const std::vector<float>& channel, double from, double to, const std::string& what)
    {
        const int n = static_cast<int>(channel.size());
        for (int i = 0; i < n; ++i)
        {
            // The weight as the output shows it: 0 at the old level, 1 at the new.
            const double weight = (channel[static_cast<size_t>(i)] - from) / (to - from);
            ASSERT_NEAR(weight, raisedCosine(i, n), 2e-6) << what << ", sample " << i << " of " << n;
        }
    }

    std::deque<EffectRegistryEntry> entries; // outlive every graph, so declared before the engine
    std::unique_ptr<SplatEngine> engine;
    std::vector<float> input;
    BlockControls controls;
};
} // namespace

TEST_F(SplatEngineHandOver, WithoutAnyGraphTheUsableChannelsAreSilent)
{
    for (const int n : { 1, 64, graphBlock })
    {
        const auto out = render(4, n);
        for (const auto& channel : out)
            expectFlat(channel, 0.0, "no graph");
    }
    EXPECT_EQ(engine->currentGraph.load(), nullptr);
}

class SplatEngineFadeIn : public SplatEngineHandOver, public ::testing::WithParamInterface<int>
{
};

// The first block after an immediate install rises linearly, (i + 0.5)/n; later blocks are
// not faded. A second installNow fades in again and deletes what it replaces.
TEST_P(SplatEngineFadeIn, FirstBlockAfterInstallNowRisesLinearly)
{
    const int n = GetParam();
    engine->prepareFadeBuffer(4, graphBlock);
    auto first = makeGraph(4, 2.0);
    engine->installNow(std::move(first.graph));
    EXPECT_EQ(engine->currentGraph.load(), first.raw);
    EXPECT_TRUE(engine->fadeIn);

    auto out = render(4, n);
    for (size_t c = 0; c < out.size(); ++c)
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(out[c][static_cast<size_t>(i)], first.level * (i + 0.5) / n, 1e-6)
                << "channel " << c << ", sample " << i;
    EXPECT_FALSE(engine->fadeIn);

    out = render(4, n);
    for (size_t c = 0; c < out.size(); ++c)
        expectFlat(out[c], first.level, "block after the fade-in");

    // A pending graph and the current one are both replaced and deleted by installNow; the
    // new one fades in rather than cross-fading.
    auto pending = makeGraph(4, 3.0);
    engine->publish(std::move(pending.graph));
    auto second = makeGraph(4, 1.0);
    engine->installNow(std::move(second.graph));
    EXPECT_TRUE(first.deleted());
    EXPECT_TRUE(pending.deleted());
    EXPECT_EQ(engine->pendingGraph.load(), nullptr);
    out = render(4, n);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[0][static_cast<size_t>(i)], second.level * (i + 0.5) / n, 1e-6) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(SubBlocks, SplatEngineFadeIn, ::testing::Values(1, 2, 37, graphBlock),
                         [](const auto& info) { return "n" + std::to_string(info.param); });

class SplatEngineCrossFade : public SplatEngineHandOver, public ::testing::WithParamInterface<int>
{
};

// The weight measured on the output of two constant graphs follows 0.5 - 0.5 cos(pi (i + 0.5)/n);
// for a one-sample hand-over that is 0.5. The old graph is retired, not deleted, by the block.
TEST_P(SplatEngineCrossFade, WeightFollowsARaisedCosineOverTheSubBlock)
{
    const int n = GetParam();
    engine->prepareFadeBuffer(4, graphBlock);
    auto oldGraph = makeGraph(4, 1.0);
    installAndSettle(oldGraph, 4);
    auto newGraph = makeGraph(4, 3.0);
    engine->publish(std::move(newGraph.graph));

    const auto out = render(4, n);
    for (size_t c = 0; c < out.size(); ++c)
        expectCrossFade(out[c], oldGraph.level, newGraph.level, "channel " + std::to_string(c));
    if (n == 1)
    {
        EXPECT_NEAR(out[0][0], 0.5 * (oldGraph.level + newGraph.level), 1e-6);
    }

    EXPECT_EQ(engine->currentGraph.load(), newGraph.raw);
    EXPECT_EQ(engine->pendingGraph.load(), nullptr);
    EXPECT_FALSE(oldGraph.deleted()) << "the audio thread must not free a graph";
    EXPECT_EQ(engine->retiredFifo.getNumReady(), 1);

    const auto after = render(4, n);
    expectFlat(after[0], newGraph.level, "block after the cross-fade");

    engine->collectGarbage();
    EXPECT_TRUE(oldGraph.deleted());
    EXPECT_FALSE(newGraph.deleted());
    EXPECT_EQ(engine->retiredFifo.getNumReady(), 0);
}

INSTANTIATE_TEST_SUITE_P(SubBlocks, SplatEngineCrossFade, ::testing::Values(1, 2, 3, 100, 511, graphBlock),
                         [](const auto& info) { return "n" + std::to_string(info.param); });

TEST_F(SplatEngineHandOver, SecondPublishDeletesTheFirstAndOnlyTheSecondIsTaken)
{
    engine->prepareFadeBuffer(2, graphBlock);
    auto current = makeGraph(2, 1.0);
    installAndSettle(current, 2);

    auto skipped = makeGraph(2, 2.0);
    auto taken = makeGraph(2, 3.0);
    engine->publish(std::move(skipped.graph));
    EXPECT_FALSE(skipped.deleted());
    engine->publish(std::move(taken.graph));
    EXPECT_TRUE(skipped.deleted()) << "a graph replaced in the pending slot is deleted at once";
    EXPECT_FALSE(taken.deleted());

    const auto out = render(2, graphBlock);
    expectCrossFade(out[0], current.level, taken.level, "cross-fade to the second graph");
    EXPECT_EQ(engine->currentGraph.load(), taken.raw);
    engine->collectGarbage();
    EXPECT_TRUE(current.deleted());
    EXPECT_FALSE(taken.deleted());
}

// 63 hand-overs fill the queue; the 64th waits in the pending slot while the current graph
// keeps playing unchanged, and goes through at the first block after a garbage collection.
TEST_F(SplatEngineHandOver, FullRetireQueueKeepsTheGraphPendingUntilGarbageIsCollected)
{
    engine->prepareFadeBuffer(2, graphBlock);
    std::vector<TestGraph> graphs;
    graphs.reserve(SplatEngine::retireQueueSize + 1);
    for (int k = 0; k <= SplatEngine::retireQueueSize; ++k)
        graphs.push_back(makeGraph(2, k % 2 == 0 ? 1.0 : 2.0));

    installAndSettle(graphs[0], 2);
    const int usable = SplatEngine::retireQueueSize - 1;
    for (int k = 1; k <= usable; ++k)
    {
        engine->publish(std::move(graphs[static_cast<size_t>(k)].graph));
        render(2, 64);
        ASSERT_EQ(engine->currentGraph.load(), graphs[static_cast<size_t>(k)].raw) << "hand-over " << k;
    }
    EXPECT_EQ(engine->retiredFifo.getNumReady(), usable);
    EXPECT_EQ(engine->retiredFifo.getFreeSpace(), 0);

    auto& waiting = graphs.back();
    auto& playing = graphs[static_cast<size_t>(usable)];
    engine->publish(std::move(waiting.graph));
    for (int block = 0; block < 3; ++block)
    {
        const auto out = render(2, 64);
        expectFlat(out[0], playing.level, "current graph while the queue is full");
        EXPECT_EQ(engine->currentGraph.load(), playing.raw);
        EXPECT_EQ(engine->pendingGraph.load(), waiting.raw);
    }

    engine->collectGarbage();
    for (int k = 0; k < usable; ++k)
        EXPECT_TRUE(graphs[static_cast<size_t>(k)].deleted()) << "retired graph " << k;
    EXPECT_FALSE(playing.deleted());
    EXPECT_FALSE(waiting.deleted());

    const auto out = render(2, 64);
    expectCrossFade(out[0], playing.level, waiting.level, "hand-over after the collection");
    EXPECT_EQ(engine->currentGraph.load(), waiting.raw);
    EXPECT_EQ(engine->pendingGraph.load(), nullptr);
}

// A graph wider than the block: silence, but the graph still becomes current and the old one
// is retired. Whether it fades in once it can sound depends on the fade-in flag alone.
TEST_F(SplatEngineHandOver, GraphWiderThanTheBlockIsSilentButBecomesCurrent)
{
    engine->prepareFadeBuffer(4, graphBlock);
    auto narrow = makeGraph(2, 1.0);
    installAndSettle(narrow, 2);

    auto wide = makeGraph(4, 2.0);
    engine->publish(std::move(wide.graph));
    auto out = render(2, graphBlock);
    for (const auto& channel : out)
        expectFlat(channel, 0.0, "wide graph into two channels");
    EXPECT_EQ(engine->currentGraph.load(), wide.raw);
    EXPECT_EQ(engine->pendingGraph.load(), nullptr);
    engine->collectGarbage();
    EXPECT_TRUE(narrow.deleted());
    EXPECT_EQ(wide.processCount(), 0) << "a graph that cannot sound is not rendered";

    out = render(2, graphBlock); // still too few channels
    expectFlat(out[0], 0.0, "still too few channels");
    EXPECT_EQ(wide.processCount(), 0);

    // Channels arrive: the flag was cleared by the settled block, so the graph starts unfaded.
    out = render(4, graphBlock);
    for (const auto& channel : out)
        expectFlat(channel, wide.level, "first block with enough channels");

    // The current graph too wide for the block silences a hand-over as well.
    auto next = makeGraph(2, 3.0);
    engine->publish(std::move(next.graph));
    out = render(2, graphBlock);
    for (const auto& channel : out)
        expectFlat(channel, 0.0, "old graph wider than the block");
    EXPECT_EQ(engine->currentGraph.load(), next.raw);
    engine->collectGarbage();
    EXPECT_TRUE(wide.deleted());
}

TEST_F(SplatEngineHandOver, InstalledGraphWiderThanTheBlockKeepsItsFadeInForLater)
{
    auto wide = makeGraph(4, 2.0);
    engine->installNow(std::move(wide.graph));
    auto out = render(3, graphBlock);
    for (const auto& channel : out)
        expectFlat(channel, 0.0, "installed graph into three channels");
    EXPECT_TRUE(engine->fadeIn);

    out = render(4, graphBlock);
    for (int i = 0; i < graphBlock; ++i)
        ASSERT_NEAR(out[3][static_cast<size_t>(i)], wide.level * (i + 0.5) / graphBlock, 1e-6) << "sample " << i;
}

// Extra channels of a wider new graph start at full level; the old graph's extra channels are
// dropped at once when the new one is narrower; channels beyond the graph stay silent.
TEST_F(SplatEngineHandOver, ChannelCountChangesKeepNewChannelsAndDropOldOnes)
{
    engine->prepareFadeBuffer(6, graphBlock);
    auto two = makeGraph(2, 1.0);
    installAndSettle(two, 6);

    auto four = makeGraph(4, 3.0);
    engine->publish(std::move(four.graph));
    auto out = render(6, graphBlock);
    expectCrossFade(out[0], two.level, four.level, "shared channel 0");
    expectCrossFade(out[1], two.level, four.level, "shared channel 1");
    expectFlat(out[2], four.level, "new channel 2");
    expectFlat(out[3], four.level, "new channel 3");
    expectFlat(out[4], 0.0, "channel 4 beyond both graphs");
    expectFlat(out[5], 0.0, "channel 5 beyond both graphs");

    auto one = makeGraph(1, 2.0);
    engine->publish(std::move(one.graph));
    out = render(6, graphBlock);
    expectCrossFade(out[0], four.level, one.level, "shared channel 0");
    for (size_t c = 1; c < out.size(); ++c)
        expectFlat(out[c], 0.0, "old channel " + std::to_string(c) + " dropped");
}

// A fade buffer too small for the old graph, too short for the sub-block, or never sized: the
// new graph fades in linearly and the old one is not rendered for that block.
struct FadeBufferCase
{
    const char* name;
    int channels; // -1: never sized
    int samples;
    int n;
};

void PrintTo(const FadeBufferCase& c, std::ostream* out) { *out << c.name; }

class SplatEngineSmallFadeBuffer : public SplatEngineHandOver, public ::testing::WithParamInterface<FadeBufferCase>
{
};

TEST_P(SplatEngineSmallFadeBuffer, NewGraphFadesInInsteadOfCrossFading)
{
    const auto& c = GetParam();
    if (c.channels >= 0)
        engine->prepareFadeBuffer(c.channels, c.samples);
    auto oldGraph = makeGraph(3, 1.0);
    installAndSettle(oldGraph, 3);
    const int oldBlocks = oldGraph.processCount();

    auto newGraph = makeGraph(3, 2.0);
    engine->publish(std::move(newGraph.graph));
    const auto out = render(3, c.n);
    for (int i = 0; i < c.n; ++i)
        ASSERT_NEAR(out[1][static_cast<size_t>(i)], newGraph.level * (i + 0.5) / c.n, 1e-6) << "sample " << i;
    EXPECT_EQ(oldGraph.processCount(), oldBlocks);
    EXPECT_EQ(engine->currentGraph.load(), newGraph.raw);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SplatEngineSmallFadeBuffer,
                         ::testing::Values(FadeBufferCase { "NeverSized", -1, 0, 256 },
                                           FadeBufferCase { "FewerChannelsThanTheOldGraph", 2, graphBlock, 256 },
                                           FadeBufferCase { "ShorterThanTheSubBlock", 3, 128, 129 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplatEngineHandOver, FadeBufferIsSizedForTheOutputsAndTheBlock)
{
    engine->prepareFadeBuffer(0, 256);
    EXPECT_EQ(engine->fadeBuffer.getNumChannels(), 1);
    EXPECT_EQ(engine->fadeBuffer.getNumSamples(), 256);
    engine->prepareFadeBuffer(16, 480);
    EXPECT_EQ(engine->fadeBuffer.getNumChannels(), 16);
    EXPECT_EQ(engine->fadeBuffer.getNumSamples(), 480);
}

// Renders the graph on the audio thread and the workers with denormals flushed.
TEST_F(SplatEngineHandOver, EffectsRunWithDenormalsDisabled)
{
    auto t = makeGraph(8, 1.0);
    engine->installNow(std::move(t.graph));
    render(8, graphBlock);
    for (const auto& voice : t.raw->voices)
        EXPECT_FALSE(dynamic_cast<ScaleEffect&>(*voice->processors[0]).denormalsSeen);
}

// A sub-block longer than the graph's own block (never sent by the processor) leaves no
// stale samples behind: the graph's block is rendered, the rest is silent.
TEST_F(SplatEngineHandOver, SubBlockLongerThanTheGraphsBlockIsSilentPastIt)
{
    engine->prepareFadeBuffer(2, 128);
    auto shortBlocks = makeGraph(2, 1.0, 64);
    installAndSettle(shortBlocks, 2);
    auto out = render(2, 128);
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR(out[0][static_cast<size_t>(i)], i < 64 ? shortBlocks.level : 0.0, 1e-6) << "sample " << i;

    auto next = makeGraph(2, 2.0, 64);
    engine->publish(std::move(next.graph));
    out = render(2, 128);
    for (int i = 64; i < 128; ++i)
        ASSERT_EQ(out[1][static_cast<size_t>(i)], 0.0f) << "sample " << i;
}

TEST_F(SplatEngineHandOver, DestructionDeletesCurrentPendingAndRetiredGraphs)
{
    engine->prepareFadeBuffer(2, graphBlock);
    auto first = makeGraph(2, 1.0);
    installAndSettle(first, 2);
    auto second = makeGraph(2, 2.0);
    engine->publish(std::move(second.graph));
    render(2, graphBlock); // first retired, second current
    auto third = makeGraph(2, 3.0);
    engine->publish(std::move(third.graph));

    EXPECT_FALSE(first.deleted());
    engine.reset();
    EXPECT_TRUE(first.deleted());
    EXPECT_TRUE(second.deleted());
    EXPECT_TRUE(third.deleted());
}
