// When render graphs are built, what they are built from, and what a failed build leaves.
// Builds are counted through a chain slot whose catalogue row counts the effect instances its
// factory makes: one graph makes one per voice plus one to measure the chain's latency.

#include "app_support/JuceTestEnvironment.h"
#include "app_support/ManualClock.h"
#include "app_support/ProcessorHarness.h"

#include "effects/EffectRegistry.h"
#include "engine/AtmosObjects.h"
#include "support/EffectHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <string>

using orv::test::HarnessSetup;
using orv::test::ProcessorHarness;
using orv::test::runMessageLoopFor;
using orv::test::runMessageLoopUntil;
using orv::test::setParameter;

namespace
{
// The "gain" row with a factory that counts what it makes and can be made to fail the way a
// build can: out of memory, or no factory at all.
struct CountingRow
{
    enum class Failure
    {
        none,
        outOfMemory,
        noFactory
    };

    orv::engine::EffectRegistryEntry row;
    std::atomic<int> made { 0 };
    std::atomic<Failure> failure { Failure::none };

    static const orv::engine::EffectRegistryEntry& gainRow() { return *orv::test::catalogueRow("gain"); }

    CountingRow()
    {
        row.descriptor = gainRow().descriptor;
        restoreFactory();
    }

    void restoreFactory()
    {
        row.factory = [this] {
            if (failure.load() == Failure::outOfMemory)
                throw std::bad_alloc();
            made.fetch_add(1);
            return gainRow().factory();
        };
    }

    void fail(Failure how)
    {
        failure.store(how);
        if (how == Failure::noFactory)
            row.factory = nullptr;
        else
            restoreFactory();
    }

    // Appends a slot of this row to the processor's chain, as the editor would add "gain".
    void addTo(OrvAudioProcessor& p)
    {
        const juce::ScopedLock lock(p.chainLock);
        if (auto slot = p.chain.addEffect("gain"))
            slot->entry = &row;
    }
};

class ChangeCounter : public juce::ChangeListener
{
public:
    explicit ChangeCounter(juce::ChangeBroadcaster& b) : broadcaster(b) { broadcaster.addChangeListener(this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener(this); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;

private:
    juce::ChangeBroadcaster& broadcaster;
};

// The processor's own build counter: graphs built since the row was last reset.
class ProcessorRebuild : public ::testing::Test
{
protected:
    // Declared first so that it outlives the processor, whose slots point at it.
    CountingRow counting;
    std::unique_ptr<ProcessorHarness> harness;

    void SetUp() override
    {
        HarnessSetup setup;
        setup.beforePrepare = [this](OrvAudioProcessor& p) { counting.addTo(p); };
        harness = std::make_unique<ProcessorHarness>(setup);
        counting.made.store(0);
    }
    void TearDown() override { harness.reset(); }

    OrvAudioProcessor& processor() { return harness->processor(); }
    int voices() { return static_cast<int>(processor().manifold->splats.size()); }
    int builds()
    {
        const int perGraph = voices() + 1;
        EXPECT_EQ(counting.made.load() % perGraph, 0) << "a partial graph was counted";
        return counting.made.load() / perGraph;
    }
};
} // namespace

TEST(ProcessorRebuildBeforePrepare, RequestsAreConsumedAndPrepareInstallsAtOnce)
{
    auto processor = orv::test::makeProcessor();
    processor->requestGraphRebuild(true);
    EXPECT_FALSE(processor->rebuildPending.load());
    EXPECT_EQ(processor->engine.currentGraph.load(), nullptr);
    EXPECT_EQ(processor->engine.pendingGraph.load(), nullptr);
    EXPECT_EQ(processor->builtMode, -1);

    processor->setPlayConfigDetails(2, 12, 44100.0, 300);
    processor->prepareToPlay(44100.0, 300);
    const auto* graph = processor->engine.currentGraph.load();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(processor->engine.pendingGraph.load(), nullptr);
    EXPECT_EQ(graph->sampleRate, 44100.0);
    EXPECT_EQ(graph->blockSize, 300);
    EXPECT_EQ(graph->numOutputs, 12);
    EXPECT_EQ(graph->voices.size(), processor->manifold->splats.size());
    EXPECT_EQ(processor->builtMode, 0);
    EXPECT_EQ(processor->builtLayout, 0);
    EXPECT_EQ(processor->builtAmbiOrder, 2);
    EXPECT_EQ(processor->builtChannels, 16);
    EXPECT_FALSE(processor->rebuildPending.load());
}

TEST_F(ProcessorRebuild, AnImmediateRequestBuildsBeforeItReturnsAndAnnouncesIt)
{
    ChangeCounter changes(processor());
    processor().requestGraphRebuild(true);
    EXPECT_EQ(builds(), 1);
    EXPECT_FALSE(processor().rebuildPending.load());
    ASSERT_NE(processor().engine.pendingGraph.load(), nullptr) << "published for the audio thread to take";
    EXPECT_TRUE(runMessageLoopUntil([&] { return changes.count >= 1; }, orv::test::hangGuardMs));
}

TEST_F(ProcessorRebuild, TheChainsLatencyIsReportedToTheHost)
{
    {
        const juce::ScopedLock lock(processor().chainLock);
        processor().chain.slots.clear();
        for (const char* id : { "shimmer", "pitchshift", "gain" })
            processor().chain.addEffect(id);
    }
    processor().requestGraphRebuild(true);
    EXPECT_EQ(processor().getLatencySamples(), 2048);

    {
        const juce::ScopedLock lock(processor().chainLock);
        processor().chain.slots.clear();
    }
    processor().requestGraphRebuild(true);
    EXPECT_EQ(processor().getLatencySamples(), 0);
}

TEST_F(ProcessorRebuild, ChangingTheModeRebuildsExactlyOnce)
{
    setParameter(processor(), "mode", 1);
    runMessageLoopFor(400);
    EXPECT_EQ(builds(), 1);
    EXPECT_EQ(processor().builtMode, 1);
    const auto* graph = processor().engine.pendingGraph.load();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->spatializer.renderMode, 1);
    EXPECT_EQ(graph->numOutputs, 12); // third order asks for 16; the bus has 12
    runMessageLoopFor(200);
    EXPECT_EQ(builds(), 1) << "the recorded shape stops the watch";
}

TEST_F(ProcessorRebuild, ChangingTheChannelsAloneRebuildsAtTheNewWidth)
{
    setParameter(processor(), "mode", 2); // Direct: "channels" outputs, at most the bus's 12
    runMessageLoopFor(400);
    ASSERT_EQ(builds(), 1);
    const auto* graph = processor().engine.pendingGraph.load();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->numOutputs, 12);

    setParameter(processor(), "channels", 8);
    runMessageLoopFor(400);
    EXPECT_EQ(builds(), 2) << "a new channel count alone is a new output shape";
    graph = processor().engine.pendingGraph.load();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->numOutputs, 8);
    EXPECT_EQ(processor().builtChannels, 8);
    EXPECT_EQ(*std::max_element(graph->spatializer.hubChannels.begin(), graph->spatializer.hubChannels.end()), 7);
}

// Which hubs feed which channel in the direct and object modes: Dolby Atmos groups the hubs over
// the upper hemisphere always, Direct only when the manifold itself is a dome. The objects the
// manifold view draws and sends over OSC come from the same rule, so a graph grouped otherwise
// plays each hub on another channel than the one it is drawn on.
struct GroupingCase
{
    const char* name;
    int mode;
    uint32_t shape;
    bool groupedAsDome;
};

class ProcessorHubGrouping : public ProcessorRebuild, public ::testing::WithParamInterface<GroupingCase>
{
};

TEST_P(ProcessorHubGrouping, TheGraphGroupsHubsByModeAndShape)
{
    const auto& c = GetParam();
    setParameter(processor(), "mode", static_cast<float>(c.mode));
    orv::manifold::GeneratorConfig config;
    config.shape = c.shape;
    processor().setManifoldConfig(config);
    processor().requestGraphRebuild(true);

    const auto* graph = processor().engine.pendingGraph.load();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->spatializer.renderMode, 2);
    ASSERT_EQ(graph->numOutputs, 12);
    const auto expected = orv::engine::AtmosObjects::groupHubs(*graph->manifold, 12, c.groupedAsDome);
    const auto otherRule = orv::engine::AtmosObjects::groupHubs(*graph->manifold, 12, ! c.groupedAsDome);
    ASSERT_NE(expected, otherRule) << "this manifold cannot tell the two groupings apart";
    EXPECT_EQ(graph->spatializer.hubChannels, expected);
}

INSTANTIATE_TEST_SUITE_P(ProcessorRebuild, ProcessorHubGrouping,
    ::testing::Values(GroupingCase { "DirectOnASphere", 2, 0, false }, GroupingCase { "DirectOnADome", 2, 1, true },
        GroupingCase { "AtmosOnASphere", 3, 0, true }, GroupingCase { "AtmosOnADome", 3, 1, true }),
    [](const ::testing::TestParamInfo<GroupingCase>& info) { return std::string(info.param.name); });

TEST_F(ProcessorRebuild, ABurstOfManifoldChangesBuildsOneGraphForTheLastAfterTheDebounce)
{
    ChangeCounter changes(processor());
    uint32_t lastCall = 0, longestGap = 0;
    for (const int hubs : { 10, 20, 30, 40 })
    {
        orv::manifold::GeneratorConfig config;
        config.hubs = hubs;
        const uint32_t now = juce::Time::getMillisecondCounter();
        if (lastCall != 0)
            longestGap = std::max(longestGap, now - lastCall);
        lastCall = now;
        processor().setManifoldConfig(config);
        runMessageLoopFor(10); // ticks run meanwhile, but no request is old enough
    }
    ASSERT_TRUE(runMessageLoopUntil([&] { return counting.made.load() > 0; }, orv::test::hangGuardMs));
    const uint32_t builtAt = juce::Time::getMillisecondCounter();
    EXPECT_GE(builtAt - lastCall, 80u);
    runMessageLoopFor(200);
    if (longestGap < 80)
        EXPECT_EQ(builds(), 1);
    else
        EXPECT_GE(builds(), 1) << "the machine stalled for " << longestGap << " ms within the burst";
    const auto* graph = processor().engine.pendingGraph.load();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->voices.size(), 40u);
    EXPECT_EQ(graph->numHubs, 40);
    EXPECT_GE(changes.count, 2) << "each manifold change and the rebuild announce themselves";
}

TEST_F(ProcessorRebuild, AnUnchangedManifoldConfigurationChangesNothing)
{
    ChangeCounter changes(processor());
    auto* before = processor().manifold.get();
    auto config = processor().manifoldConfig;
    config.spread += 5.0e-7f;
    processor().setManifoldConfig(config);
    EXPECT_EQ(processor().manifold.get(), before);
    EXPECT_FALSE(processor().rebuildPending.load());
    runMessageLoopFor(150);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(builds(), 0);

    config.spread = 1.5f;
    processor().setManifoldConfig(config);
    EXPECT_EQ(processor().manifoldConfig.spread, 1.0f);
    EXPECT_NE(processor().manifold.get(), before);
    EXPECT_TRUE(processor().rebuildPending.load());
    EXPECT_NE(processor().rebuildRequestedMs.load(), 0u) << "a timed request, not an immediate one";
}

TEST_F(ProcessorRebuild, ABusLayoutChangeLeavesATimedRequest)
{
    const auto before = juce::Time::getMillisecondCounter();
    processor().processorLayoutsChanged();
    const auto after = juce::Time::getMillisecondCounter();
    EXPECT_TRUE(processor().rebuildPending.load());
    EXPECT_GE(processor().rebuildRequestedMs.load(), before);
    EXPECT_LE(processor().rebuildRequestedMs.load(), after);
    EXPECT_EQ(builds(), 0);
    EXPECT_TRUE(runMessageLoopUntil([&] { return builds() == 1; }, orv::test::hangGuardMs));
}

TEST_F(ProcessorRebuild, ThePendingRequestKeepsItsStampWhileTheShapeMoves)
{
    orv::test::ManualClock::drive(processor()); // a stall cannot make the request due
    const uint32_t stamp = orv::test::ManualClock::read() - 10;
    processor().rebuildRequestedMs.store(stamp);
    processor().rebuildPending.store(true);
    setParameter(processor(), "channels", 8);
    processor().timerCallback();
    EXPECT_TRUE(processor().rebuildPending.load());
    EXPECT_EQ(processor().rebuildRequestedMs.load(), stamp);
    EXPECT_EQ(builds(), 0);
}

TEST_F(ProcessorRebuild, AStampTakenAfterTheTicksClockIsNotYetDue)
{
    // A layout change on another thread can stamp a request a moment after the tick read its
    // clock; that request still waits for its debounce rather than counting as ancient.
    orv::test::ManualClock::drive(processor());
    processor().rebuildRequestedMs.store(orv::test::ManualClock::read() + 1000);
    processor().rebuildPending.store(true);
    processor().timerCallback();
    EXPECT_TRUE(processor().rebuildPending.load());
    EXPECT_EQ(builds(), 0);

    // 79 ms old: not yet; 80: due.
    processor().rebuildRequestedMs.store(orv::test::ManualClock::read() - 79);
    processor().timerCallback();
    EXPECT_TRUE(processor().rebuildPending.load());
    EXPECT_EQ(builds(), 0);
    processor().rebuildRequestedMs.store(orv::test::ManualClock::read() - 80);
    processor().timerCallback();
    EXPECT_FALSE(processor().rebuildPending.load());
    EXPECT_EQ(builds(), 1);
}

// A replaced source is freed once the audio thread has shown it no longer reads it, however
// long that takes: the count of its reads was even at the replacement (no read going on), or
// has moved on since (the read going on then has ended).
TEST_F(ProcessorRebuild, TheTimerFreesRetiredGraphsAndSourcesNoReadHolds)
{
    processor().requestGraphRebuild(true);
    harness->processSilence(256); // takes the new graph over and retires the old one
    EXPECT_EQ(processor().engine.retiredFifo.getNumReady(), 1);

    auto retired = [](float marker) {
        auto source = std::make_unique<OrvAudioProcessor::FileSource>();
        source->audio.setSize(1, 2);
        source->sampleRate = marker;
        return source;
    };
    processor().sourceReads.store(41); // a read is going on now
    processor().retiredSources.emplace_back(retired(1), 40); // no read when replaced
    processor().retiredSources.emplace_back(retired(2), 41); // replaced during the current read
    processor().retiredSources.emplace_back(retired(3), 39); // replaced during a read that has ended
    processor().retiredSources.emplace_back(retired(4), 41);

    processor().timerCallback();
    EXPECT_EQ(processor().engine.retiredFifo.getNumReady(), 0);
    ASSERT_EQ(processor().retiredSources.size(), 2u);
    EXPECT_EQ(processor().retiredSources[0].first->sampleRate, 2.0);
    EXPECT_EQ(processor().retiredSources[1].first->sampleRate, 4.0);

    // Held for longer than any fixed delay: still kept, until the read ends.
    juce::Thread::sleep(2100);
    processor().timerCallback();
    EXPECT_EQ(processor().retiredSources.size(), 2u);
    processor().sourceReads.store(42);
    processor().timerCallback();
    EXPECT_TRUE(processor().retiredSources.empty());
}

class ProcessorRebuildFailure : public ProcessorRebuild, public ::testing::WithParamInterface<CountingRow::Failure>
{
};

TEST_P(ProcessorRebuildFailure, AFailedBuildKeepsTheCurrentGraphAndIsTriedAgainLater)
{
    const auto* current = processor().engine.currentGraph.load();
    ASSERT_NE(current, nullptr);
    const auto mask = processor().referenceMask.load();
    setParameter(processor(), "mode", 2); // direct: a different reference mask, had it been built

    counting.fail(GetParam());
    EXPECT_NO_THROW(processor().requestGraphRebuild(true));
    EXPECT_EQ(processor().engine.currentGraph.load(), current);
    EXPECT_EQ(processor().engine.pendingGraph.load(), nullptr);
    EXPECT_EQ(processor().referenceMask.load(), mask);
    EXPECT_EQ(processor().builtMode, 0);
    EXPECT_TRUE(processor().rebuildPending.load()) << "tried again later";
    EXPECT_NE(processor().rebuildRequestedMs.load(), 0u) << "after the debounce, not in a tight loop";

    // Audio goes on with the graph it has.
    const auto out = harness->render(1024, 256, [](int, int64_t i) { return 0.2f * std::sin(0.03f * (float) i); });
    double energy = 0.0;
    for (const auto& channel : out)
        energy += orv::test::rms(channel);
    EXPECT_GT(energy, 1.0e-4);

    // The same at prepare time: the device restarts, the graph it had stays.
    EXPECT_NO_THROW(harness->prepare(44100.0, 256));
    EXPECT_EQ(processor().engine.currentGraph.load(), current);

    counting.fail(CountingRow::Failure::none);
    EXPECT_TRUE(runMessageLoopUntil([&] { return processor().engine.pendingGraph.load() != nullptr; }, orv::test::hangGuardMs));
    EXPECT_EQ(processor().builtMode, 2);
    EXPECT_EQ(processor().engine.pendingGraph.load()->sampleRate, 44100.0);
    EXPECT_EQ(processor().referenceMask.load(), (uint64_t { 1 } << 12) - 1);
}

INSTANTIATE_TEST_SUITE_P(ProcessorRebuild, ProcessorRebuildFailure,
                         ::testing::Values(CountingRow::Failure::outOfMemory, CountingRow::Failure::noFactory),
                         [](const auto& info) {
                             return info.param == CountingRow::Failure::outOfMemory ? std::string("OutOfMemory")
                                                                                    : std::string("NoFactory");
                         });
