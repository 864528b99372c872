// The processor object itself: what a freshly built one holds, its fixed answers to the host,
// and that construction and destruction leave no worker thread, graph, slot or manifold behind.

#include "app_support/JuceTestEnvironment.h"
#include "plugin/OrvAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace
{

using orv::engine::EffectChainModel;

struct ThreadCounts
{
    int all = 0;
    int workers = 0; // threads named like the engine's workers
};

ThreadCounts countThreads()
{
    ThreadCounts counts;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        ++counts.all;
        if (name.rfind("ORV worker ", 0) == 0)
            ++counts.workers;
    }
    return counts;
}

// A thread names itself only once it runs, and a stopped one may linger for a moment in the
// process's task list after its owner has returned, so counts are polled until they settle.
template <typename Predicate>
bool eventually(Predicate&& predicate, int timeoutMs = orv::test::hangGuardMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > end)
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int expectedWorkers()
{
    return orv::engine::WorkerPool::workerCountForCores(juce::SystemStats::getNumPhysicalCpus());
}

void expectSameChain(const EffectChainModel& actual, const EffectChainModel& expected)
{
    EXPECT_EQ(actual.nextId, expected.nextId);
    ASSERT_EQ(actual.slots.size(), expected.slots.size());
    for (size_t s = 0; s < actual.slots.size(); ++s)
    {
        const auto& a = *actual.slots[s];
        const auto& e = *expected.slots[s];
        EXPECT_EQ(a.entry, e.entry);
        EXPECT_EQ(a.slotId, e.slotId);
        EXPECT_EQ(a.bypassed.load(), e.bypassed.load());
        ASSERT_EQ(a.controls.size(), e.controls.size());
        for (size_t c = 0; c < a.controls.size(); ++c)
        {
            EXPECT_EQ(a.controls[c]->value.load(), e.controls[c]->value.load());
            EXPECT_EQ(a.controls[c]->attribute.load(), e.controls[c]->attribute.load());
            EXPECT_EQ(a.controls[c]->invert.load(), e.controls[c]->invert.load());
            EXPECT_EQ(a.controls[c]->low.load(), e.controls[c]->low.load());
            EXPECT_EQ(a.controls[c]->high.load(), e.controls[c]->high.load());
        }
    }
}

TEST(ProcessorLifetimeTest, AFreshProcessorHoldsItsInitialState)
{
    OrvAudioProcessor processor;

    // Parameters at their defaults (their definitions are checked in the parameters suite).
    ASSERT_EQ(processor.getParameters().size(), 15);
    for (auto* parameter : processor.getParameters())
        EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue()) << parameter->getName(64);

    // The chain is the first preset, numbered from 1.
    {
        EffectChainModel firstPreset;
        OrvAudioProcessor::getPresets().front().build(firstPreset);
        const juce::ScopedLock lock(processor.chainLock);
        ASSERT_EQ(processor.chain.slots.size(), 2u);
        EXPECT_EQ(processor.chain.slots[0]->entry->descriptor.id, "shimmer");
        EXPECT_EQ(processor.chain.slots[1]->entry->descriptor.id, "tilt");
        expectSameChain(processor.chain, firstPreset);
    }

    // Manifold: sphere, 64 hubs of one splat, spread 0.2, seed 1, and generated from that.
    {
        const juce::ScopedLock lock(processor.chainLock);
        const auto& config = processor.manifoldConfig;
        EXPECT_EQ(config.shape, 0u);
        EXPECT_EQ(config.hubs, 64);
        EXPECT_EQ(config.pointsPerHub, 1);
        EXPECT_EQ(config.spread, 0.2f);
        EXPECT_EQ(config.seed, 1u);

        ASSERT_NE(processor.manifold, nullptr);
        const auto reference = orv::manifold::ManifoldGenerator::generate(orv::manifold::GeneratorConfig {});
        ASSERT_EQ(processor.manifold->splats.size(), 64u);
        ASSERT_EQ(processor.manifold->hubCentres.size(), 64u);
        for (size_t i = 0; i < reference.splats.size(); ++i)
            EXPECT_EQ(processor.manifold->splats[i].position, reference.splats[i].position) << "splat " << i;
    }

    // Engine: workers running, no graph of any kind yet.
    EXPECT_EQ(processor.engine.pool.numWorkers(), expectedWorkers());
    EXPECT_EQ(processor.engine.currentGraph.load(), nullptr);
    EXPECT_EQ(processor.engine.pendingGraph.load(), nullptr);
    EXPECT_EQ(processor.engine.retiredFifo.getNumReady(), 0);
    EXPECT_TRUE(processor.engine.fadeIn);

    // Not prepared, nothing requested, nothing built.
    EXPECT_EQ(processor.sampleRate, 0.0);
    EXPECT_EQ(processor.maxBlock, 0);
    EXPECT_FALSE(processor.prepared);
    EXPECT_FALSE(processor.rebuildPending.load());
    EXPECT_EQ(processor.rebuildRequestedMs.load(), 0u);
    EXPECT_EQ(processor.builtMode, -1);
    EXPECT_EQ(processor.builtLayout, -1);
    EXPECT_EQ(processor.builtAmbiOrder, -1);
    EXPECT_EQ(processor.builtChannels, -1);
    EXPECT_EQ(processor.getLatencySamples(), 0);

    // OSC: default settings, sending off, never connected.
    const auto& osc = processor.oscSender;
    EXPECT_FALSE(osc.settings.enabled);
    EXPECT_EQ(osc.settings.host, "127.0.0.1");
    EXPECT_EQ(osc.settings.port, 9000);
    EXPECT_EQ(osc.settings.format, 0);
    EXPECT_EQ(osc.settings.firstObject, 1);
    EXPECT_EQ(osc.settings.firstTrack, 1);
    EXPECT_EQ(osc.settings.fxIndex, 1);
    EXPECT_EQ(osc.settings.xParam, 1);
    EXPECT_EQ(osc.settings.yParam, 2);
    EXPECT_EQ(osc.settings.zParam, 3);
    EXPECT_FALSE(osc.connected);
    EXPECT_EQ(osc.sentCount, 0);

    // Audio-path state.
    EXPECT_TRUE(processor.monoBuffer.empty());
    EXPECT_TRUE(processor.rampBuffer.empty());
    EXPECT_EQ(processor.yawSpinDeg, 0.0);
    EXPECT_EQ(processor.pitchSpinDeg, 0.0);
    EXPECT_FALSE(processor.recentreRequested.load());
    EXPECT_EQ(processor.inputGainSmoother.getCurrentValue(), 0.0f);
    EXPECT_EQ(processor.outputGainSmoother.getCurrentValue(), 0.0f);
    EXPECT_EQ(processor.referenceSmoother.getCurrentValue(), 0.0f);
    EXPECT_EQ(processor.referenceMask.load(), 0u);
    EXPECT_EQ(processor.currentRotation.yaw.load(), 0.0f);
    EXPECT_EQ(processor.currentRotation.pitch.load(), 0.0f);
    EXPECT_EQ(processor.currentRotation.roll.load(), 0.0f);
    EXPECT_EQ(processor.rotationStampMs.load(), 0u);
    for (const auto& meter : processor.outputMeters)
        EXPECT_EQ(meter.load(), 0.0f);
    EXPECT_EQ(processor.inputMeter.load(), 0.0f);
    EXPECT_EQ(processor.loadMeasurer.getLoadAsProportion(), 0.0);
    EXPECT_EQ(processor.pinkState[0], 0.0f);
    EXPECT_EQ(processor.pinkState[1], 0.0f);
    EXPECT_EQ(processor.pinkState[2], 0.0f);

    // Source files: the four readable formats in order, WAV the default; nothing loaded.
    ASSERT_EQ(processor.formatManager.getNumKnownFormats(), 4);
    EXPECT_EQ(processor.formatManager.getKnownFormat(0)->getFormatName(), "WAV file");
    EXPECT_EQ(processor.formatManager.getKnownFormat(1)->getFormatName(), "AIFF file");
    EXPECT_EQ(processor.formatManager.getKnownFormat(2)->getFormatName(), "FLAC file");
    EXPECT_EQ(processor.formatManager.getKnownFormat(3)->getFormatName(), "Ogg-Vorbis file");
    EXPECT_EQ(processor.formatManager.getDefaultFormat(), processor.formatManager.getKnownFormat(0));
    EXPECT_EQ(processor.fileSource, nullptr);
    EXPECT_TRUE(processor.retiredSources.empty());
    EXPECT_EQ(processor.activeSource.load(), nullptr);
    EXPECT_EQ(processor.filePosition, 0.0);
    EXPECT_EQ(processor.sourceFile, juce::File());

    // The processor's 33 ms tick runs. Timer is a private base; a C-style cast may name it.
    const auto& timer = (const juce::Timer&) processor;
    EXPECT_TRUE(timer.isTimerRunning());
    EXPECT_EQ(timer.getTimerInterval(), 33);
}

TEST(ProcessorLifetimeTest, NoiseSequencesDifferBetweenProcessors)
{
    OrvAudioProcessor first, second;
    bool differs = false;
    for (int i = 0; i < 8 && ! differs; ++i)
        differs = first.noiseRandom.nextInt() != second.noiseRandom.nextInt();
    EXPECT_TRUE(differs);
}

TEST(ProcessorLifetimeTest, BusesAreStereoInAndSevenOneFourOut)
{
    OrvAudioProcessor processor;
    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);

    const auto* input = processor.getBus(true, 0);
    EXPECT_EQ(input->getName(), "Input");
    EXPECT_EQ(input->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(input->isEnabled());

    const auto* output = processor.getBus(false, 0);
    EXPECT_EQ(output->getName(), "Output");
    EXPECT_EQ(output->getCurrentLayout(), juce::AudioChannelSet::create7point1point4());
    EXPECT_TRUE(output->isEnabled());

    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 12);
}

TEST(ProcessorLifetimeTest, SimpleOverridesGiveTheirFixedAnswers)
{
    OrvAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Orvanel");
    EXPECT_EQ(processor.getTailLengthSeconds(), 1.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    // The editor is a layer above: without it (these tests link none) there is no editor.
    EXPECT_FALSE(processor.hasEditor());
    EXPECT_EQ(std::unique_ptr<juce::AudioProcessorEditor>(processor.createEditor()), nullptr);

    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    for (int index : { -1, 0, 1, 7 })
        EXPECT_EQ(processor.getProgramName(index), "") << index;

    processor.setCurrentProgram(3);
    processor.changeProgramName(0, "Renamed");
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "");
    EXPECT_EQ(processor.getNumPrograms(), 1);
}

TEST(ProcessorLifetimeTest, ConstructingAndDestroyingManyTimesLeavesNoThreadBehind)
{
    const int workers = expectedWorkers();

    // The first processor starts JUCE's shared timer thread, which outlives it.
    std::make_unique<OrvAudioProcessor>().reset();
    ASSERT_TRUE(eventually([] { return countThreads().workers == 0; }));
    const int baseline = countThreads().all;

    for (int round = 0; round < 20; ++round)
    {
        auto processor = std::make_unique<OrvAudioProcessor>();
        // Each worker names itself once it runs, so its name may show a moment later.
        EXPECT_TRUE(eventually([&] { return countThreads().workers == workers; }))
            << countThreads().workers << " of " << workers << " workers, round " << round;
        processor.reset();
        ASSERT_TRUE(eventually([] { return countThreads().workers == 0; })) << "round " << round;
    }
    EXPECT_TRUE(eventually([&] { return countThreads().all == baseline; }))
        << countThreads().all << " threads, " << baseline << " before";
}

// Destruction must delete every graph the engine still holds (current and pending) although the
// chain and the manifold pointer are destroyed before the engine. The graphs hold the slots and
// the manifold, so afterwards only this test's own references may remain.
TEST(ProcessorLifetimeTest, DestroyingDeletesTheGraphsTheEngineHolds)
{
    auto processor = std::make_unique<OrvAudioProcessor>();

    orv::engine::GraphSpec spec;
    spec.manifold = processor->manifold;
    spec.chain = processor->getSlots();
    spec.renderMode = 2;
    spec.numOutputs = processor->getTotalNumOutputChannels();
    spec.numThreads = processor->engine.pool.numWorkers() + 1;
    processor->engine.installNow(orv::engine::RenderGraph::build(spec));
    processor->engine.publish(orv::engine::RenderGraph::build(spec));
    ASSERT_NE(processor->engine.currentGraph.load(), nullptr);
    ASSERT_NE(processor->engine.pendingGraph.load(), nullptr);

    const auto slots = spec.chain;
    const auto manifold = spec.manifold;
    spec = {};
    ASSERT_GT(manifold.use_count(), 2); // this test, the processor and both graphs

    processor.reset();
    EXPECT_EQ(manifold.use_count(), 1);
    for (const auto& slot : slots)
        EXPECT_EQ(slot.use_count(), 1) << "slot " << slot->slotId;
    EXPECT_TRUE(eventually([] { return countThreads().workers == 0; }));
}

// The same through the processor's own life: prepared, run for some blocks and ticks, then
// destroyed while its graphs are current, pending or retired.
TEST(ProcessorLifetimeTest, PreparedProcessorsLeaveNoGraphBehind)
{
    for (int round = 0; round < 3; ++round)
    {
        auto processor = std::make_unique<OrvAudioProcessor>();
        processor->setPlayConfigDetails(2, 12, 48000.0, 256);
        processor->prepareToPlay(48000.0, 256);

        juce::AudioBuffer<float> buffer(12, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            processor->processBlock(buffer, midi);
            if (block == 3) // a preset applied mid-run, as the header bar does
            {
                {
                    const juce::ScopedLock lock(processor->chainLock);
                    OrvAudioProcessor::getPresets()[static_cast<size_t>(round)].build(processor->chain);
                }
                processor->requestGraphRebuild(true);
            }
        }
        orv::test::runMessageLoopFor(50);

        const auto slots = processor->getSlots();
        std::shared_ptr<const orv::manifold::GaussianManifold> manifold;
        {
            const juce::ScopedLock lock(processor->chainLock);
            manifold = processor->manifold;
        }
        processor->releaseResources();
        processor.reset();

        EXPECT_EQ(manifold.use_count(), 1) << "round " << round;
        for (const auto& slot : slots)
            EXPECT_EQ(slot.use_count(), 1) << "round " << round << ", slot " << slot->slotId;
        EXPECT_TRUE(eventually([] { return countThreads().workers == 0; })) << "round " << round;
    }
}

TEST(ProcessorLifetimeTest, GetSlotsCopiesTheChainUnderTheChainLock)
{
    OrvAudioProcessor processor;

    auto copy = processor.getSlots();
    {
        const juce::ScopedLock lock(processor.chainLock);
        EXPECT_EQ(copy, processor.chain.slots);
    }
    copy.clear(); // the copy is the caller's own
    EXPECT_EQ(processor.getSlots().size(), 2u);

    // While another thread holds the lock and edits the chain, getSlots waits for it and then
    // sees the whole edit.
    std::atomic<bool> holding { false }, release { false }, copied { false };
    std::thread editor([&] {
        const juce::ScopedLock lock(processor.chainLock);
        holding = true;
        while (! release)
            std::this_thread::yield();
        OrvAudioProcessor::getPresets()[1].build(processor.chain);
    });
    while (! holding)
        std::this_thread::yield();

    std::vector<std::shared_ptr<orv::engine::EffectSlot>> seen;
    std::thread reader([&] {
        seen = processor.getSlots();
        copied = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(copied.load()) << "getSlots returned while another thread held the chain lock";

    release = true;
    editor.join();
    reader.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->entry->descriptor.id, "decorrelate");
    EXPECT_EQ(seen[0]->slotId, 3);
}

} // namespace
