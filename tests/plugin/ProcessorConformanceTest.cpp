// Our own plug-in validator: the real processor driven the way hosts and devices drive it, at
// every common rate and block size, through repeated and changing prepares, hostile input,
// dense automation and every output width, with nothing allocated, freed or locked on the audio
// thread or the workers. Every case keeps its rendering short: a few blocks per case.

#include "app_support/ProcessorHarness.h"
#include "support/AllocationGuard.h"
#include "support/PoolAllocationGuard.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using orv::test::HarnessSetup;
using orv::test::ProcessorHarness;
using orv::test::setParameter;

namespace
{
// A band-limited noise on the inputs: every effect of a chain gets something to work on.
float inputSignal(int channel, int64_t sample)
{
    static const std::vector<float> noise = orv::test::lowpassedNoise(1 << 16, 6000.0, 48000.0, 7, 0.5f);
    return noise[static_cast<size_t>((sample + channel * 977) & ((1 << 16) - 1))];
}

std::string modeName(int mode)
{
    switch (mode)
    {
        case 0: return "Speakers";
        case 1: return "Ambisonics";
        case 2: return "Direct";
        default: return "Atmos";
    }
}

bool isDenormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

// Every sample finite and normal-or-zero; the first offence is named.
::testing::AssertionResult cleanOutput(const std::vector<std::vector<float>>& out)
{
    for (size_t c = 0; c < out.size(); ++c)
        for (size_t i = 0; i < out[c].size(); ++i)
        {
            const float x = out[c][i];
            if (! std::isfinite(x) || isDenormal(x))
                return ::testing::AssertionFailure() << "channel " << c << ", sample " << i << ": " << x;
        }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult cleanBuffer(const juce::AudioBuffer<float>& buffer)
{
    std::vector<std::vector<float>> out;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        out.push_back(orv::test::channelOf(buffer, c));
    return cleanOutput(out);
}

double energyFrom(const std::vector<std::vector<float>>& out, int from)
{
    double sum = 0.0;
    for (const auto& channel : out)
        for (size_t i = static_cast<size_t>(from); i < channel.size(); ++i)
            sum += static_cast<double>(channel[i]) * channel[i];
    return sum;
}

struct RateCase
{
    double rate;
    int block;
};

std::vector<RateCase> everyRateAndBlock()
{
    std::vector<RateCase> cases;
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const int block : { 1, 2, 3, 17, 64, 512, 1024, 4096 })
            cases.push_back({ rate, block });
    return cases;
}

class ProcessorConformanceRates : public ::testing::TestWithParam<RateCase>
{
};
} // namespace

TEST_P(ProcessorConformanceRates, RendersCleanSoundAtEveryRateAndBlockSize)
{
    const auto [rate, block] = GetParam();
    HarnessSetup setup;
    setup.sampleRate = rate;
    setup.blockSize = block;
    ProcessorHarness harness(setup);
    ASSERT_NE(harness->engine.currentGraph.load(), nullptr);
    EXPECT_EQ(harness->engine.currentGraph.load()->sampleRate, rate);

    // A few host blocks, and at least enough to get past the default chain's latency.
    const int total = std::max(3 * block, 3072);
    const auto out = harness.render(total, block, inputSignal);
    EXPECT_TRUE(cleanOutput(out));
    EXPECT_GT(energyFrom(out, total - 1024), 1.0e-4) << "silent after the chain's latency";

    // A block larger than prepared is cut into prepared-size pieces; an empty one changes nothing.
    auto& large = harness.nextBlock(2 * harness->maxBlock + 3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < large.getNumSamples(); ++i)
            large.setSample(c, i, inputSignal(c, i));
    harness.process();
    EXPECT_TRUE(cleanBuffer(large));

    juce::AudioBuffer<float> empty(12, 0);
    juce::MidiBuffer midi;
    harness->processBlock(empty, midi);
    EXPECT_TRUE(std::isfinite(harness->loadMeasurer.getLoadAsProportion()));
}

INSTANTIATE_TEST_SUITE_P(ProcessorConformance, ProcessorConformanceRates, ::testing::ValuesIn(everyRateAndBlock()),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) + "Hz_block"
                                    + std::to_string(info.param.block);
                         });

TEST(ProcessorConformance, PrepareAgainWithoutReleaseAndWithChangedRateBlockAndChannels)
{
    ProcessorHarness harness;
    struct Step
    {
        int inputs, outputs;
        double rate;
        int block;
    };
    const Step steps[] = { { 2, 12, 48000.0, 512 },  { 2, 12, 48000.0, 512 }, { 2, 16, 96000.0, 128 },
                           { 1, 2, 44100.0, 1024 }, { 4, 64, 88200.0, 64 },  { 0, 1, 192000.0, 4096 },
                           { 2, 12, 48000.0, 512 } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(std::to_string(step.inputs) + " in, " + std::to_string(step.outputs) + " out, "
                     + std::to_string(step.rate) + " Hz, block " + std::to_string(step.block));
        harness.prepare(step.inputs, step.outputs, step.rate, step.block);
        const auto* graph = harness->engine.currentGraph.load();
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->sampleRate, step.rate);
        EXPECT_EQ(graph->blockSize, std::max(step.block, 16));
        EXPECT_EQ(graph->numOutputs, std::min(step.outputs, harness->getRequestedOutputs()));
        EXPECT_EQ(harness->engine.pendingGraph.load(), nullptr);

        setParameter(harness.processor(), "source", step.inputs == 0 ? 1.0f : 0.0f);
        const int total = std::max(2 * step.block, 3072);
        const auto out = harness.render(total, step.block, inputSignal);
        EXPECT_TRUE(cleanOutput(out));
        EXPECT_GT(energyFrom(out, total - 1024), 1.0e-5);
    }
}

namespace
{
struct HostileCase
{
    const char* name;
    float value;
};

const HostileCase hostileValues[] = {
    { "NaN", std::numeric_limits<float>::quiet_NaN() },
    { "PlusInfinity", std::numeric_limits<float>::infinity() },
    { "MinusInfinity", -std::numeric_limits<float>::infinity() },
    { "Huge", 1.0e30f },
    { "MinusHuge", -1.0e30f },
    { "Denormal", 1.0e-40f },
};

class ProcessorConformanceHostileInput : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P(ProcessorConformanceHostileInput, OutputsStayFiniteAndCleanInputSoundsNormalAfterwards)
{
    // Every built-in chain, against a twin processor that only ever hears the clean signal.
    const int preset = GetParam();
    HarnessSetup setup;
    setup.beforePrepare = [preset](OrvAudioProcessor& p) {
        const juce::ScopedLock lock(p.chainLock);
        OrvAudioProcessor::getPresets()[static_cast<size_t>(preset)].build(p.chain);
    };
    ProcessorHarness hurt(setup), twin(setup);

    const int clean = 12000, poisoned = 6 * 1024, recovery = 96000, measured = 24000;
    const auto cleanInput = [](int c, int64_t i) { return inputSignal(c, i); };
    EXPECT_TRUE(cleanOutput(hurt.render(clean, 512, cleanInput)));
    twin.render(clean, 512, cleanInput);

    // Each kind of bad value in turn, on one channel or both, mixed into the clean signal.
    const auto poison = [](int c, int64_t i) {
        const auto& kind = hostileValues[static_cast<size_t>((i / 1024) % 6)];
        if (kind.value == 1.0e-40f)
            return kind.value;
        return (i % 3 == 0 || c == 0) ? kind.value : inputSignal(c, i);
    };
    EXPECT_TRUE(cleanOutput(hurt.render(poisoned, 256, poison)));
    twin.render(poisoned, 256, [](int, int64_t) { return 0.0f; });

    const auto offset = [&](int64_t i) { return i + clean + poisoned; };
    const auto later = [&](int c, int64_t i) { return inputSignal(c, offset(i)); };
    const auto hurtOut = hurt.render(recovery, 512, later);
    const auto twinOut = twin.render(recovery, 512, later);
    EXPECT_TRUE(cleanOutput(hurtOut));

    const double hurtEnergy = energyFrom(hurtOut, recovery - measured);
    const double twinEnergy = energyFrom(twinOut, recovery - measured);
    ASSERT_GT(twinEnergy, 1.0e-6);
    const double levelDb = 10.0 * std::log10(std::max(hurtEnergy, 1.0e-30) / twinEnergy);
    EXPECT_NEAR(levelDb, 0.0, 3.0) << "two seconds after the bad input the level should be back to normal";
}

INSTANTIATE_TEST_SUITE_P(ProcessorConformance, ProcessorConformanceHostileInput,
                         ::testing::Range(0, static_cast<int>(OrvAudioProcessor::getPresets().size())),
                         [](const auto& info) { return "Preset" + std::to_string(info.param); });

TEST(ProcessorConformance, AutomationOfEveryParameterEveryThirtyTwoSamplesWithRebuilds)
{
    HarnessSetup setup;
    setup.outputs = 16;
    ProcessorHarness harness(setup);
    auto& processor = harness.processor();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);

    int handOvers = 0;
    const auto* graph = processor.engine.currentGraph.load();
    auto lastTick = std::chrono::steady_clock::now();
    int64_t sample = 0;
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(1500) || handOvers < 3)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost(unit(random));

        auto& buffer = harness.nextBlock(32);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 32; ++i)
                buffer.setSample(c, i, inputSignal(c, sample + i));
        harness.process();
        sample += 32;
        ASSERT_TRUE(cleanBuffer(buffer)) << "at sample " << sample;

        // The message thread's 33 ms tick, between audio callbacks as a host would run it.
        if (std::chrono::steady_clock::now() - lastTick >= std::chrono::milliseconds(33))
        {
            processor.timerCallback();
            lastTick = std::chrono::steady_clock::now();
        }
        if (processor.engine.currentGraph.load() != graph)
        {
            graph = processor.engine.currentGraph.load();
            ++handOvers;
        }
        ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "no rebuild happened";
    }
    EXPECT_GE(handOvers, 3);
}

namespace
{
struct WidthCase
{
    int mode;
    int outputs;
};

std::vector<WidthCase> everyModeAndWidth()
{
    std::vector<WidthCase> cases;
    for (const int mode : { 0, 1, 2, 3 })
        for (const int outputs : { 1, 2, 12, 16, 64 })
            cases.push_back({ mode, outputs });
    return cases;
}

class ProcessorConformanceWidths : public ::testing::TestWithParam<WidthCase>
{
};
} // namespace

TEST_P(ProcessorConformanceWidths, EveryModeFillsEveryWidthItAskedFor)
{
    const auto [mode, outputs] = GetParam();
    HarnessSetup setup;
    setup.outputs = outputs;
    setup.wrapper = juce::AudioProcessor::wrapperType_Standalone;
    setup.beforePrepare = [&](OrvAudioProcessor& p) {
        setParameter(p, "mode", static_cast<float>(mode));
        setParameter(p, "channels", static_cast<float>(outputs));
    };
    ProcessorHarness harness(setup);
    const int rendered = std::min(outputs, harness->getRequestedOutputs());
    ASSERT_NE(harness->engine.currentGraph.load(), nullptr);
    EXPECT_EQ(harness->engine.currentGraph.load()->numOutputs, rendered);

    const auto out = harness.render(4096, 512, inputSignal);
    EXPECT_TRUE(cleanOutput(out));
    EXPECT_GT(energyFrom(out, 2048), 1.0e-5);
    for (int c = rendered; c < outputs; ++c)
        EXPECT_EQ(orv::test::peak(out[static_cast<size_t>(c)]), 0.0f) << "channel " << c << " is not rendered";
}

INSTANTIATE_TEST_SUITE_P(ProcessorConformance, ProcessorConformanceWidths, ::testing::ValuesIn(everyModeAndWidth()),
                         [](const auto& info) {
                             return modeName(info.param.mode) + "_" + std::to_string(info.param.outputs) + "ch";
                         });

// ---- nothing allocates, frees or locks on the audio thread or the workers ----

namespace
{
class ProcessorConformanceRealtime : public ::testing::TestWithParam<int>
{
};

// How many workers one render of the current graph wakes: one per voice beyond the first, at
// most every worker.
int workersWokenPerRender(OrvAudioProcessor& p)
{
    const auto* graph = p.engine.currentGraph.load();
    const int voices = graph != nullptr ? static_cast<int>(graph->voices.size()) : 0;
    const int workers = p.engine.pool.numWorkers();
    return voices > 1 && workers > 0 ? std::min(voices - 1, workers) : 0;
}

// The wake-up tree: the audio thread wakes workers 1 to 3, worker k wakes 2k + 2 and 2k + 3,
// as far as the render wants workers.
int childrenInWakeTree(int thread, int woken)
{
    return thread == 0 ? std::clamp(woken, 0, 3) : std::clamp(woken - (2 * thread + 1), 0, 2);
}

// Worker k and the workers above it in the tree: each one's idle time-out can add a wake-up
// that reaches down to k.
int depthInWakeTree(int worker)
{
    int depth = 0;
    for (; worker > 0; worker = worker <= 3 ? 0 : (worker - 2) / 2)
        ++depth;
    return depth;
}
} // namespace

TEST_P(ProcessorConformanceRealtime, NothingAllocatesFreesOrLocksOnTheAudioThreadOrTheWorkers)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    const int mode = GetParam();
    HarnessSetup setup;
    setup.outputs = 16;
    setup.beforePrepare = [mode](OrvAudioProcessor& p) { setParameter(p, "mode", static_cast<float>(mode)); };
    ProcessorHarness harness(setup);
    auto& processor = harness.processor();

    // A file to play, as a load would leave it.
    auto file = std::make_unique<OrvAudioProcessor::FileSource>();
    file->audio.setSize(1, 1000);
    for (int i = 0; i < 1000; ++i)
        file->audio.setSample(0, i, 0.3f * std::sin(0.07f * static_cast<float>(i)));
    file->sampleRate = 44100.0;
    processor.activeSource.store(file.get(), std::memory_order_release);
    processor.fileSource = std::move(file);

    // Everything the first blocks do once (the fade-in, first parameter updates) is behind us.
    harness.render(4096, 512, inputSignal);

    struct Step
    {
        const char* what;
        int samples;
        std::function<void()> before; // message-thread work between callbacks
        int rendersInFirstSubBlock;   // 2 while a new graph is cross-faded in
    };
    const auto set = [&](const char* id, float value) { return [&processor, id, value] { setParameter(processor, id, value); }; };
    const std::vector<Step> steps {
        { "steady", 512, {}, 1 },
        { "one sample", 1, {}, 1 },
        { "longer than prepared", 1500, {}, 1 },
        { "input gain ramp", 512, set("inputGain", -12.0f), 1 },
        { "output gain ramp", 700, set("outputGain", 6.0f), 1 },
        { "reference fades in", 2048, set("reference", 1.0f), 1 },
        { "reference fades out", 2048, set("reference", 0.0f), 1 },
        { "spin", 512, set("yawRate", 90.0f), 1 },
        { "stop spin", 512, [&] { processor.recentreRequested.store(true); }, 1 },
        { "pink noise", 512, set("source", 1.0f), 1 },
        { "file", 512, set("source", 2.0f), 1 },
        { "hand-over", 512, [&] { processor.rebuildGraph(false); }, 2 },
        { "after hand-over", 512, {}, 1 },
        { "manifold change", 512, [&] {
              auto config = processor.manifoldConfig;
              config.hubs = 32;
              config.pointsPerHub = 2;
              processor.setManifoldConfig(config);
              processor.rebuildGraph(false);
          }, 2 },
        { "input again", 512, set("source", 0.0f), 1 },
    };

    const int numWorkers = processor.engine.pool.numWorkers();
    const auto armed = std::chrono::steady_clock::now();
    orv::test::PoolAllocationGuard workers(processor.engine.pool);
    ASSERT_TRUE(workers.armedOnEveryThread());
    orv::test::RealtimeViolations audio;
    int64_t expectedAudioLocks = 0;
    // A woken worker locks its own event once, to wait on it again, and signals its children's.
    // The arming job's return to wait and the reading job count as one more wake-up.
    std::vector<int64_t> workerLockBound(static_cast<size_t>(numWorkers));
    for (int k = 1; k <= numWorkers; ++k)
        workerLockBound[static_cast<size_t>(k - 1)] = 1 + childrenInWakeTree(k, numWorkers);
    for (const auto& step : steps)
    {
        if (step.before)
            step.before();
        auto& buffer = harness.nextBlock(step.samples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < step.samples; ++i)
                buffer.setSample(c, i, inputSignal(c, i));

        const auto* graphBefore = processor.engine.currentGraph.load();
        {
            orv::test::AllocationGuard guard;
            harness.process();
            const auto v = guard.violations();
            audio.allocations += v.allocations;
            audio.frees += v.frees;
            audio.mutexLocks += v.mutexLocks;
        }
        const int subBlocks = (step.samples + processor.maxBlock - 1) / processor.maxBlock;
        const int stepRenders = subBlocks - 1 + step.rendersInFirstSubBlock;
        // The graph that rendered is the one current afterwards (a hand-over makes it current).
        const int woken = workersWokenPerRender(processor);
        expectedAudioLocks += stepRenders * childrenInWakeTree(0, woken);
        for (int k = 1; k <= woken; ++k)
            workerLockBound[static_cast<size_t>(k - 1)] += stepRenders * (1 + childrenInWakeTree(k, woken));
        EXPECT_TRUE(cleanBuffer(buffer)) << step.what;
        if (step.rendersInFirstSubBlock == 2)
        {
            EXPECT_NE(processor.engine.currentGraph.load(), graphBefore) << step.what << ": no hand-over happened";
        }
        processor.engine.collectGarbage();
    }
    const auto onWorkers = workers.workerViolations();
    const auto elapsedMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - armed).count();
    const int64_t idleTimeOuts = elapsedMs / orv::engine::WorkerPoolOptions {}.idleWaitMs + 1;

    EXPECT_EQ(audio.allocations, 0);
    EXPECT_EQ(audio.frees, 0);
    EXPECT_EQ(audio.mutexLocks, expectedAudioLocks) << "only the first three workers' wake-up events may be locked";
    for (int k = 1; k <= static_cast<int>(onWorkers.size()); ++k)
    {
        const auto& onWorker = onWorkers[static_cast<size_t>(k - 1)];
        EXPECT_EQ(onWorker.allocations, 0) << "worker " << k;
        EXPECT_EQ(onWorker.frees, 0) << "worker " << k;
        // The wake-ups above, and those that idle time-outs of this worker and the ones above it
        // add (a time-out that claims a task wakes its children too).
        const int64_t bound = workerLockBound[static_cast<size_t>(k - 1)]
                              + depthInWakeTree(k) * idleTimeOuts * (1 + childrenInWakeTree(k, numWorkers));
        EXPECT_LE(onWorker.mutexLocks, bound) << "worker " << k << ", " << elapsedMs << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(ProcessorConformance, ProcessorConformanceRealtime, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return modeName(info.param); });
