// The processor's block path, observed from outside: what reaches the outputs, the meters and
// the published rotation for given inputs, parameters and block sizes.
//
// Most cases listen through a "dry probe": first-order Ambisonics with the reference switched
// on before prepare. Its only reference channel, W, then carries the mono source signal after
// the input gain, times 1/sqrt(1), bit for bit, so the source, the input gain and the blend can
// be read off output channel 0.

#include "app_support/ManualClock.h"
#include "app_support/ProcessorHarness.h"
#include "support/ProcThreads.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using orv::test::HarnessSetup;
using orv::test::ProcessorHarness;
using orv::test::setParameter;

namespace
{
constexpr double rate = 48000.0;

HarnessSetup dryProbe(int inputs = 2, int outputs = 4, int blockSize = 512)
{
    HarnessSetup setup;
    setup.inputs = inputs;
    setup.outputs = outputs;
    setup.blockSize = blockSize;
    setup.beforePrepare = [](OrvAudioProcessor& p) {
        setParameter(p, "mode", 1);      // Ambisonics
        setParameter(p, "ambiOrder", 0); // first order: W is channel 0
        setParameter(p, "reference", 1);
    };
    return setup;
}

// Installs a one-channel file source as a successful load would, keeping the owner alive.
void useFile(OrvAudioProcessor& p, const std::vector<float>& samples, double fileRate)
{
    auto source = std::make_unique<OrvAudioProcessor::FileSource>();
    source->audio.setSize(1, static_cast<int>(samples.size()));
    for (int i = 0; i < static_cast<int>(samples.size()); ++i)
        source->audio.setSample(0, i, samples[static_cast<size_t>(i)]);
    source->sampleRate = fileRate;
    source->fileName = "test.wav";
    p.publishFileSource(std::move(source));
}

// The wrap rule for angles, written out independently: into [-180, 180).
double wrapped(double degrees)
{
    double x = std::fmod(degrees + 180.0, 360.0);
    if (x < 0.0)
        x += 360.0;
    return x - 180.0;
}
} // namespace

TEST(ProcessorAudioPath, BeforePrepareEveryBlockIsSilence)
{
    auto processor = orv::test::makeProcessor();
    juce::AudioBuffer<float> buffer(12, 256);
    for (int c = 0; c < 12; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, 256);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(buffer.getMagnitude(c, 0, 256), 0.0f) << "channel " << c;
}

TEST(ProcessorAudioPath, AnEmptyBlockLeavesTheBufferAndTheLoadReadoutAlone)
{
    ProcessorHarness harness;
    harness.processSilence(512);
    const double loadBefore = harness->loadMeasurer.getLoadAsProportion();

    juce::AudioBuffer<float> empty(12, 0);
    juce::MidiBuffer midi;
    harness->processBlock(empty, midi);

    // A zero-length block must not be timed: its duration is 0 and the load would stay NaN.
    const double loadAfter = harness->loadMeasurer.getLoadAsProportion();
    EXPECT_TRUE(std::isfinite(loadAfter));
    EXPECT_EQ(loadAfter, loadBefore);
    harness.processSilence(512);
    EXPECT_TRUE(std::isfinite(harness->loadMeasurer.getLoadAsProportion()));
}

TEST(ProcessorAudioPath, LongHostBlocksAreCutIntoPreparedSizeSubBlocks)
{
    // The input meter decays once per sub-block: an impulse at the start of a 1000-sample block
    // prepared for 256 leaves 1 * 0.9^3 after the four sub-blocks 256, 256, 256, 232.
    ProcessorHarness harness(dryProbe(2, 4, 256));
    harness.nextBlock(1000).setSample(0, 0, 1.0f);
    harness.process(); // mono = 0.5 * (1 + 0)
    const float expected = 0.9f * (0.9f * (0.9f * 0.5f));
    EXPECT_FLOAT_EQ(harness->inputMeter.load(), expected);

    // A block size of 8 is prepared as 16: a 16-sample block is one sub-block.
    harness.prepare(rate, 8);
    EXPECT_EQ(harness->maxBlock, 16);
    harness->inputMeter.store(0.0f);
    harness.nextBlock(16).setSample(0, 0, 1.0f);
    harness.process();
    EXPECT_FLOAT_EQ(harness->inputMeter.load(), 0.5f);
}

struct InputCase
{
    const char* name;
    int inputs;
    int outputs;
};

class ProcessorInputSource : public ::testing::TestWithParam<InputCase>
{
};

TEST_P(ProcessorInputSource, TheMonoSignalIsTheMeanOfTheFirstTwoInputs)
{
    const auto& param = GetParam();
    ProcessorHarness harness(dryProbe(param.inputs, param.outputs));
    const auto a = orv::test::sine(440.0, rate, 512, 0.5f);
    const auto b = orv::test::sine(1234.0, rate, 512, 0.25f, 0.3);

    for (int block = 0; block < 3; ++block)
    {
        auto& buffer = harness.nextBlock(512);
        for (int c = 0; c < param.inputs; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, c == 0 ? a[(size_t) i] : (c == 1 ? b[(size_t) i] : 0.75f));
        harness.process();

        for (int i = 0; i < 512; ++i)
        {
            float expected = 0.0f;
            if (param.inputs == 1)
                expected = a[(size_t) i];
            else if (param.inputs >= 2)
                expected = 0.5f * (a[(size_t) i] + b[(size_t) i]);
            ASSERT_EQ(buffer.getSample(0, i), expected) << "sample " << i;
        }
        // Buffer channels beyond the outputs (inputs only) are silenced.
        for (int c = param.outputs; c < buffer.getNumChannels(); ++c)
            EXPECT_EQ(buffer.getMagnitude(c, 0, 512), 0.0f) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(ProcessorAudioPath, ProcessorInputSource,
                         ::testing::Values(InputCase { "NoInput", 0, 4 }, InputCase { "OneInput", 1, 4 },
                                           InputCase { "TwoInputs", 2, 4 }, InputCase { "FourInputsTwoOutputs", 4, 2 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessorAudioPath, OppositeInputsCancel)
{
    ProcessorHarness harness(dryProbe());
    auto& buffer = harness.nextBlock(256);
    for (int i = 0; i < 256; ++i)
    {
        buffer.setSample(0, i, 1.0f);
        buffer.setSample(1, i, -1.0f);
    }
    harness.process();
    EXPECT_EQ(buffer.getMagnitude(0, 0, 256), 0.0f);
}

TEST(ProcessorAudioPath, NonFiniteAndRunawayInputNeverReachesTheVoicesOrTheReference)
{
    ProcessorHarness harness(dryProbe(1, 4));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = { nan, inf, -inf, 1.0e30f, -1.0e30f, 10.0f, -0.25f };
    auto& buffer = harness.nextBlock(64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample(0, i, values[i % 7]);
    harness.process();

    for (int i = 0; i < 64; ++i)
    {
        const float out = buffer.getSample(0, i);
        const float in = values[i % 7];
        ASSERT_TRUE(std::isfinite(out)) << "sample " << i;
        if (! std::isfinite(in))
            EXPECT_EQ(out, 0.0f) << "a NaN or infinity becomes silence";
        else if (std::abs(in) <= 10.0f)
            EXPECT_EQ(out, in) << "hot but real signals pass unchanged";
        else
        {
            EXPECT_EQ(std::signbit(out), std::signbit(in));
            EXPECT_GE(std::abs(out), 10.0f);
            EXPECT_LE(std::abs(out), 1.0e4f) << "a runaway value is held far below float overflow";
        }
    }
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(orv::test::allFinite(buffer.getReadPointer(c), 64));
}

TEST(ProcessorAudioPath, PinkNoiseFollowsItsFilterAcrossBlocks)
{
    ProcessorHarness harness(dryProbe());
    setParameter(harness.processor(), "source", 1);
    harness->noiseRandom.setSeed(20240611);

    // The filter written out on its own, in single precision like the path itself.
    juce::Random white(20240611);
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    auto next = [&] {
        const float w = 2.0f * white.nextFloat() - 1.0f;
        b0 = 0.99765f * b0 + 0.099046f * w;
        b1 = 0.963f * b1 + 0.2965164f * w;
        b2 = 0.57f * b2 + 1.0526913f * w;
        return (b0 + b1 + b2 + 0.1848f * w) * 0.12f;
    };

    {
        juce::Random firstDraw(20240611);
        const float w = 2.0f * firstDraw.nextFloat() - 1.0f;
        const auto& first = harness.processSilence(100);
        EXPECT_NEAR(first.getSample(0, 0), (0.099046f + 0.2965164f + 1.0526913f + 0.1848f) * w * 0.12f, 1.0e-6f);
    }
    harness->noiseRandom.setSeed(20240611);
    std::fill(std::begin(harness->pinkState), std::end(harness->pinkState), 0.0f);

    for (const int n : { 100, 1, 511, 512, 37 })
    {
        const auto& out = harness.processSilence(n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(out.getSample(0, i), next()) << "block of " << n << ", sample " << i;
    }
}

TEST(ProcessorAudioPath, WithoutAFileTheFileSourceIsSilentAndKeepsItsPosition)
{
    ProcessorHarness harness(dryProbe());
    setParameter(harness.processor(), "source", 2);
    harness->filePosition = 5.5;
    auto& buffer = harness.nextBlock(256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample(0, i, 0.5f); // the live input is not what plays
    harness.process();
    EXPECT_EQ(buffer.getMagnitude(0, 0, 256), 0.0f);
    EXPECT_EQ(harness->filePosition, 5.5);
}

TEST(ProcessorAudioPath, ATwoSampleFileAtTheDeviceRateAlternates)
{
    ProcessorHarness harness(dryProbe());
    setParameter(harness.processor(), "source", 2);
    useFile(harness.processor(), { 0.0f, 1.0f }, rate);
    const auto& out = harness.processSilence(101);
    for (int i = 0; i < 101; ++i)
        ASSERT_EQ(out.getSample(0, i), static_cast<float>(i % 2)) << "sample " << i;
    EXPECT_EQ(harness->filePosition, 1.0); // 101 steps of 1, wrapped at 2
}

TEST(ProcessorAudioPath, AFileAtAnotherRateIsReadWithInterpolationAndLoops)
{
    // A ramp file: the interpolated value is the read position itself, except between the
    // last sample and the first, where it falls from 99 back to 0.
    ProcessorHarness harness(dryProbe(2, 4, 441));
    harness.prepare(44100.0, 441);
    setParameter(harness.processor(), "source", 2);
    std::vector<float> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[(size_t) i] = static_cast<float>(i);
    useFile(harness.processor(), ramp, 48000.0);

    const double step = 48000.0 / 44100.0;
    int64_t k = 0;
    for (const int n : { 441, 60, 441 }) // shorter and longer than the file: it wraps within a block
    {
        const auto& out = harness.processSilence(n);
        for (int i = 0; i < n; ++i, ++k)
        {
            const double p = std::fmod(static_cast<double>(k) * step, 100.0);
            const double expected = p <= 99.0 ? p : 99.0 * (100.0 - p);
            ASSERT_NEAR(out.getSample(0, i), expected, 2.0e-3) << "output sample " << k;
        }
    }

    // Another source meanwhile leaves the position alone; switching back resumes there.
    const double position = harness->filePosition;
    setParameter(harness.processor(), "source", 0);
    harness.processSilence(300);
    EXPECT_EQ(harness->filePosition, position);
    setParameter(harness.processor(), "source", 2);
    const auto& resumed = harness.processSilence(1);
    const double p = std::fmod(position, 100.0);
    EXPECT_NEAR(resumed.getSample(0, 0), p <= 99.0 ? p : 99.0 * (100.0 - p), 2.0e-3);
}

TEST(ProcessorAudioPath, AFileWhoseRateIsNoNumberPlaysSilenceInsteadOfReadingAnywhere)
{
    ProcessorHarness harness(dryProbe());
    setParameter(harness.processor(), "source", 2);
    for (const double badRate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -44100.0 })
    {
        useFile(harness.processor(), { 0.25f, 0.5f, 0.75f }, badRate);
        const auto& out = harness.processSilence(512);
        EXPECT_EQ(out.getMagnitude(0, 0, 512), 0.0f) << "rate " << badRate;
    }
    // A file with a NaN sample: what is read from it (or interpolated towards it) is silent,
    // the rest plays.
    useFile(harness.processor(), { std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f, 0.5f }, rate);
    harness->filePosition = 0.0;
    const auto& out = harness.processSilence(5);
    const float expected[] = { 0.0f, 0.5f, 0.5f, 0.0f, 0.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out.getSample(0, i), expected[i]) << i;
}

TEST(ProcessorAudioPath, InputGainRampsLinearlyOverFiftyMillisecondsAndRestartsFromWhereItIs)
{
    ProcessorHarness harness(dryProbe());
    const auto dcInput = [](int, int64_t) { return 1.0f; };
    harness.render(1024, 512, dcInput);

    setParameter(harness.processor(), "inputGain", -24.0f);
    const float target = std::pow(10.0f, -1.2f);
    auto out = harness.render(1200, 300, dcInput)[0];
    for (int i = 0; i < 1200; ++i)
        ASSERT_NEAR(out[(size_t) i], 1.0f + (target - 1.0f) * static_cast<float>(i + 1) / 2400.0f, 1.0e-4f) << i;

    // Halfway, back to 0 dB: a new 2400-sample ramp from the value reached.
    const float reached = out.back();
    setParameter(harness.processor(), "inputGain", 0.0f);
    out = harness.render(3000, 500, dcInput)[0];
    for (int i = 0; i < 2400; ++i)
        ASSERT_NEAR(out[(size_t) i], reached + (1.0f - reached) * static_cast<float>(i + 1) / 2400.0f, 1.0e-4f) << i;
    for (int i = 2400; i < 3000; ++i)
        ASSERT_EQ(out[(size_t) i], 1.0f) << i;
}

TEST(ProcessorAudioPath, SpinWrapsAroundAndStopSpinRecentres)
{
    ProcessorHarness harness;
    setParameter(harness.processor(), "yawRate", 110.0f); // 1.1 degrees per 480-sample block
    setParameter(harness.processor(), "pitchRate", -60.0f);
    setParameter(harness.processor(), "yaw", 100.0f);
    setParameter(harness.processor(), "roll", 170.0f);

    for (int block = 1; block <= 170; ++block)
    {
        const auto before = juce::Time::getMillisecondCounter();
        harness.processSilence(480);
        const auto after = juce::Time::getMillisecondCounter();
        const double spin = 1.1 * block;
        ASSERT_NEAR(harness->yawSpinDeg, wrapped(spin), 1.0e-9) << "block " << block;
        ASSERT_NEAR(harness->currentRotation.yaw.load(), wrapped(spin + 100.0), 1.0e-3) << "block " << block;
        ASSERT_NEAR(harness->currentRotation.pitch.load(), wrapped(-0.6 * block), 1.0e-3) << "block " << block;
        ASSERT_EQ(harness->currentRotation.roll.load(), 170.0f);
        ASSERT_GE(harness->rotationStampMs.load(), before);
        ASSERT_LE(harness->rotationStampMs.load(), after);
    }
    EXPECT_LT(harness->yawSpinDeg, 0.0) << "the spin passed +180 and went on from -180";

    harness->recentreRequested.store(true);
    harness.processSilence(480);
    EXPECT_FALSE(harness->recentreRequested.load());
    EXPECT_NEAR(harness->yawSpinDeg, 1.1, 1.0e-9);
    EXPECT_NEAR(harness->pitchSpinDeg, -0.6, 1.0e-9);
    EXPECT_NEAR(harness->currentRotation.yaw.load(), 101.1f, 1.0e-4);
}

struct ReferenceCase
{
    const char* name;
    int mode;
    int layout;
    int outputs;
    std::vector<int> referenceChannels;
};

class ProcessorReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P(ProcessorReference, TheReferenceChannelsCarryTheDrySignalAndTheOthersFallSilent)
{
    const auto& param = GetParam();
    HarnessSetup setup;
    setup.outputs = param.outputs;
    setup.beforePrepare = [&](OrvAudioProcessor& p) {
        setParameter(p, "mode", static_cast<float>(param.mode));
        setParameter(p, "layout", static_cast<float>(param.layout));
        setParameter(p, "channels", static_cast<float>(param.outputs));
        setParameter(p, "outputGain", -6.0f);
    };
    ProcessorHarness harness(setup);
    const auto signal = [](int, int64_t i) { return 0.5f * std::sin(0.01f * static_cast<float>(i)); };
    harness.render(2048, 512, signal);

    uint64_t expectedMask = 0;
    for (int c : param.referenceChannels)
        expectedMask |= uint64_t { 1 } << c;
    EXPECT_EQ(harness->referenceMask.load(), expectedMask);

    // Switched on while running: after 80 ms (3840 samples) only the dry signal is left.
    setParameter(harness.processor(), "reference", 1);
    harness.render(3840, 480, [&](int c, int64_t i) { return signal(c, i + 2048); });
    const auto out = harness.render(1024, 512, [&](int c, int64_t i) { return signal(c, i + 2048 + 3840); });
    const double dryLevel = 1.0 / std::sqrt(static_cast<double>(param.referenceChannels.size()))
                            * std::pow(10.0, -6.0 / 20.0);
    for (int c = 0; c < param.outputs; ++c)
    {
        const bool reference = (expectedMask >> c) & 1u;
        for (int i = 0; i < 1024; ++i)
        {
            const double expected = reference ? dryLevel * signal(0, i + 2048 + 3840) : 0.0;
            ASSERT_NEAR(out[(size_t) c][(size_t) i], expected, 1.0e-6) << "channel " << c << ", sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ProcessorAudioPath, ProcessorReference,
    ::testing::Values(ReferenceCase { "Speakers51", 0, 4, 6, { 0, 1, 2, 4, 5 } },
                      ReferenceCase { "Speakers714", 0, 6, 12, { 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11 } },
                      ReferenceCase { "AmbisonicsThirdOrder", 1, 0, 16, { 0 } },
                      ReferenceCase { "DolbyAtmos16", 3, 0, 16, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
                      ReferenceCase { "Direct64", 2, 0, 64, [] {
                                         std::vector<int> all(64);
                                         for (int c = 0; c < 64; ++c)
                                             all[(size_t) c] = c;
                                         return all;
                                     }() }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessorAudioPath, SwitchingTheReferenceOffBringsTheProcessedOutputBackAfterEightyMilliseconds)
{
    // Two processors fed the same input, one of them sent through an A/B round trip: once the
    // reference is off again and 80 ms have passed, both sound the same.
    HarnessSetup setup;
    setup.beforePrepare = [](OrvAudioProcessor& p) { setParameter(p, "layout", 6); }; // 7.1.4
    ProcessorHarness plain(setup), switched(setup);
    const auto signal = [](int, int64_t i) { return 0.3f * std::sin(0.02f * static_cast<float>(i)); };
    auto renderBoth = [&](int samples, int64_t offset) {
        const auto input = [&](int c, int64_t i) { return signal(c, i + offset); };
        return std::pair { plain.render(samples, 512, input), switched.render(samples, 512, input) };
    };
    renderBoth(4096, 0);
    setParameter(switched.processor(), "reference", 1);
    renderBoth(4096, 4096);
    setParameter(switched.processor(), "reference", 0);
    auto [during, duringSwitched] = renderBoth(3840, 8192);
    auto [after, afterSwitched] = renderBoth(2048, 8192 + 3840);

    double difference = 0.0, level = 0.0;
    for (int c = 0; c < 12; ++c)
        for (int i = 0; i < 2048; ++i)
        {
            difference = std::max(difference, (double) std::abs(after[(size_t) c][(size_t) i]
                                                                - afterSwitched[(size_t) c][(size_t) i]));
            level = std::max(level, (double) std::abs(after[(size_t) c][(size_t) i]));
        }
    EXPECT_GT(level, 1.0e-3) << "the processed output is not silent";
    EXPECT_LT(difference, 1.0e-4 * std::max(level, 1.0));
    // The fade itself changed the sound while it ran.
    double fadeDifference = 0.0;
    for (int c = 0; c < 12; ++c)
        for (int i = 0; i < 3840; ++i)
            fadeDifference = std::max(fadeDifference, (double) std::abs(during[(size_t) c][(size_t) i]
                                                                        - duringSwitched[(size_t) c][(size_t) i]));
    EXPECT_GT(fadeDifference, 1.0e-3);
}

TEST(ProcessorAudioPath, MetersHoldThePeakAndDecayOncePerSubBlock)
{
    ProcessorHarness harness(dryProbe(1, 4, 256));
    harness.nextBlock(256).setSample(0, 17, -1.0f);
    harness.process();
    EXPECT_EQ(harness->inputMeter.load(), 1.0f);
    EXPECT_EQ(harness->outputMeters[0].load(), 1.0f);
    EXPECT_EQ(harness->outputMeters[1].load(), 0.0f) << "non-reference channels are silent in reference mode";

    float input = 1.0f, output = 1.0f;
    for (int block = 0; block < 3; ++block)
    {
        harness.processSilence(256);
        input = 0.9f * input;
        output = 0.92f * output;
        EXPECT_EQ(harness->inputMeter.load(), input);
        EXPECT_EQ(harness->outputMeters[0].load(), output);
    }
    EXPECT_EQ(harness->outputMeters[4].load(), 0.0f) << "meters of channels the block lacks do not move";
}

// What a person sees of the sound: the output and input meters, the DSP load and the splats'
// own levels, each as its largest value.
struct LevelReadouts
{
    float output = 0.0f, input = 0.0f, voice = 0.0f;
    double load = 0.0;
};

LevelReadouts levelReadoutsOf(OrvAudioProcessor& p)
{
    LevelReadouts shown;
    for (const auto& meter : p.outputMeters)
        shown.output = std::max(shown.output, meter.load());
    shown.input = p.inputMeter.load();
    shown.load = p.loadMeasurer.getLoadAsProportion();
    if (const auto* graph = p.engine.currentGraph.load())
        for (const auto& voice : graph->voices)
            shown.voice = std::max(shown.voice, voice->level.load());
    return shown;
}

void expectAllShown(const LevelReadouts& shown, const std::string& when)
{
    EXPECT_GT(shown.output, 0.0f) << when;
    EXPECT_GT(shown.input, 0.0f) << when;
    EXPECT_GT(shown.voice, 0.0f) << when;
    EXPECT_GT(shown.load, 0.0) << when;
}

void expectNoneShown(const LevelReadouts& shown, const std::string& when, bool voicesToo = true)
{
    EXPECT_EQ(shown.output, 0.0f) << when;
    EXPECT_EQ(shown.input, 0.0f) << when;
    if (voicesToo)
    {
        EXPECT_EQ(shown.voice, 0.0f) << when;
    }
    EXPECT_EQ(shown.load, 0.0) << when;
}

// When the device stops no block comes to let the levels decay: they must not stay where the
// last block left them. JUCE's player calls releaseResources when a device is closed or
// "<< none >>" is picked, but not always when the device goes away under it (a JACK server
// that dies), so the processor's own timer has to notice that the blocks stopped. The clock
// is the test's: a loaded machine cannot make a block look late.
TEST(ProcessorAudioPath, LevelsAndLoadGoToNothingWhileNoBlockComesAndReturnWithTheBlocks)
{
    HarnessSetup setup;
    setup.beforePrepare = [](OrvAudioProcessor& p) {
        orv::test::ManualClock::drive(p);
        setParameter(p, "source", 1); // pink noise
    };
    ProcessorHarness harness(setup);
    auto& p = harness.processor();
    using Clock = orv::test::ManualClock;

    // A fifth of a second of blocks, 10 ms apart on the clock; the clock stands 10 ms after the last.
    const auto play = [&] {
        for (int block = 0; block < 20; ++block)
        {
            harness.processSilence(harness.blockSize());
            Clock::advance(10);
        }
    };

    struct Stop
    {
        const char* name;
        bool released; // JUCE's player called releaseResources
    };
    const Stop stops[] = { { "device closed", true }, { "server gone without a word", false } };
    // Twice each, in turn: every stop is noticed, not only the first.
    for (int round = 0; round < 2; ++round)
        for (const auto& stop : stops)
        {
            const std::string when = std::string(stop.name) + ", round " + std::to_string(round);
            play();
            expectAllShown(levelReadoutsOf(p), when + ": playing");

            if (stop.released)
            {
                p.releaseResources();
                // The splats' levels wait for the timer, which alone may touch the graph.
                expectNoneShown(levelReadoutsOf(p), when + ": released", false);
            }
            else
            {
                // A block as late as a period and a late wake-up make it is a device that still runs.
                const auto oldestRunning
                    = orv::test::oldestRunningBlockAgeMs(rate, harness.blockSize(), harness.blockSize());
                Clock::advance(oldestRunning - 10);
                p.timerCallback();
                expectAllShown(
                    levelReadoutsOf(p), when + ": the latest block " + std::to_string(oldestRunning) + " ms old");
                Clock::advance(1);
            }
            Clock::advance(stop.released ? 1000 : 0);
            p.timerCallback();
            expectNoneShown(levelReadoutsOf(p), when + ": stopped");

            // Nothing brings them back but sound: more ticks keep them at nothing.
            Clock::advance(5000);
            p.timerCallback();
            expectNoneShown(levelReadoutsOf(p), when + ": long stopped");

            if (stop.released)
                harness.prepare(rate, harness.blockSize()); // the device starts again
        }
    play();
    expectAllShown(levelReadoutsOf(p), "playing again");
}

// Long device periods: JUCE's ALSA type offers blocks of up to 6,144 frames (384 ms at 16 kHz,
// 768 ms at 8 kHz), JACK up to 8,192 (371.5 ms at 22.05 kHz), and a host may deliver other block
// sizes than it prepared for. While the blocks come on time, the timer ticking every 33 ms between
// them never takes the levels, the load or the audio's rotation away; once no block has come for
// a whole period and a late wake-up besides, the next tick does, and not a millisecond sooner.
struct DevicePeriodCase
{
    const char* name;
    double rate;
    int prepared;  // the block size prepareToPlay was given
    int delivered; // the block size the device then delivers
};

class LevelsAtAnyDevicePeriod : public ::testing::TestWithParam<DevicePeriodCase>
{
};

TEST_P(LevelsAtAnyDevicePeriod, StayWhileBlocksComeOnTimeAndGoOnceOneIsLate)
{
    const auto& c = GetParam();
    using Clock = orv::test::ManualClock;
    HarnessSetup setup;
    setup.sampleRate = c.rate;
    setup.blockSize = c.prepared;
    setup.beforePrepare = [](OrvAudioProcessor& p) {
        Clock::drive(p);
        setParameter(p, "source", 1); // pink noise
        setParameter(p, "yaw", 10.0f);
        setParameter(p, "yawRate", 45.0f); // the audio's rotation differs from the parameter's
    };
    ProcessorHarness harness(setup);
    auto& p = harness.processor();

    // Real time in fractional milliseconds from the first block on; the processor's counter
    // shows its whole part.
    constexpr juce::uint32 startMs = 100000;
    const auto at = [](double ms) { Clock::set(startMs + static_cast<juce::uint32>(std::floor(ms))); };
    const double blockMs = 1000.0 * c.delivered / c.rate;
    constexpr double tickMs = 33.0;
    int tick = 0;
    for (int block = 0; block < 4; ++block)
    {
        at(block * blockMs);
        harness.processSilence(c.delivered);
        // Every tick from this block to the next one.
        for (; tick * tickMs < (block + 1) * blockMs; ++tick)
        {
            at(tick * tickMs);
            p.timerCallback();
            const std::string when
                = "tick at " + std::to_string(tick * tickMs) + " ms, after block " + std::to_string(block);
            expectAllShown(levelReadoutsOf(p), when);
            EXPECT_EQ(p.getShownRotation().yaw, p.currentRotation.yaw.load()) << when;
        }
    }
    ASSERT_NE(p.currentRotation.yaw.load(), 10.0f);

    // The blocks stop. The latest one is as late as it may be: still running.
    const juce::uint32 lastBlockMs = p.rotationStampMs.load();
    const auto oldestRunning = orv::test::oldestRunningBlockAgeMs(c.rate, c.prepared, c.delivered);
    Clock::set(lastBlockMs + oldestRunning);
    p.timerCallback();
    expectAllShown(levelReadoutsOf(p), "the latest block " + std::to_string(oldestRunning) + " ms old");
    EXPECT_EQ(p.getShownRotation().yaw, p.currentRotation.yaw.load());

    // A millisecond more, and the device has stopped.
    Clock::set(lastBlockMs + oldestRunning + 1);
    p.timerCallback();
    expectNoneShown(levelReadoutsOf(p), "the latest block " + std::to_string(oldestRunning + 1) + " ms old");
    EXPECT_EQ(p.getShownRotation().yaw, 10.0f);
}

INSTANTIATE_TEST_SUITE_P(ProcessorAudioPath, LevelsAtAnyDevicePeriod,
                         ::testing::Values(DevicePeriodCase { "Alsa6144At16k", 16000.0, 6144, 6144 },
                                           DevicePeriodCase { "Alsa6144At8k", 8000.0, 6144, 6144 },
                                           DevicePeriodCase { "Jack8192At22k", 22050.0, 8192, 8192 },
                                           DevicePeriodCase { "LongerBlocksThanPrepared", 16000.0, 512, 6144 },
                                           DevicePeriodCase { "ShorterBlocksThanPrepared", 16000.0, 6144, 1024 }),
                         [](const auto& info) { return std::string(info.param.name); });

// A device restarted with short blocks after one that delivered long ones: until its first block
// comes, the old device's period no longer counts, only the new one's.
TEST(ProcessorAudioPath, AfterARestartOnlyTheNewDevicesPeriodCounts)
{
    using Clock = orv::test::ManualClock;
    HarnessSetup setup;
    setup.sampleRate = 16000.0;
    setup.blockSize = 512;
    setup.beforePrepare = [](OrvAudioProcessor& p) {
        Clock::drive(p);
        setParameter(p, "yawRate", 45.0f);
    };
    ProcessorHarness harness(setup);
    auto& p = harness.processor();
    harness.processSilence(6144); // longer than prepared for
    const float audioYaw = p.currentRotation.yaw.load();
    ASSERT_NE(audioYaw, 0.0f);

    harness.prepare(48000.0, 512);
    const auto oldestRunning = orv::test::oldestRunningBlockAgeMs(48000.0, 512, 512);
    Clock::set(p.rotationStampMs.load() + oldestRunning);
    EXPECT_EQ(p.getShownRotation().yaw, audioYaw);
    Clock::advance(1);
    EXPECT_EQ(p.getShownRotation().yaw, 0.0f) << "the \"yaw\" parameter";
}

TEST(ProcessorAudioPath, ABufferWithoutOutputChannelsStillRunsTheSourceSpinAndHandOver)
{
    ProcessorHarness harness;
    setParameter(harness.processor(), "source", 1);
    setParameter(harness.processor(), "yawRate", 90.0f);
    harness.processSilence(512);
    for (auto& meter : harness->outputMeters)
        meter.store(0.25f);

    harness->rebuildGraph(false);
    auto* pending = harness->engine.pendingGraph.load();
    ASSERT_NE(pending, nullptr);

    juce::AudioBuffer<float> noChannels(0, 480);
    juce::MidiBuffer midi;
    const double yawBefore = harness->yawSpinDeg;
    harness->inputMeter.store(0.0f);
    harness->processBlock(noChannels, midi);

    EXPECT_GT(harness->inputMeter.load(), 0.0f);
    EXPECT_NEAR(harness->yawSpinDeg, yawBefore + 0.9, 1.0e-9);
    EXPECT_EQ(harness->engine.pendingGraph.load(), nullptr);
    EXPECT_EQ(harness->engine.currentGraph.load(), pending);
    for (auto& meter : harness->outputMeters)
        EXPECT_EQ(meter.load(), 0.25f);
    harness->engine.collectGarbage();
}

TEST(ProcessorAudioPath, ARateThatIsNoNumberIsPreparedAsTheGraphsFallbackRate)
{
    ProcessorHarness harness;
    setParameter(harness.processor(), "yawRate", 30.0f);
    for (const double badRate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        harness.prepare(badRate, 512);
        EXPECT_EQ(harness->sampleRate, 48000.0);
        const auto out = harness.render(2048, 512, [](int, int64_t i) { return 0.1f * std::sin(0.05f * (float) i); });
        for (const auto& channel : out)
            ASSERT_TRUE(orv::test::allFinite(channel));
        EXPECT_TRUE(std::isfinite(harness->yawSpinDeg));
    }
}

// The processor's workers run at the scheduling class of whichever thread processes the blocks:
// a device whose audio thread is SCHED_FIFO 5 (a JACK client's) gets workers at SCHED_FIFO 5,
// not above it, and after a restart onto an ordinary thread the workers are ordinary too.
// Real-time classes need the rights to use them; without, only the ordinary one is checked.
TEST(ProcessorAudioPath, WorkersFollowTheClassOfTheThreadThatProcessesBlocks)
{
    ProcessorHarness harness(dryProbe(2, 4, 128));
    if (harness->engine.pool.numWorkers() == 0)
        GTEST_SKIP() << "a one-core machine has no workers";

    struct DeviceThread
    {
        int policy;
        int priority;
        int nice;
    };
    int checked = 0;
    for (const DeviceThread device : { DeviceThread { SCHED_FIFO, 5, 0 }, DeviceThread { SCHED_OTHER, 0, 2 },
                                       DeviceThread { SCHED_RR, 62, 0 } })
    {
        bool classSet = false;
        bool followed = false;
        std::vector<orv::test::ProcThread> workers;
        std::thread audio(
            [&]
            {
                classSet = orv::test::setCallingThreadScheduling(device.policy, device.priority, device.nice);
                if (! classSet)
                    return;
                // Workers not woken by a block take the class at their next idle wake-up.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (! followed && std::chrono::steady_clock::now() < deadline)
                {
                    for (int block = 0; block < 20; ++block)
                        harness.processSilence(128);
                    workers = orv::test::threadsNamed(orv::test::threadsOfProcess(), "ORV worker ", true);
                    followed = ! workers.empty();
                    for (const auto& worker : workers)
                        followed = followed && worker.policy == device.policy && worker.priority == device.priority
                                && (device.policy != SCHED_OTHER || worker.nice == device.nice); // nice counts for ordinary threads only
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
        audio.join();
        if (! classSet)
        {
            EXPECT_NE(device.policy, SCHED_OTHER) << "an ordinary class was refused";
            continue;
        }
        ++checked;
        EXPECT_EQ(static_cast<int>(workers.size()), harness->engine.pool.numWorkers());
        EXPECT_TRUE(followed) << "device thread policy " << device.policy << " priority " << device.priority
                              << " nice " << device.nice << "; " << (workers.empty() ? "no workers" : orv::test::describe(workers.front()));
    }
    EXPECT_GE(checked, 1);
}
