#include "effects/GateEffect.h"
#include "support/EffectHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using orv::engine::effects::GateEffect;
using namespace orv::test;

namespace
{
enum Param
{
    threshold = 0,
    ratio,
    attack,
    release,
    floorParam
};

// The expander's static curve in double: the level it aims at, never below threshold + floor.
double expandedDb(double levelDb, double thresholdDb, double r, double floorDb)
{
    double y = levelDb >= thresholdDb ? levelDb : thresholdDb + (levelDb - thresholdDb) * r;
    return std::max(y, thresholdDb + floorDb);
}

// Without prepare the coefficients are zero and every sample gets its target at once.
GateEffect instantGate(float thresholdDb, float r, float floorDb)
{
    GateEffect g;
    g.setParameter(threshold, thresholdDb);
    g.setParameter(ratio, r);
    g.setParameter(floorParam, floorDb);
    return g;
}

GateEffect gate(double sampleRate, float thresholdDb, float r, float attackMs, float releaseMs, float floorDb)
{
    return preparedEffect<GateEffect>(sampleRate, { { threshold, thresholdDb }, { ratio, r }, { attack, attackMs },
        { release, releaseMs }, { floorParam, floorDb } });
}
} // namespace

namespace
{
struct InstantCase
{
    std::string label;
    float thresholdDb, ratio, floorDb;
    double inputDb, outputDb;
};
} // namespace

class GateInstant : public ::testing::TestWithParam<InstantCase>
{
};

TEST_P(GateInstant, MapsOneSample)
{
    const auto& p = GetParam();
    auto g = instantGate(p.thresholdDb, p.ratio, p.floorDb);
    for (float sign : { 1.0f, -1.0f })
    {
        float x = sign * static_cast<float>(dbToGain(p.inputDb));
        g.process(&x, 1);
        EXPECT_NEAR(gainToDb(std::abs(x)), p.outputDb, 1e-3);
        EXPECT_EQ(std::signbit(x), sign < 0.0f);
        EXPECT_NEAR(p.outputDb, expandedDb(p.inputDb, p.thresholdDb, p.ratio, p.floorDb), 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(GateEffect, GateInstant,
    ::testing::Values(InstantCase { "above_threshold_untouched", -40.0f, 4.0f, -60.0f, -30.0, -30.0 },
        InstantCase { "at_threshold_untouched", -40.0f, 4.0f, -60.0f, -40.0, -40.0 },
        InstantCase { "minus_50_expands_to_minus_80", -40.0f, 4.0f, -60.0f, -50.0, -80.0 },
        InstantCase { "minus_90_expands_to_the_floor_level", -40.0f, 4.0f, -60.0f, -90.0, -100.0 },
        InstantCase { "minus_110_is_raised_to_the_floor_level", -40.0f, 4.0f, -60.0f, -110.0, -100.0 },
        InstantCase { "floor_0_lifts_to_threshold", -40.0f, 4.0f, 0.0f, -60.0, -40.0 },
        InstantCase { "floor_0_lifts_quiet_to_threshold", -20.0f, 10.0f, 0.0f, -100.0, -20.0 },
        InstantCase { "ratio_1_is_transparent", -40.0f, 1.0f, -80.0f, -70.0, -70.0 }),
    [](const auto& info) { return info.param.label; });

TEST(GateEffect, NearSilenceIsRaisedButExactZeroStaysZero)
{
    auto g = instantGate(-40.0f, 4.0f, -60.0f);
    // Below 1e-6 the level reads as -120 dB, whose target is -100 dB: +20 dB.
    float tiny = 5e-7f;
    g.process(&tiny, 1);
    EXPECT_NEAR(tiny, 5e-6f, 1e-9f);
    float zero = 0.0f;
    g.process(&zero, 1);
    EXPECT_EQ(zero, 0.0f);
}

TEST(GateEffect, StaticCurveMeasuredOnASignal)
{
    const double sr = 48000.0;
    for (double inputDb : { -10.0, -45.0, -55.0, -70.0 })
    {
        auto g = gate(sr, -40.0f, 4.0f, 5.0f, 150.0f, -60.0f);
        auto signal = square(187.5, sr, 48000, static_cast<float>(dbToGain(inputDb)));
        processInBlocks(signal, 480, [&](float* d, int n) { g.process(d, n); });
        EXPECT_NEAR(gainToDb(rms(signal, 38400)), expandedDb(inputDb, -40.0, 4.0, -60.0), 0.01) << inputDb;
    }
}

TEST(GateEffect, AttackClosesAndReleaseOpens)
{
    const double sr = 48000.0;
    const float attackMs = 5.0f, releaseMs = 150.0f;
    auto g = gate(sr, -40.0f, 4.0f, attackMs, releaseMs, -60.0f);
    const int drop = 9600, rise = 33600;
    auto in = square(200.0, sr, 57600, static_cast<float>(dbToGain(-20.0)));
    const float quiet = static_cast<float>(dbToGain(-50.0));
    for (int i = drop; i < rise; ++i)
        in[size_t(i)] = in[size_t(i)] > 0.0f ? quiet : -quiet;
    auto out = in;
    processInBlocks(out, 512, [&](float* d, int n) { g.process(d, n); });

    // Closing: the reduction grows toward 30 dB with the attack time.
    const double closed = -50.0 - expandedDb(-50.0, -40.0, 4.0, -60.0);
    const double a = std::exp(-1.0 / (attackMs * 0.001 * sr));
    for (int k : { 0, 239, 1000 })
        EXPECT_NEAR(-appliedGainDb(in, out, drop + k), closed * (1.0 - std::pow(a, k + 1)), 0.01) << k;

    // Opening: it shrinks with the release time.
    EXPECT_NEAR(-appliedGainDb(in, out, rise - 1), closed, 0.01);
    const double r = std::exp(-1.0 / (releaseMs * 0.001 * sr));
    for (int k : { 0, 7199, 20000 })
        EXPECT_NEAR(-appliedGainDb(in, out, rise + k), closed * std::pow(r, k + 1), 0.01) << k;
}

TEST(GateEffect, ResetOpensTheGate)
{
    const double sr = 48000.0;
    auto used = gate(sr, -40.0f, 4.0f, 5.0f, 1000.0f, -60.0f);
    auto quiet = square(200.0, sr, 9600, 0.001f);
    used.process(quiet.data(), 9600);
    used.reset();
    auto fresh = gate(sr, -40.0f, 4.0f, 5.0f, 1000.0f, -60.0f);
    const auto noise = whiteNoise(1024, 9, 0.3f);
    EXPECT_EQ(processedBy(used, noise, 1024), processedBy(fresh, noise, 1024));
}

TEST(GateEffect, IgnoresIndicesItDoesNotHave)
{
    auto g = instantGate(-40.0f, 4.0f, -60.0f);
    g.setParameter(5, 0.0f);
    g.setParameter(-3, 0.0f);
    float x = static_cast<float>(dbToGain(-50.0));
    g.process(&x, 1);
    EXPECT_NEAR(gainToDb(x), -80.0, 1e-3);
}
