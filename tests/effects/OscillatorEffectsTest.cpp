/*
 * Checks the tremolo and ring modulator, which take the same four parameters, by running test
 * signals through a prepared effect and comparing the output with closed-form expectations. On a
 * constant input the output is the gain curve itself; on tones it is the expected sidebands; on
 * noise the output is compared exactly across parameter values, depth zero, block sizes and a
 * reset. Each parameterised suite pairs a case struct with a name generator that turns each case's
 * name into its test name.
 */
#include "effects/RingModEffect.h"
#include "effects/TremoloEffect.h"

#include "support/EffectHarness.h"
#include "support/TestNames.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace orv::engine::effects;
using namespace orv::test;

// Parameters of both: 0 rate (or carrier), 1 depth, 2 shape, 3 phase.

struct GainCurveCase
{
    std::string name;
    // Selects the ring modulator over the tremolo; it also picks which gain formula the reference
    // uses.
    bool ringMod;
    // Passed as parameter 2 after a cast to float, and as the shape index of the reference
    // oscillator.
    int shape;
    float rate, depth, phase;
};

class OscillatorGainCurve : public ::testing::TestWithParam<GainCurveCase>
{
};

TEST_P(OscillatorGainCurve, FollowsTheWaveformSampleBySample)
{
    // Fed a constant 1, the output is the gain curve itself: 1 - depth u(t) for the tremolo,
    // (1 - depth) + depth (2 u(t) - 1) for the ring modulator, with t = phase + n rate / fs.
    // At 32768 Hz with power-of-two rates the phase steps are exact binary fractions, so the
    // single-precision phase accumulates without drift and the curve can be compared sample
    // by sample; only right at a square's edge may a sample fall either side.
    const auto& c = GetParam();
    constexpr double fs = 32768.0;
    const std::vector<ParameterSetting> parameters { { 0, c.rate }, { 1, c.depth }, { 2, static_cast<float>(c.shape) }, { 3, c.phase } };
    std::vector<float> out;
    if (c.ringMod)
    {
        auto effect = preparedEffect<RingModEffect>(fs, parameters);
        // The constant input runs in blocks of 333 samples, so block edges fall at arbitrary
        // points of the cycle.
        out = processedBy(effect, dc(9600), 333);
    }
    else
    {
        auto effect = preparedEffect<TremoloEffect>(fs, parameters);
        out = processedBy(effect, dc(9600), 333);
    }
    const double depth = c.depth;
    const auto gain = [&](double t) {
        const double u = unipolarLfoReference(c.shape, t);
        // At depth 1 the ring modulator swings over -1..1 as 2u - 1. At depth 0.5 it reduces to u,
        // and the tremolo at depth 1 to 1 - u.
        return c.ringMod ? (1.0 - depth) + depth * (2.0 * u - 1.0) : 1.0 - depth * u;
    };
    for (int n = 0; n < static_cast<int>(out.size()); ++n)
    {
        const double t = c.phase + n * static_cast<double>(c.rate) / fs;
        // The sample passes if the curve matches at t or one millionth of a cycle either side,
        // which absorbs a square edge landing on the other sample.
        double error = 1e9;
        for (double shift : { -1e-6, 0.0, 1e-6 })
            error = std::min(error, std::abs(out[static_cast<size_t>(n)] - gain(t + shift)));
        ASSERT_LT(error, 1e-4) << "sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(OscillatorEffects, OscillatorGainCurve,
    ::testing::Values(GainCurveCase { "tremolo_sine", false, 0, 4.0f, 0.5f, 0.0f },
        GainCurveCase { "tremolo_triangle", false, 1, 8.0f, 1.0f, 0.1f },
        GainCurveCase { "tremolo_square", false, 2, 16.0f, 1.0f, 0.0f },
        GainCurveCase { "tremolo_soft_square", false, 3, 16.0f, 0.8f, 0.6f },
        GainCurveCase { "ringmod_sine", true, 0, 128.0f, 1.0f, 0.0f },
        GainCurveCase { "ringmod_triangle", true, 1, 64.0f, 0.7f, 0.9f },
        GainCurveCase { "ringmod_square_half_depth", true, 2, 32.0f, 0.5f, 0.3f },
        GainCurveCase { "ringmod_soft_square", true, 3, 32.0f, 1.0f, 0.2f }),
    [](const auto& info) { return info.param.name; });

TEST(TremoloEffect, SquareAtFullDepthSilencesTheFirstHalfOfEachCycle)
{
    // 20 Hz at 48 kHz: 2400 samples a cycle, u = 1 (silence) for the first 1200.
    auto tremolo = preparedEffect<TremoloEffect>(48000.0, { { 0, 20.0f }, { 1, 1.0f }, { 2, 2.0f }, { 3, 0.0f } });
    const auto noise = whiteNoise(4800, 3);
    const auto out = processedBy(tremolo, noise, 100);
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        const int start = cycle * 2400;
        // 2400 samples a cycle at 20 Hz. The two samples on each side of both edges are skipped,
        // and the rest must be exactly 0 or exactly the input.
        for (int n = start + 2; n < start + 1198; ++n)
            ASSERT_EQ(out[static_cast<size_t>(n)], 0.0f) << n;
        for (int n = start + 1202; n < start + 2398; ++n)
            ASSERT_EQ(out[static_cast<size_t>(n)], noise[static_cast<size_t>(n)]) << n;
    }
}

TEST(TremoloEffect, SineAmplitudeModulationSidebands)
{
    // x (1 - d (0.5 + 0.5 sin)) = x ((1 - d/2) - (d/2) sin): a 1 kHz tone keeps 1 - d/2 and
    // gains sidebands of d/4 at 1 kHz +- rate.
    constexpr double fs = 48000.0;
    auto tremolo = preparedEffect<TremoloEffect>(fs, { { 0, 20.0f }, { 1, 0.6f }, { 2, 0.0f }, { 3, 0.0f } });
    const auto out = processedBy(tremolo, sine(1000.0, fs, 48000));
    // With d = 0.6 the carrier keeps 1 - 0.3 = 0.7, and each sideband at 980 and 1020 Hz gets 0.6
    // / 4 = 0.15.
    EXPECT_NEAR(amplitudeAt(out, 1000.0, fs), 0.7, 1e-3);
    EXPECT_NEAR(amplitudeAt(out, 980.0, fs), 0.15, 1e-3);
    EXPECT_NEAR(amplitudeAt(out, 1020.0, fs), 0.15, 1e-3);
}

TEST(TremoloEffect, SinePhaseQuarterStartsAtTheDeepestPoint)
{
    auto tremolo = preparedEffect<TremoloEffect>(48000.0, { { 0, 4.0f }, { 1, 1.0f }, { 2, 0.0f }, { 3, 0.25f } });
    const auto out = processedBy(tremolo, dc(4));
    // The unipolar sine 0.5 + 0.5 sin peaks at a quarter cycle, so full depth gives a gain of
    // exactly 0 on the first sample.
    EXPECT_EQ(out[0], 0.0f);
}

TEST(RingModEffect, FullDepthSineMovesTheToneToSumAndDifference)
{
    constexpr double fs = 48000.0;
    auto ringMod = preparedEffect<RingModEffect>(fs, { { 0, 120.0f }, { 1, 1.0f }, { 2, 0.0f }, { 3, 0.0f } });
    const auto out = processedBy(ringMod, sine(1000.0, fs, 48000));
    // At full depth the sine carrier gain is plain sin, and a 1 kHz tone times 120 Hz splits into
    // 880 and 1120 Hz at half amplitude each, leaving nothing at 1 kHz.
    EXPECT_NEAR(amplitudeAt(out, 880.0, fs), 0.5, 1e-3);
    EXPECT_NEAR(amplitudeAt(out, 1120.0, fs), 0.5, 1e-3);
    EXPECT_LT(amplitudeAt(out, 1000.0, fs), 1e-4);
}

TEST(RingModEffect, SquareAtHalfDepthGatesEachHalfCycle)
{
    // Gain (1 - 0.5) + 0.5 c with c = +-1: 1 for the first half cycle, 0 for the second.
    auto ringMod = preparedEffect<RingModEffect>(48000.0, { { 0, 100.0f }, { 1, 0.5f }, { 2, 2.0f }, { 3, 0.0f } });
    const auto out = processedBy(ringMod, dc(960));
    for (int n = 0; n < 960; ++n)
    {
        const int inCycle = n % 480;
        // 100 Hz at 48 kHz gives 480 samples a cycle. The samples at 0, 1, 239 to 241 and 479 lie
        // on or next to an edge and are not checked.
        if (inCycle > 1 && inCycle < 239)
        {
            ASSERT_EQ(out[static_cast<size_t>(n)], 1.0f) << n;
        }
        else if (inCycle > 241 && inCycle < 479)
        {
            ASSERT_EQ(out[static_cast<size_t>(n)], 0.0f) << n;
        }
    }
}

struct EquivalentValueCase
{
    std::string name;
    int index;
    float given, equivalent;
};

class OscillatorParameterValue : public ::testing::TestWithParam<EquivalentValueCase>
{
};

TEST_P(OscillatorParameterValue, ActsAsItsEquivalent)
{
    const auto& c = GetParam();
    const auto noise = whiteNoise(3000, 4);
    const std::vector<ParameterSetting> base { { 0, 9.0f }, { 1, 0.8f }, { 2, 1.0f }, { 3, 0.1f } };
    auto withValue = [&](float value) {
        auto parameters = base;
        // Repeats an index already set in base; the test relies on the appended, later setting
        // being the one that takes effect.
        parameters.push_back({ c.index, value });
        auto tremolo = preparedEffect<TremoloEffect>(48000.0, parameters);
        auto ringMod = preparedEffect<RingModEffect>(48000.0, parameters);
        return std::pair { processedBy(tremolo, noise), processedBy(ringMod, noise) };
    };
    // Both effects' outputs must match bit for bit, not just within a tolerance.
    EXPECT_EQ(withValue(c.given), withValue(c.equivalent));
}

INSTANTIATE_TEST_SUITE_P(OscillatorEffects, OscillatorParameterValue,
    ::testing::Values(EquivalentValueCase { "phase_minus_quarter_is_three_quarters", 3, -0.25f, 0.75f },
        EquivalentValueCase { "phase_one_and_a_quarter_is_a_quarter", 3, 1.25f, 0.25f },
        EquivalentValueCase { "phase_one_is_zero", 3, 1.0f, 0.0f },
        EquivalentValueCase { "shape_2_5_is_square", 2, 2.5f, 2.0f },
        EquivalentValueCase { "shape_1_5_is_square", 2, 1.5f, 2.0f },
        EquivalentValueCase { "shape_3_7_is_soft_square", 2, 3.7f, 3.0f },
        EquivalentValueCase { "shape_minus_2_is_sine", 2, -2.0f, 0.0f }),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(OscillatorEffects, DepthZeroLeavesTheSignalUnchanged)
{
    const auto noise = whiteNoise(4000, 5);
    for (int shape = 0; shape < 4; ++shape)
    {
        // Phase is left at its default, and depth 0 must pass the noise through unchanged for
        // every shape.
        auto tremolo = preparedEffect<TremoloEffect>(44100.0, { { 0, 7.0f }, { 1, 0.0f }, { 2, static_cast<float>(shape) } });
        auto ringMod = preparedEffect<RingModEffect>(44100.0, { { 0, 700.0f }, { 1, 0.0f }, { 2, static_cast<float>(shape) } });
        EXPECT_EQ(processedBy(tremolo, noise), noise) << shape;
        EXPECT_EQ(processedBy(ringMod, noise), noise) << shape;
    }
}

TEST(OscillatorEffects, ResetRestartsThePhaseAndBlocksDoNotMatter)
{
    const auto noise = whiteNoise(5000, 6);
    auto a = preparedEffect<RingModEffect>(48000.0, { { 0, 333.0f }, { 3, 0.4f } });
    // The reference pass runs in 512-sample blocks. After unrelated input and a reset,
    // single-sample processing must reproduce it exactly.
    const auto first = processedBy(a, noise, 512);
    processedBy(a, whiteNoise(777, 7));
    a.reset();
    EXPECT_EQ(processedBy(a, noise, 1), first);
}
