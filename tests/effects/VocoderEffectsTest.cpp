/*
 * Tests the three phase-vocoder effects (pitch shift, robotise, whisperise), which work on
 * 1024-sample frames with a 256-sample hop. A parameterised suite runs every one of them through
 * the shared checks: the latency it reports, silence before the first frame lands, a fresh start
 * after reset, and finite output from non-finite input. Pitch shift is then checked for an exact
 * delayed pass-through at unison, for staying stable over a minute, and for moving a sine by set
 * intervals. Robotise and whisperise are compared sample by sample against a double-precision
 * model, and robotise's drop in level is measured.
 */
#include "effects/VocoderEffects.h"

#include "support/EffectHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace orv::engine;
using namespace orv::engine::effects;
using namespace orv::test;

namespace
{

constexpr double sampleRate = 48000.0;
// Latency equals the frame length: the first output of a frame appears 1024 samples after the
// first input sample it covers.
constexpr int latency = 1024;
constexpr int frame = 1024;
constexpr int hop = 256;

// Parameterised case for the vocoders: display name, factory and descriptor source.
struct VocoderCase
{
    std::string name;
    std::function<std::unique_ptr<EffectProcessor>()> make;
    std::function<EffectDescriptor()> describe;

    friend void PrintTo(const VocoderCase& c, std::ostream* os) { *os << c.name; }
};

const std::vector<VocoderCase> allVocoders = {
    { "PitchShift", [] { return std::make_unique<PitchShiftEffect>(); }, [] { return PitchShiftEffect::describe(); } },
    { "Robot", [] { return std::make_unique<RobotEffect>(); }, [] { return RobotEffect::describe(); } },
    { "Whisper", [] { return std::make_unique<WhisperEffect>(); }, [] { return WhisperEffect::describe(); } },
};

class EveryVocoder : public ::testing::TestWithParam<VocoderCase>
{
};

TEST_P(EveryVocoder, IsSilentForTheFirstHopAndReportsItsLatency)
{
    auto effect = GetParam().make();
    // Blocks of 100 never line up with the 256-sample hop, so frame boundaries fall inside blocks.
    startLikeRenderGraph(*effect, GetParam().describe(), sampleRate, 100, 7);
    EXPECT_EQ(effect->getLatencySamples(), 1024);

    const auto in = whiteNoise(4 * frame, 3, 0.7f);
    const auto out = processedBy(*effect, in, 100);
    // The first frame reaches output sample 256, so samples 0..255 must be exactly zero.
    EXPECT_EQ(peak(out, 0, hop), 0.0f);
    EXPECT_GT(rms(out, 2 * frame), 0.01) << "and then it sounds";
    EXPECT_TRUE(allFinite(out));
}

TEST_P(EveryVocoder, ResetStartsTheFrameClockAfresh)
{
    auto effect = GetParam().make();
    startLikeRenderGraph(*effect, GetParam().describe(), sampleRate, 512, 7);
    // 3 * 1024 + 100 = 3172 samples is 12 hops plus 100, so reset arrives partway through a hop.
    processedBy(*effect, whiteNoise(3 * frame + 100, 3, 0.7f), 512);
    effect->reset();
    const auto out = processedBy(*effect, whiteNoise(2 * frame, 4, 0.7f), 512);
    // An exactly silent first hop shows that reset rewound the frame clock and dropped the earlier
    // frames' overlapping output.
    EXPECT_EQ(peak(out, 0, hop), 0.0f);
}

TEST_P(EveryVocoder, BadInputSamplesBecomeSilenceInsteadOfPoisoningFrames)
{
    auto effect = GetParam().make();
    startLikeRenderGraph(*effect, GetParam().describe(), sampleRate, 512, 7);
    auto in = whiteNoise(12 * frame, 12, 0.5f);
    in[2000] = std::numeric_limits<float>::quiet_NaN();
    in[4000] = std::numeric_limits<float>::infinity();
    // 1e38 is finite, but squaring it or adding a few such values overflows float to infinity;
    // only the finiteness of the whole output is required.
    in[6000] = 1e38f;
    const auto out = processedBy(*effect, in, 512);
    EXPECT_TRUE(allFinite(out));
}

INSTANTIATE_TEST_SUITE_P(Vocoders, EveryVocoder, ::testing::ValuesIn(allVocoders),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Pitch shift

TEST(PitchShift, ZeroSemitonesGivesTheInput1024SamplesLate)
{
    // Each bin's synthesis phase follows its analysis phase up to rounding.
    auto effect = startedEffect<PitchShiftEffect>(sampleRate, 256, 1, { { 0, 0.0f } });
    const auto in = whiteNoise(8 * frame, 5, 0.5f);
    const auto out = processedBy(*effect, in, 256);
    double worst = 0.0;
    for (size_t n = latency; n < out.size(); ++n)
        worst = std::max(worst, static_cast<double>(std::fabs(out[n] - in[n - latency])));
    RecordProperty("worstError", std::to_string(worst));
    EXPECT_LT(worst, 2e-5);
    // latency - 3 * hop = 256, so the first hop of output must be exactly zero before any frame
    // lands.
    EXPECT_EQ(peak(out, 0, latency - 3 * hop), 0.0f);
}

// Over a long run the synthesis phases must keep following the analysis phases: a steady tone
// at 0 semitones stays the input, 1024 samples late, minute after minute. Measured as the
// error's level relative to the signal over one second at each checkpoint.
struct LongRunCase
{
    std::string name;
    std::function<std::vector<float>(int)> make;

    friend void PrintTo(const LongRunCase& c, std::ostream* os) { *os << c.name; }
};

class PitchShiftLongRun : public ::testing::TestWithParam<LongRunCase>
{
};

TEST_P(PitchShiftLongRun, ZeroSemitonesStaysTheDelayedInputForAMinute)
{
    // 60 s at 48 kHz is 2,880,000 samples; the extra 1024 lets the 60 s checkpoint compare a full
    // second of output with the delayed input.
    const int seconds = 60, length = seconds * static_cast<int>(sampleRate) + latency;
    const auto in = GetParam().make(length);
    auto effect = startedEffect<PitchShiftEffect>(sampleRate, 512, 1, { { 0, 0.0f } });
    const auto out = processedBy(*effect, in, 512);

    const auto errorDbOverSecondEnding = [&](int second) {
        // For second s the window ends at s * 48000 + 1024 and spans 48000 outputs, each paired
        // with the input 1024 samples earlier; at s = 1 that is outputs 1024..49023 against inputs
        // 0..47999.
        const int to = second * static_cast<int>(sampleRate) + latency, from = to - static_cast<int>(sampleRate);
        double error = 0.0, signal = 0.0;
        for (int n = from; n < to; ++n)
        {
            const double expected = in[static_cast<size_t>(n - latency)];
            error += (out[static_cast<size_t>(n)] - expected) * (out[static_cast<size_t>(n)] - expected);
            signal += expected * expected;
        }
        // Ratio of error energy to signal energy in decibels; -100 dB means the error energy is
        // under 1e-10 of the signal's.
        return 10.0 * std::log10(error / signal);
    };
    for (int second : { 1, 5, 20, 60 })
    {
        const double errorDb = errorDbOverSecondEnding(second);
        RecordProperty("errorDbAt" + std::to_string(second) + "s", std::to_string(errorDb));
        EXPECT_LT(errorDb, -100.0) << "after " << second << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(PitchShift, PitchShiftLongRun,
    ::testing::Values(LongRunCase { "Sine4kHz", [](int n) { return sine(4000.0, sampleRate, n, 0.5f); } },
        LongRunCase { "HarmonicTone",
            [](int n) {
                // 220 Hz with twelve harmonics falling 3 dB each, up to 2.64 kHz.
                std::vector<float> tone(static_cast<size_t>(n), 0.0f);
                // Amplitudes 0.25 * 0.7071^(h-1) add up to about 0.84, so the tone stays below
                // full scale; the twelfth partial is at 2640 Hz.
                for (int h = 1; h <= 12; ++h)
                {
                    const auto partial = sine(220.0 * h, sampleRate, n, 0.25f * static_cast<float>(std::pow(0.7071, h - 1)),
                                              0.4 * h);
                    for (size_t i = 0; i < tone.size(); ++i)
                        tone[i] += partial[i];
                }
                return tone;
            } }),
    [](const auto& info) { return info.param.name; });

// One interval: the semitone setting and the frequency ratio it should produce.
struct ShiftCase
{
    std::string name;
    float semitones;
    double ratio;

    friend void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }
};

class PitchShiftInterval : public ::testing::TestWithParam<ShiftCase>
{
};

TEST_P(PitchShiftInterval, MovesASineToTheShiftedFrequency)
{
    const auto& param = GetParam();
    auto effect = startedEffect<PitchShiftEffect>(sampleRate, 512, 1, { { 0, param.semitones } });
    const double f = 1000.0;
    const auto in = sine(f, sampleRate, 16 * frame, 0.5f);
    const auto out = processedBy(*effect, in, 512);
    // Measures from 5120 to 13312, well past the 1024-sample latency and inside the 16384-sample
    // input.
    const int from = latency + 4 * frame, to = from + 8 * frame;
    const double expected = f * param.ratio;
    const double found = dominantFrequency(out, sampleRate, 200.0, 4000.0, 2.0, from, to);
    RecordProperty("dominantHz", std::to_string(found));
    // Tolerance of 1%: for the fifth, 1000 * 2^(7/12) is about 1498.3 Hz, so anything from 1483 to
    // 1513 Hz passes.
    EXPECT_NEAR(found, expected, 0.01 * expected);
    // The shifted partial carries the level (source bins that share a target add up, targets
    // that receive none stay empty); nothing is left at the input frequency.
    EXPECT_GT(amplitudeAt(out, expected, sampleRate, from, to), 0.15);
    EXPECT_LT(amplitudeAt(out, f, sampleRate, from, to), 0.01);
}

INSTANTIATE_TEST_SUITE_P(PitchShift, PitchShiftInterval,
                         ::testing::Values(ShiftCase { "OctaveUp", 12.0f, 2.0 }, ShiftCase { "OctaveDown", -12.0f, 0.5 },
                                           ShiftCase { "FifthUp", 7.0f, std::pow(2.0, 7.0 / 12.0) }),
                         [](const auto& info) { return info.param.name; });

TEST(PitchShift, ExtremeOrMissingPitchValuesNeverBreakTheOutput)
{
    const auto in = whiteNoise(8 * frame, 5, 0.5f);
    for (float semitones : { 1000.0f, -1000.0f, 2000.0f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        // Each value gets a fresh effect, so one extreme setting cannot leave state behind for the
        // next.
        auto effect = startedEffect<PitchShiftEffect>(sampleRate, 512, 1, { { 0, semitones } });
        const auto out = processedBy(*effect, in, 512);
        EXPECT_TRUE(allFinite(out)) << semitones;
    }
    // A value that is not a number leaves the pitch where it was (here: the default, unison).
    auto unison = startedEffect<PitchShiftEffect>(sampleRate, 512, 1, { { 0, 0.0f } });
    auto poked = startedEffect<PitchShiftEffect>(sampleRate, 512, 1, { { 0, 0.0f } });
    poked->setParameter(0, std::numeric_limits<float>::quiet_NaN());
    poked->setParameter(1, 12.0f);
    const auto a = processedBy(*unison, in, 512), b = processedBy(*poked, in, 512);
    // Equality byte for byte also shows that writing 12 to index 1 changes nothing in this output.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

// ---------------------------------------------------------------------------------------------
// Robotise and whisperise against a double-precision model of the short-time Fourier engine:
// frame m covers input samples 256 m - 1024 .. 256 m - 1 and reaches output samples 256 m ..,
// windowed twice by the periodic Hann and scaled by 2/3; edit() changes each frame's spectrum.
std::vector<double> referenceVocoder(const std::vector<float>& in,
                                     const std::function<void(std::vector<double>& bins)>& edit)
{
    // Periodic Hann: the cosine's period is the full 1024-sample frame, not 1023.
    std::vector<double> window(frame), out(in.size(), 0.0);
    for (int i = 0; i < frame; ++i)
        window[static_cast<size_t>(i)] = 0.5 * (1.0 - std::cos(2.0 * 3.14159265358979323846 * i / frame));
    // Frame m = 1 reads inputs -768..255, zero-filled below 0, and writes outputs 256..1279;
    // frames stop once 256 * m reaches the input's length.
    for (int m = 1; hop * m < static_cast<int>(in.size()); ++m)
    {
        // Holds the real and imaginary parts of 1024 complex bins interleaved; the windowed frame
        // fills only the real slots.
        std::vector<double> bins(2 * frame, 0.0);
        for (int i = 0; i < frame; ++i)
        {
            const int t = hop * m - frame + i;
            bins[2 * static_cast<size_t>(i)] = (t >= 0 ? in[static_cast<size_t>(t)] : 0.0) * window[static_cast<size_t>(i)];
        }
        referenceFft(bins, false);
        edit(bins);
        referenceFft(bins, true);
        // Stops at the output's end, so the tails of the last frames are dropped instead of being
        // written past it.
        for (int i = 0; i < frame && hop * m + i < static_cast<int>(out.size()); ++i)
            out[static_cast<size_t>(hop * m + i)] += bins[2 * static_cast<size_t>(i)] * window[static_cast<size_t>(i)] * (2.0 / 3.0);
    }
    return out;
}

// Largest absolute difference between samples; expected must be at least as long as out.
double worstDifference(const std::vector<float>& out, const std::vector<double>& expected)
{
    double worst = 0.0;
    for (size_t n = 0; n < out.size(); ++n)
        worst = std::max(worst, std::fabs(out[n] - expected[n]));
    return worst;
}

TEST(Robot, ZeroesEveryPhaseOfEveryFrame)
{
    auto effect = startedEffect<RobotEffect>(sampleRate, 512, 1);
    const auto in = whiteNoise(12 * frame, 8, 0.5f);
    const auto out = processedBy(*effect, in, 512);
    const auto expected = referenceVocoder(in, [](std::vector<double>& bins) {
        // Every complex bin, the mirrored half included, keeps its magnitude as a real value with
        // zero phase.
        for (size_t k = 0; k < bins.size(); k += 2)
        {
            bins[k] = std::hypot(bins[k], bins[k + 1]);
            bins[k + 1] = 0.0;
        }
    });
    EXPECT_LT(worstDifference(out, expected), 2e-5);
}

// Robotise keeps every frame uncentred, so its zero-phase resynthesis gathers at the frame's
// edges where the synthesis window is small: the level drops. Measured here and recorded.
struct LevelCase
{
    std::string name;
    std::function<std::vector<float>()> signal;

    friend void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
};

class RobotLevel : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P(RobotLevel, DropsWellBelowTheInputLevel)
{
    auto effect = startedEffect<RobotEffect>(sampleRate, 512, 1);
    const auto in = GetParam().signal();
    const auto out = processedBy(*effect, in, 512);
    // Starts the output at 2048 and the input at 1024, so the silent lead-in and the ramp of the
    // first frames do not skew the ratio.
    const double ratio = rms(out, 2 * latency) / rms(in, latency, static_cast<int>(in.size()) - latency);
    RecordProperty("outputToInputRms", std::to_string(ratio));
    RecordProperty("outputToInputDb", std::to_string(20.0 * std::log10(ratio)));
    std::cout << GetParam().name << ": robotise output/input RMS " << ratio << " (" << 20.0 * std::log10(ratio)
              << " dB)\n";
    EXPECT_GT(ratio, 0.01);
    // The ratio must lie between -40 dB and about -3.1 dB (20 * log10 0.7).
    EXPECT_LT(ratio, 0.7);
}

std::vector<float> harmonicTone()
{
    // 16 harmonics of 110 Hz falling at 6 dB per octave: a bright, voiced test tone.
    std::vector<float> out(static_cast<size_t>(48 * frame), 0.0f);
    // Partials at 110..1760 Hz with amplitude 0.3 / h, so each octave halves the level; the tone
    // is 48 frames, 49152 samples, long.
    for (int h = 1; h <= 16; ++h)
    {
        const auto partial = sine(110.0 * h, sampleRate, static_cast<int>(out.size()), 0.3f / h, 0.7 * h);
        for (size_t n = 0; n < out.size(); ++n)
            out[n] += partial[n];
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Robot, RobotLevel,
                         ::testing::Values(LevelCase { "WhiteNoise", [] { return whiteNoise(48 * frame, 31, 0.5f); } },
                                           LevelCase { "HarmonicTone", harmonicTone }),
                         [](const auto& info) { return info.param.name; });

TEST(Whisper, DrawsOnePhasePerBinAscendingFromTheVoiceSeed)
{
    const uint32_t seed = 0xdeadbeefu;
    auto effect = startedEffect<WhisperEffect>(sampleRate, 512, seed);
    const auto in = whiteNoise(12 * frame, 8, 0.5f);
    const auto out = processedBy(*effect, in, 512);

    juce::Random random;
    // Seeded with the same value as the effect's voice seed, widened through uint64_t so the
    // 64-bit seed is not sign-extended.
    random.setSeed(static_cast<juce::int64>(static_cast<uint64_t>(seed)));
    const auto expected = referenceVocoder(in, [&](std::vector<double>& bins) {
        // One draw per bin from 0 to 512, in ascending order, DC and Nyquist included, and the
        // sequence carries on from frame to frame; the effect must consume its random values in
        // exactly this order.
        for (int k = 0; k <= frame / 2; ++k)
        {
            const size_t i = 2 * static_cast<size_t>(k);
            const double m = std::hypot(bins[i], bins[i + 1]);
            // nextFloat in [0, 1), scaled to a phase in [0, 2π).
            const double phi = static_cast<double>(random.nextFloat() * 6.2831855f);
            bins[i] = m * std::cos(phi);
            bins[i + 1] = m * std::sin(phi);
            // Mirrored bins get the complex conjugate so the inverse transform is real; DC and
            // Nyquist have no mirror.
            if (k > 0 && k < frame / 2)
            {
                bins[2 * static_cast<size_t>(frame - k)] = bins[i];
                bins[2 * static_cast<size_t>(frame - k) + 1] = -bins[i + 1];
            }
        }
    });
    EXPECT_LT(worstDifference(out, expected), 2e-5);
}

TEST(Whisper, SameSeedAgreesAndOtherSeedsDiffer)
{
    const auto in = whiteNoise(16 * frame, 8, 0.5f);
    const auto run = [&](uint32_t seed) {
        // Blocks of 300 split the 256-sample hop differently from the other tests.
        auto effect = startedEffect<WhisperEffect>(sampleRate, 300, seed);
        return processedBy(*effect, in, 300);
    };
    const auto first = run(77), again = run(77), other = run(78);
    EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(float)), 0);
    double difference = 0.0;
    for (size_t n = 0; n < first.size(); ++n)
        difference += std::fabs(first[n] - other[n]);
    // A mean absolute difference above 0.01 per sample rules out seeds that differ only in a few
    // samples.
    EXPECT_GT(difference / first.size(), 1e-2);
}

} // namespace
