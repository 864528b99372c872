#include "effects/ChorusEffect.h"
#include "effects/DelayEffect.h"
#include "effects/FlangerEffect.h"
#include "effects/VibratoEffect.h"

#include "support/EffectHarness.h"
#include "support/SignalAnalysis.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace orv::engine::effects;
using namespace orv::test;

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Delay parameters: 0 time (ms), 1 feedback, 2 tone (Hz), 3 mix.
// Flanger: 0 rate, 1 sweep (ms), 2 depth, 3 feedback, 4 phase.
// Vibrato: 0 rate, 1 depth (ms), 2 phase. Chorus: 0 rate, 1 delay (ms), 2 sweep (ms), 3 depth, 4 phase.
} // namespace

// ---- Delay ----

TEST(DelayEffect, EchoesAfterTheSetTime)
{
    // 250 ms at 48 kHz is 12000 samples; 1000 ms is 48000, inside the ring's limit of 48001.
    for (const auto& [ms, samples] : { std::pair { 250.0f, 12000 }, std::pair { 1000.0f, 48000 } })
    {
        auto delay = preparedEffect<DelayEffect>(48000.0, { { 0, ms }, { 1, 0.0f }, { 3, 1.0f } });
        const auto out = processedBy(delay, impulse(samples + 100));
        EXPECT_EQ(indexOfPeak(out), samples) << ms;
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(samples)], 1.0f) << ms;
        EXPECT_EQ(out[0], 0.0f) << "mix 1 leaves no dry signal";
    }
    // The ring holds one second plus four samples at any rate: 1000 ms at 44.1 kHz fits too.
    auto delay = preparedEffect<DelayEffect>(44100.0, { { 0, 1000.0f }, { 1, 0.0f }, { 3, 1.0f } });
    EXPECT_EQ(indexOfPeak(processedBy(delay, impulse(44200))), 44100);
}

TEST(DelayEffect, TimeGlidesWithAFiftyMillisecondTimeConstant)
{
    // A ramp through the delay reads back as n - delay(n): the delay in use, sample by sample.
    constexpr double rate = 48000.0;
    auto delay = preparedEffect<DelayEffect>(rate, { { 0, 250.0f }, { 1, 0.0f }, { 3, 1.0f } });
    // The jump comes late enough that even the longer delay reads back into the ramp.
    const int jumpAt = 30000, total = jumpAt + 9000;
    std::vector<float> ramp(static_cast<size_t>(total));
    for (int n = 0; n < total; ++n)
        ramp[static_cast<size_t>(n)] = static_cast<float>(n);
    auto head = std::vector<float>(ramp.begin(), ramp.begin() + jumpAt);
    auto tail = std::vector<float>(ramp.begin() + jumpAt, ramp.end());
    head = processedBy(delay, head);
    EXPECT_NEAR(jumpAt - 1 - head.back(), 12000.0, 1e-2);

    delay.setParameter(0, 500.0f); // 24000 samples
    tail = processedBy(delay, tail, 256);
    const auto delayAfter = [&](double seconds) {
        const int k = static_cast<int>(std::lround(seconds * rate));
        return (jumpAt + k - 1) - static_cast<double>(tail[static_cast<size_t>(k - 1)]);
    };
    const double covered50 = (delayAfter(0.05) - 12000.0) / 12000.0;
    const double covered150 = (delayAfter(0.15) - 12000.0) / 12000.0;
    EXPECT_NEAR(covered50, 1.0 - std::exp(-1.0), 0.005);
    EXPECT_NEAR(covered150, 1.0 - std::exp(-3.0), 0.005);
    // No jump anywhere: the read position moves by at most the glide's first step per sample.
    for (size_t k = 1; k < tail.size(); ++k)
        ASSERT_LT(std::abs(tail[k] - tail[k - 1]), 6.0f) << k;
}

struct GlideEndCase
{
    double rate;
    float fromMs, toMs;
};

class DelayGlideEnd : public ::testing::TestWithParam<GlideEndCase>
{
};

TEST_P(DelayGlideEnd, SettlesExactlyOnTheNewTime)
{
    // However far the glide runs, it ends on the time set: an impulse afterwards echoes after
    // exactly that many samples, unsmeared by any leftover fraction of a sample. (Gliding the
    // position itself in single precision would stall where a step falls below its
    // resolution: 2.3 samples short of 500 ms at 48 kHz, 75 short of 1 s at 192 kHz.)
    const auto& c = GetParam();
    auto delay = preparedEffect<DelayEffect>(c.rate, { { 0, c.fromMs }, { 1, 0.0f }, { 3, 1.0f } });
    processedBy(delay, whiteNoise(static_cast<int>(c.rate / 2), 5));
    delay.setParameter(0, c.toMs);
    processedBy(delay, silence(static_cast<int>(c.rate * 2.5)));
    const int expected = static_cast<int>(std::lround(c.toMs * 0.001 * c.rate));
    const auto out = processedBy(delay, impulse(expected + 100));
    EXPECT_EQ(indexOfPeak(out), expected);
    EXPECT_EQ(out[static_cast<size_t>(expected)], 1.0f);
    EXPECT_EQ(out[static_cast<size_t>(expected - 1)], 0.0f);
    EXPECT_EQ(out[static_cast<size_t>(expected + 1)], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(DelayEffect, DelayGlideEnd,
    ::testing::Values(GlideEndCase { 48000.0, 250.0f, 500.0f }, GlideEndCase { 48000.0, 500.0f, 250.0f },
        GlideEndCase { 192000.0, 100.0f, 1000.0f }, GlideEndCase { 44100.0, 1000.0f, 10.0f }),
    [](const auto& info) {
        return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" + std::to_string(static_cast<int>(info.param.fromMs))
            + "_to_" + std::to_string(static_cast<int>(info.param.toMs)) + "ms";
    });

TEST(DelayEffect, ReadPositionWrapsWhenRoundingLandsOnTheRingLength)
{
    // A delay of 12000.0009765625 samples at write position 12000 puts the read at
    // -0.0009765625, which plus the ring length (48004) rounds to exactly 48004 in single
    // precision: that position is the start of the ring, not one past its end.
    constexpr float wanted = 12000.0009765625f;
    float ms = 250.0f;
    int steps = 0;
    while (ms * 0.001f * 48000.0f != wanted && steps++ < 1000)
        ms = std::nextafter(ms, 1000.0f);
    ASSERT_EQ(ms * 0.001f * 48000.0f, wanted) << "no time in ms gives that delay";

    auto delay = preparedEffect<DelayEffect>(48000.0, { { 0, ms }, { 1, 0.0f }, { 3, 1.0f } });
    const auto out = processedBy(delay, impulse(12100), 100);
    EXPECT_TRUE(allFinite(out));
    EXPECT_NEAR(out[12000], 1.0f, 2e-3f);
    EXPECT_NEAR(out[12001], 1.0f - 0.9990234375f, 1e-6f);
    EXPECT_EQ(out[11999], 0.0f);
}

TEST(DelayEffect, MixZeroPassesTheInputWhileTheEchoBuilds)
{
    auto delay = preparedEffect<DelayEffect>(48000.0, { { 0, 10.0f }, { 1, 0.5f }, { 3, 0.0f } });
    const auto noise = whiteNoise(2000, 3);
    EXPECT_EQ(processedBy(delay, noise), noise);
    // The ring kept recording: switched to wet only, the recent noise echoes back.
    delay.setParameter(3, 1.0f);
    const auto echoes = processedBy(delay, silence(480));
    EXPECT_GT(rms(echoes), 0.1);
}

TEST(DelayEffect, OnlyTheRecirculatedSignalIsDamped)
{
    // Tone 500 Hz darkens the repeats: the first echo is the impulse itself, the second is
    // smeared by the one-pole low-pass but keeps its area, feedback x 1.
    auto delay = preparedEffect<DelayEffect>(48000.0, { { 0, 10.0f }, { 1, 0.5f }, { 2, 500.0f }, { 3, 1.0f } });
    const auto out = processedBy(delay, impulse(1500));
    EXPECT_FLOAT_EQ(out[480], 1.0f);
    EXPECT_EQ(out[479], 0.0f);
    double secondArea = 0.0;
    for (int n = 960; n < 1440; ++n)
        secondArea += out[static_cast<size_t>(n)];
    const double coefficient = 1.0 - std::exp(-twoPi * 500.0 / 48000.0);
    EXPECT_NEAR(out[960], 0.5 * coefficient, 1e-6);
    EXPECT_NEAR(secondArea, 0.5, 0.01);
}

TEST(DelayEffect, ToneAboveFortyFivePercentOfTheRateActsAsTheLimit)
{
    // 20000 Hz at 44.1 kHz computes its damping from 19845 Hz.
    const auto noise = whiteNoise(6000, 8);
    auto high = preparedEffect<DelayEffect>(44100.0, { { 0, 5.0f }, { 1, 0.9f }, { 2, 20000.0f }, { 3, 0.5f } });
    auto limit = preparedEffect<DelayEffect>(44100.0, { { 0, 5.0f }, { 1, 0.9f }, { 2, 19845.0f }, { 3, 0.5f } });
    auto below = preparedEffect<DelayEffect>(44100.0, { { 0, 5.0f }, { 1, 0.9f }, { 2, 15000.0f }, { 3, 0.5f } });
    const auto out = processedBy(high, noise);
    EXPECT_EQ(out, processedBy(limit, noise));
    EXPECT_NE(out, processedBy(below, noise));
}

TEST(DelayEffect, ResetSnapsTheGlideToItsTarget)
{
    auto delay = preparedEffect<DelayEffect>(48000.0, { { 0, 100.0f }, { 1, 0.0f }, { 3, 1.0f } });
    processedBy(delay, whiteNoise(1000, 2));
    delay.setParameter(0, 50.0f);
    delay.reset();
    const auto out = processedBy(delay, impulse(3000));
    EXPECT_EQ(indexOfPeak(out), 2400);
    EXPECT_FLOAT_EQ(out[2400], 1.0f);
}

// ---- Flanger ----

TEST(FlangerEffect, AtItsOscillatorMinimumDelaysByExactlyOneSample)
{
    // Phase 0.75 starts the sine at -1; at 0.05 Hz it stays there (in single precision) for
    // dozens of samples.
    auto flanger = preparedEffect<FlangerEffect>(48000.0, { { 0, 0.05f }, { 1, 2.0f }, { 2, 1.0f }, { 3, 0.0f }, { 4, 0.75f } });
    const auto noise = whiteNoise(32, 4);
    const auto out = processedBy(flanger, noise);
    EXPECT_EQ(out[0], noise[0]);
    for (size_t n = 1; n < noise.size(); ++n)
        EXPECT_EQ(out[n], noise[n] + noise[n - 1]) << n;
}

TEST(FlangerEffect, PhaseQuarterStartsAtTheLongestDelay)
{
    // 2 ms at 48 kHz sweeps 96 samples: the echo sits at 1 + 96.
    auto flanger = preparedEffect<FlangerEffect>(48000.0, { { 0, 0.05f }, { 1, 2.0f }, { 2, 1.0f }, { 3, 0.0f }, { 4, 0.25f } });
    const auto out = processedBy(flanger, impulse(200));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_NEAR(centroid(out, 90, 105), 97.0, 0.01);
}

TEST(FlangerEffect, FeedbackRecirculatesTheDelayedSignal)
{
    // At a one-sample delay every output sample after the first is feedback^(n-1).
    auto flanger = preparedEffect<FlangerEffect>(48000.0, { { 0, 0.05f }, { 1, 2.0f }, { 2, 1.0f }, { 3, 0.5f }, { 4, 0.75f } });
    const auto out = processedBy(flanger, impulse(10));
    for (int n = 1; n < 10; ++n)
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(n)], std::pow(0.5f, static_cast<float>(n - 1))) << n;
}

TEST(FlangerEffect, SweepsThroughCombNotches)
{
    // A swept comb: the level of a steady tone rises and falls as the delay moves.
    // 0.5 Hz, 5 ms: over one second the delay runs 121 -> 241 -> 121 samples, through the
    // notches of 1 kHz (odd multiples of 24 samples) and its peaks (multiples of 48).
    auto flanger = preparedEffect<FlangerEffect>(48000.0, { { 0, 0.5f }, { 1, 5.0f }, { 2, 1.0f }, { 3, 0.0f }, { 4, 0.0f } });
    const auto out = processedBy(flanger, sine(1000.0, 48000.0, 48000));
    double lowest = 10.0, highest = 0.0;
    for (int start = 480; start + 96 <= 48000; start += 48)
    {
        const double level = rms(out, start, start + 96);
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
    }
    EXPECT_LT(lowest, 0.1);   // dry and wet in opposition
    EXPECT_GT(highest, 1.39); // in phase: amplitude 2, RMS sqrt 2
}

// ---- Vibrato ----

TEST(VibratoEffect, AtItsOscillatorMinimumPassesTheCurrentSample)
{
    // At 0.1 Hz the sine stays at exactly -1 (in single precision) for the first 16 samples.
    auto vibrato = preparedEffect<VibratoEffect>(48000.0, { { 0, 0.1f }, { 1, 2.0f }, { 2, 0.75f } });
    const auto noise = whiteNoise(16, 6);
    EXPECT_EQ(processedBy(vibrato, noise), noise);
}

TEST(VibratoEffect, WetOnlyDelayFollowsTheOscillator)
{
    // Phase 0.25: the longest delay, 2 ms = 96 samples, and no dry signal.
    auto vibrato = preparedEffect<VibratoEffect>(48000.0, { { 0, 0.1f }, { 1, 2.0f }, { 2, 0.25f } });
    const auto out = processedBy(vibrato, impulse(200));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(centroid(out, 90, 105), 96.0, 0.01);
}

TEST(VibratoEffect, ModulatesPitchAroundTheInputFrequency)
{
    // A delay swept sinusoidally over D seconds phase-modulates a tone of frequency f with
    // index beta = pi f D: the carrier keeps |J0(beta)| and the k-th sidebands, k x rate away,
    // carry |Jk(beta)|. 5 Hz, 1.5 ms, 1 kHz: beta = 4.71.
    constexpr double rate = 48000.0, tone = 1000.0, lfo = 5.0;
    auto vibrato = preparedEffect<VibratoEffect>(rate, { { 0, 5.0f }, { 1, 1.5f }, { 2, 0.0f } });
    const auto out = processedBy(vibrato, sine(tone, rate, 48000));
    const double beta = 3.14159265358979323846 * tone * 0.0015;
    for (int k = 0; k <= 5; ++k)
    {
        const double expected = std::abs(std::cyl_bessel_j(static_cast<double>(k), beta));
        EXPECT_NEAR(amplitudeAt(out, tone + k * lfo, rate, 9600, 48000), expected, 0.01) << "sideband " << k;
        EXPECT_NEAR(amplitudeAt(out, tone - k * lfo, rate, 9600, 48000), expected, 0.01) << "sideband -" << k;
    }
}

TEST(VibratoEffect, PhaseKeepsOnlyItsFraction)
{
    auto whole = preparedEffect<VibratoEffect>(48000.0, { { 0, 3.0f }, { 1, 4.0f }, { 2, 1.0f } });
    auto zero = preparedEffect<VibratoEffect>(48000.0, { { 0, 3.0f }, { 1, 4.0f }, { 2, 0.0f } });
    const auto noise = whiteNoise(4000, 9);
    EXPECT_EQ(processedBy(whole, noise), processedBy(zero, noise));
}

// ---- Chorus ----

TEST(ChorusEffect, VoicesStartAThirdOfACycleApart)
{
    // 48 kHz, delay 18 ms (864 samples), sweep 4 ms (192), phase 0: right after reset the voices
    // sit at 864 + 192 (0.5 + 0.5 sin(2 pi k / 3)): 960, about 1043.1 and about 876.9 samples.
    // An impulse meets voice k where n = d_k(n); at 0.05 Hz the delays drift a little meanwhile.
    constexpr double rate = 48000.0, lfoRate = 0.05;
    auto chorus
        = preparedEffect<ChorusEffect>(rate, { { 0, 0.05f }, { 1, 18.0f }, { 2, 4.0f }, { 3, 1.0f }, { 4, 0.0f } });
    const auto out = processedBy(chorus, impulse(1200));
    EXPECT_EQ(out[0], 1.0f);

    const double atReset[] = { 960.0, 1043.1, 876.9 };
    for (int k = 0; k < 3; ++k)
    {
        const auto delayAt = [&](double n) {
            return 864.0 + 192.0 * (0.5 + 0.5 * std::sin(twoPi * (k / 3.0 + n * lfoRate / rate)));
        };
        EXPECT_NEAR(delayAt(0.0), atReset[k], 0.05);
        double n = delayAt(0.0);
        for (int i = 0; i < 50; ++i)
            n = delayAt(n);
        const int around = static_cast<int>(std::lround(n));
        EXPECT_NEAR(centroid(out, around - 3, around + 4), n, 0.02) << "voice " << k;
        double area = 0.0;
        for (int i = around - 3; i < around + 4; ++i)
            area += out[static_cast<size_t>(i)];
        EXPECT_NEAR(area, 1.0 / 3.0, 1e-3) << "each voice carries a third of the depth";
    }
}

TEST(ChorusEffect, DepthZeroIsDryAndResetRestartsTheVoices)
{
    auto chorus = preparedEffect<ChorusEffect>(48000.0, { { 3, 0.0f } });
    const auto noise = whiteNoise(3000, 12);
    EXPECT_EQ(processedBy(chorus, noise), noise);

    auto a = preparedEffect<ChorusEffect>(48000.0, {});
    const auto first = processedBy(a, noise);
    processedBy(a, whiteNoise(5000, 13));
    a.reset();
    EXPECT_EQ(processedBy(a, noise), first);
}

// ---- Shared ----

TEST(DelayLineEffects, UnpreparedInstancesPassTheSignal)
{
    const auto noise = whiteNoise(64, 1);
    DelayEffect delay;
    FlangerEffect flanger;
    VibratoEffect vibrato;
    ChorusEffect chorus;
    EXPECT_EQ(processedBy(delay, noise), noise);
    EXPECT_EQ(processedBy(flanger, noise), noise);
    EXPECT_EQ(processedBy(vibrato, noise), noise);
    EXPECT_EQ(processedBy(chorus, noise), noise);
}

TEST(DelayLineEffects, BlockSizeDoesNotChangeTheOutput)
{
    const auto noise = whiteNoise(5000, 21);
    auto a = preparedEffect<ChorusEffect>(44100.0, { { 0, 3.0f }, { 4, 0.3f } });
    auto b = preparedEffect<ChorusEffect>(44100.0, { { 0, 3.0f }, { 4, 0.3f } });
    EXPECT_EQ(processedBy(a, noise, 512), processedBy(b, noise, 7));
    auto c = preparedEffect<DelayEffect>(44100.0, { { 0, 3.0f } });
    auto d = preparedEffect<DelayEffect>(44100.0, { { 0, 3.0f } });
    EXPECT_EQ(processedBy(c, noise, 512), processedBy(d, noise, 1));
}
