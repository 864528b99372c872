/*
 * Tests the compressor's hard-knee curve, its attack and release smoothing, and how it handles odd
 * settings and state. Each test either builds a prepared effect with all five parameters through
 * `compressor` or uses an unprepared one. It feeds in a square wave, which holds one level on
 * every sample, or noise. It then checks the output against a double-precision model:
 * `compressedDb` for the settled level and a one-pole exponential in dB for the transitions.
 */
#include "effects/CompressorEffect.h"
#include "support/EffectHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using orv::engine::effects::CompressorEffect;
using namespace orv::test;

namespace
{
// Parameter positions, by their catalogue ids.
const auto descriptor = CompressorEffect::describe();
const int threshold = parameterIndex(descriptor, "threshold");
const int ratio = parameterIndex(descriptor, "ratio");
const int attack = parameterIndex(descriptor, "attack");
const int release = parameterIndex(descriptor, "release");
const int makeup = parameterIndex(descriptor, "makeup");

// The hard-knee static curve in double: output level for an input level.
double compressedDb(double levelDb, double thresholdDb, double r, double makeupDb)
{
    // Example: level -6, threshold -18, ratio 4 gives -18 + 12 / 4 = -15 dB. At the threshold both
    // branches agree, and ratio 1 returns the level unchanged.
    const double y = levelDb < thresholdDb ? levelDb : thresholdDb + (levelDb - thresholdDb) / r;
    return y + makeupDb;
}

// Returns an effect already prepared at this sample rate with all five parameters set, so tests
// start from a known state.
CompressorEffect compressor(
    double sampleRate, float thresholdDb, float r, float attackMs, float releaseMs, float makeupDb)
{
    return preparedEffect<CompressorEffect>(sampleRate, { { threshold, thresholdDb }, { ratio, r },
        { attack, attackMs }, { release, releaseMs }, { makeup, makeupDb } });
}
} // namespace

TEST(CompressorEffect, WithoutSmoothingMinusSixComesOutAtMinusFifteen)
{
    // Before prepare the coefficients are zero: the gain computer acts on every sample at once.
    CompressorEffect c;
    c.setParameter(threshold, -18.0f);
    c.setParameter(ratio, 4.0f);
    c.setParameter(makeup, 0.0f);
    float x = 0.501f;
    c.process(&x, 1);
    // 0.501 is about -6 dB, so the curve gives -15 dB, a gain of 10^(-15/20), about 0.178, which
    // the next line checks directly.
    EXPECT_NEAR(gainToDb(x), compressedDb(gainToDb(0.501), -18.0, 4.0, 0.0), 1e-4);
    EXPECT_NEAR(x, 0.178, 0.0005);

    float quiet = -0.05f; // -26 dB: below the threshold, untouched
    c.process(&quiet, 1);
    EXPECT_NEAR(quiet, -0.05f, 1e-6);
}

TEST(CompressorEffect, NonPositiveSampleRateKeepsTheCoefficients)
{
    CompressorEffect c;
    c.prepare(0.0, 512);
    c.setParameter(threshold, -18.0f);
    c.setParameter(ratio, 4.0f);
    c.setParameter(attack, 50.0f); // stored, but no coefficient without a sample rate
    float x = 0.501f;
    c.process(&x, 1);
    // A zero sample rate leaves the coefficients as an unprepared effect has them, so the full
    // reduction still lands on this one sample.
    EXPECT_NEAR(x, 0.178, 0.0005);
}

TEST(CompressorEffect, ExactZeroAndNearSilencePassUnchanged)
{
    auto c = compressor(48000.0, -60.0f, 20.0f, 0.1f, 10.0f, 0.0f);
    // 5e-7 is about -126 dB, far below the -60 dB threshold, so even ratio 20 must leave these
    // samples bit for bit as they were.
    std::vector<float> block = { 0.0f, 5e-7f, -5e-7f, 0.0f };
    const auto in = block;
    c.process(block.data(), 4);
    EXPECT_EQ(block, in);
}

namespace
{
struct CurveCase
{
    std::string label;
    float thresholdDb, ratio, makeupDb;
    double inputDb;
};
} // namespace

class CompressorStaticCurve : public ::testing::TestWithParam<CurveCase>
{
};

TEST_P(CompressorStaticCurve, SettlesOnTheCurve)
{
    // A square wave holds its instantaneous level, so once the detector settles the output
    // level is exactly the static curve's.
    const auto& p = GetParam();
    const double sr = 48000.0;
    auto c = compressor(sr, p.thresholdDb, p.ratio, 5.0f, 50.0f, p.makeupDb);
    // 187.5 Hz at 48 kHz is exactly 256 samples per period, so every measured stretch holds whole
    // cycles.
    auto signal = square(187.5, sr, 48000, static_cast<float>(dbToGain(p.inputDb)));
    processInBlocks(signal, 480, [&](float* d, int n) { c.process(d, n); });
    // Measured from sample 38400, 0.8 s in, long after the 5 ms attack and 50 ms release have
    // settled.
    const double outDb = gainToDb(rms(signal, 38400));
    EXPECT_NEAR(outDb, compressedDb(p.inputDb, p.thresholdDb, p.ratio, p.makeupDb), 0.01);
}

INSTANTIATE_TEST_SUITE_P(CompressorEffect, CompressorStaticCurve,
    ::testing::Values(CurveCase { "below_threshold", -18.0f, 4.0f, 0.0f, -30.0 },
        CurveCase { "below_threshold_with_makeup", -18.0f, 4.0f, 6.0f, -30.0 },
        CurveCase { "ratio_4", -18.0f, 4.0f, 0.0f, -6.0 }, CurveCase { "ratio_2", -24.0f, 2.0f, 0.0f, -4.0 },
        CurveCase { "ratio_20_limits", -30.0f, 20.0f, 0.0f, 0.0 },
        CurveCase { "ratio_1_is_transparent", -40.0f, 1.0f, 0.0f, -3.0 },
        CurveCase { "makeup_after_compression", -20.0f, 4.0f, 12.0f, -8.0 },
        CurveCase { "hot_input", -18.0f, 4.0f, 0.0f, 12.0 }),
    [](const auto& info) { return info.param.label; });

TEST(CompressorEffect, AttackTimeGovernsGrowingReduction)
{
    const double sr = 48000.0;
    const float attackMs = 10.0f, releaseMs = 120.0f;
    auto c = compressor(sr, -18.0f, 4.0f, attackMs, releaseMs, 0.0f);
    const int step = 4800;
    // Quiet (below the threshold), then a jump to -6 dB: the reduction heads for 9 dB.
    auto in = square(200.0, sr, 48000, static_cast<float>(dbToGain(-40.0)));
    const float loud = static_cast<float>(dbToGain(-6.0));
    for (size_t i = step; i < in.size(); ++i)
        in[i] = in[i] > 0.0f ? loud : -loud;
    auto out = in;
    processInBlocks(out, 512, [&](float* d, int n) { c.process(d, n); });

    // The reduction to reach is the input level less the curve's output: -6 - (-15) = 9 dB.
    const double target = gainToDb(loud) - compressedDb(gainToDb(loud), -18.0, 4.0, 0.0);
    // exp(-1/480) per sample for 10 ms at 48 kHz. The k + 1 below counts the step already taken on
    // the jump's first sample. At k = 479 that gives 1 - e^-1, about 63%, or 5.69 dB.
    const double coeff = std::exp(-1.0 / (attackMs * 0.001 * sr));
    for (int k : { 0, 47, 479, 1439 })
    {
        const double expected = target * (1.0 - std::pow(coeff, k + 1));
        EXPECT_NEAR(-appliedGainDb(in, out, step + k), expected, 0.01) << k;
    }
    // One time constant after the jump the reduction has covered 1 - 1/e of the way.
    EXPECT_NEAR(-appliedGainDb(in, out, step + 479) / target, 1.0 - std::exp(-1.0), 0.002);
}

TEST(CompressorEffect, ReleaseTimeGovernsShrinkingReduction)
{
    const double sr = 48000.0;
    const float attackMs = 1.0f, releaseMs = 120.0f;
    auto c = compressor(sr, -18.0f, 4.0f, attackMs, releaseMs, 0.0f);
    const int step = 24000;
    auto in = square(200.0, sr, 48000, static_cast<float>(dbToGain(-6.0)));
    const float quiet = static_cast<float>(dbToGain(-30.0));
    for (size_t i = step; i < in.size(); ++i)
        in[i] = in[i] > 0.0f ? quiet : -quiet;
    auto out = in;
    processInBlocks(out, 512, [&](float* d, int n) { c.process(d, n); });

    // The reduction held at -6 dB before the drop, 9 dB, decays toward zero once the input falls
    // below the threshold.
    const double held = gainToDb(dbToGain(-6.0)) - compressedDb(-6.0, -18.0, 4.0, 0.0);
    EXPECT_NEAR(-appliedGainDb(in, out, step - 1), held, 0.01);
    // 120 ms gives exp(-1/5760). At k = 5759 the 9 dB has shrunk to 9/e, about 3.31 dB.
    const double coeff = std::exp(-1.0 / (releaseMs * 0.001 * sr));
    for (int k : { 0, 100, 5759, 15000 })
        EXPECT_NEAR(-appliedGainDb(in, out, step + k), held * std::pow(coeff, k + 1), 0.01) << k;
}

TEST(CompressorEffect, ChangingAttackRecomputesItsCoefficient)
{
    const double sr = 48000.0;
    auto slow = compressor(sr, -18.0f, 4.0f, 10.0f, 120.0f, 0.0f);
    auto fast = compressor(sr, -18.0f, 4.0f, 10.0f, 120.0f, 0.0f);
    fast.setParameter(attack, 0.1f);
    // 480 samples of a 0.5 square, about -6 dB, which is 12 dB over the threshold.
    auto a = square(200.0, sr, 480, 0.5f);
    auto b = a;
    slow.process(a.data(), 480);
    fast.process(b.data(), 480);
    // After 2 ms the fast detector has settled and the slow one has not.
    EXPECT_LT(std::abs(b[100]), std::abs(a[100]) * 0.8f);
    EXPECT_NEAR(gainToDb(std::abs(b[200])), compressedDb(gainToDb(0.5), -18.0, 4.0, 0.0), 0.01);
}

TEST(CompressorEffect, ResetForgetsTheReduction)
{
    const double sr = 48000.0;
    auto used = compressor(sr, -30.0f, 10.0f, 1.0f, 500.0f, 3.0f);
    auto loud = square(200.0, sr, 4800, 0.9f);
    used.process(loud.data(), 4800);
    used.reset();
    auto fresh = compressor(sr, -30.0f, 10.0f, 1.0f, 500.0f, 3.0f);
    const auto noise = whiteNoise(1024, 5, 0.3f);
    // The comparison is exact, so `reset` must clear every bit of detector state left by the loud
    // burst.
    EXPECT_EQ(processedBy(used, noise, 1024), processedBy(fresh, noise, 1024));
}

TEST(CompressorEffect, IgnoresIndicesItDoesNotHave)
{
    CompressorEffect c;
    c.setParameter(threshold, -18.0f);
    c.setParameter(ratio, 4.0f);
    // Indices 5 and -1 name no parameter here. The sample must still land at the -18 dB, 4:1 value
    // of 0.178.
    c.setParameter(5, -60.0f);
    c.setParameter(-1, 20.0f);
    float x = 0.501f;
    c.process(&x, 1);
    EXPECT_NEAR(x, 0.178, 0.0005);
}
