#include "effects/GateEffect.h"
#include "support/EffectHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using orv::engine::effects::GateEffect;
using namespace orv::test;

namespace
{
// Parameter positions, by their catalogue ids.
const auto descriptor = GateEffect::describe();
const int threshold = parameterIndex(descriptor, "threshold");
const int ratio = parameterIndex(descriptor, "ratio");
const int attack = parameterIndex(descriptor, "attack");
const int release = parameterIndex(descriptor, "release");
const int floorParam = parameterIndex(descriptor, "floor");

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

TEST(GateEffect, StaticCurveFollowsTheModelAcrossLevelsAndSettings)
{
    // One sample at a time with instant coefficients, at every half decibel from near-silence
    // to above full scale, for the corners and the middle of the ranges.
    for (float thresholdDb : { -80.0f, -40.0f, 0.0f })
        for (float r : { 1.0f, 2.5f, 10.0f })
            for (float floorDb : { -80.0f, -30.0f, 0.0f })
            {
                auto g = instantGate(thresholdDb, r, floorDb);
                for (double inputDb = -119.5; inputDb <= 6.0; inputDb += 0.5)
                {
                    float x = static_cast<float>(dbToGain(inputDb));
                    const double levelDb = gainToDb(x);
                    g.process(&x, 1);
                    ASSERT_NEAR(gainToDb(x), expandedDb(levelDb, thresholdDb, r, floorDb), 2e-3)
                        << inputDb << " dB, threshold " << thresholdDb << ", ratio " << r << ", floor " << floorDb;
                }
            }
}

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

// Silence drives the smoothed gain toward the floor's boost (+20 dB at the defaults); the gate
// must not carry that boost into the next sound, or a loud onset leaves far above its own level
// (clipping converters, hurting speakers). Whatever the settings, a sample may be raised by at
// most what the static curve gives for its own level.
namespace
{
struct OnsetCase
{
    std::string label;
    std::vector<ParameterSetting> settings; // over the catalogue's defaults
    double silenceSeconds;
    double sineDb;
};

void PrintTo(const OnsetCase& c, std::ostream* os) { *os << c.label; }

std::vector<OnsetCase> onsetCases()
{
    // The catalogue's defaults (threshold -40 dB, ratio 4, attack 5 ms, release 150 ms, floor
    // -60 dB): after silence the gain sits at +20 dB.
    std::vector<OnsetCase> cases = {
        { "defaults_after_half_a_second", {}, 0.5, -6.0 },
        { "defaults_near_full_scale", {}, 0.5, -0.9 },
        { "defaults_after_21_ms", {}, 0.021, -6.0 },
        { "defaults_quiet_sound_below_threshold", {}, 0.5, -50.0 },
    };
    // The corners of the ranges, where the boost and its carry-over are largest.
    for (float thresholdDb : { -80.0f, 0.0f })
        for (float floorDb : { -80.0f, 0.0f })
            for (float r : { 1.0f, 10.0f })
                for (float attackMs : { 0.1f, 200.0f })
                    for (float releaseMs : { 10.0f, 1000.0f })
                    {
                        // "threshold_m80_floor_0_ratio_10_attack_0p1_release_1000"
                        const auto name = [](float v) {
                            auto text = std::to_string(std::fabs(v));
                            text.erase(text.find_last_not_of('0') + 1);
                            if (text.back() == '.')
                                text.pop_back();
                            std::replace(text.begin(), text.end(), '.', 'p');
                            return (v < 0.0f ? "m" : "") + text;
                        };
                        cases.push_back({ "threshold_" + name(thresholdDb) + "_floor_" + name(floorDb) + "_ratio_"
                                              + name(r) + "_attack_" + name(attackMs) + "_release_" + name(releaseMs),
                            { { threshold, thresholdDb }, { ratio, r }, { attack, attackMs }, { release, releaseMs },
                                { floorParam, floorDb } },
                            1.0, -6.0 });
                    }
    return cases;
}
} // namespace

class GateOnset : public ::testing::TestWithParam<OnsetCase>
{
};

TEST_P(GateOnset, ASoundAfterSilenceIsRaisedNoFurtherThanTheStaticCurve)
{
    const auto& p = GetParam();
    const double sr = 48000.0;
    auto g = startedEffect<GateEffect>(sr, 512, 1, p.settings);
    float value[5];
    for (int i = 0; i < 5; ++i)
        value[i] = GateEffect::describe().parameters[size_t(i)].defaultValue;
    for (const auto& setting : p.settings)
        value[setting.index] = setting.value;
    const float thresholdDb = value[threshold], r = value[ratio], floorDb = value[floorParam];

    const int quiet = static_cast<int>(p.silenceSeconds * sr), loud = 9600;
    auto in = silence(quiet);
    const auto tone = sine(997.0, sr, loud, static_cast<float>(dbToGain(p.sineDb)));
    in.insert(in.end(), tone.begin(), tone.end());
    const auto out = processedBy(*g, in, 512);

    double worstExcessDb = -1000.0, onsetPeakDb = -1000.0;
    int worstAt = -1;
    for (int i = quiet; i < quiet + loud; ++i)
    {
        const double x = std::abs(in[size_t(i)]), y = std::abs(out[size_t(i)]);
        if (x == 0.0)
            continue;
        // The curve's level for this sample, in double; a sample is never raised above it.
        const double levelDb = x < 1e-6 ? -120.0 : gainToDb(x);
        const double allowedDb = std::max(gainToDb(x), expandedDb(levelDb, thresholdDb, r, floorDb));
        if (gainToDb(y) - allowedDb > worstExcessDb)
        {
            worstExcessDb = gainToDb(y) - allowedDb;
            worstAt = i - quiet;
        }
        onsetPeakDb = std::max(onsetPeakDb, gainToDb(y));
    }
    RecordProperty("onsetPeakDbfs", std::to_string(onsetPeakDb));
    RecordProperty("worstExcessDb", std::to_string(worstExcessDb));
    EXPECT_LE(worstExcessDb, 1e-3) << "sample " << worstAt << " after the onset; onset peak " << onsetPeakDb
                                   << " dBFS";
    // So the peak stays at the sound's own level, or at most at the threshold level where the
    // floor lifts what lies below it.
    EXPECT_LE(onsetPeakDb, std::max(p.sineDb, double(thresholdDb)) + 1e-3);
    EXPECT_TRUE(allFinite(out));
}

INSTANTIATE_TEST_SUITE_P(GateEffect, GateOnset, ::testing::ValuesIn(onsetCases()),
    [](const auto& info) { return info.param.label; });
