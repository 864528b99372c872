/*
 * Checks the gain effect through setParameter on index 0 in decibels, reset, and in-place process.
 * A level change must ramp linearly across exactly the next processed block and end on the target.
 * Reset and an empty block must skip the ramp, and levels at or below about -59.9 dB, or not a
 * number, must give silence.
 */
#include "effects/GainEffect.h"
#include "support/EffectHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using orv::engine::effects::GainEffect;
using namespace orv::test;

namespace
{
// A gain effect already sitting at a level, as a voice starts: parameter pushed, then reset.
GainEffect settledAt(float db)
{
    // Sample rate is 48 kHz, and the single pair sets parameter index 0 to the given level in dB.
    return preparedEffect<GainEffect>(48000.0, { { 0, db } });
}
} // namespace

TEST(GainEffect, ChangeBecomesOneLinearRampEndingOnTarget)
{
    auto gain = settledAt(0.0f);
    auto block = dc(4);
    gain.process(block.data(), 4);
    EXPECT_EQ(block, dc(4));

    // -6.0206 dB is a gain of about 0.5, so over 4 samples the ramp goes 0.875, 0.75, 0.625, 0.5.
    // Each step is (0.5 - 1) / 4, and the last sample lands on the target.
    gain.setParameter(0, -6.0206f);
    const double target = dbToGain(-6.0206);
    block = dc(4);
    gain.process(block.data(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(block[size_t(i)], 1.0 + (i + 1) * (target - 1.0) / 4.0, 1e-6) << i;
    EXPECT_NEAR(block[0], 0.875, 1e-5);
    EXPECT_NEAR(block[3], 0.5, 1e-5);

    // The ramp spans only one block, so the next block stays flat at the target.
    block = dc(4);
    gain.process(block.data(), 4);
    for (float s : block)
        EXPECT_NEAR(s, 0.5, 1e-5);
}

TEST(GainEffect, RampIsStraightAndNeverOvershoots)
{
    auto gain = settledAt(-30.0f);
    gain.setParameter(0, 6.0f);
    auto block = dc(512);
    gain.process(block.data(), 512);
    const double from = dbToGain(-30.0), to = dbToGain(6.0), step = (to - from) / 512.0;
    for (int i = 0; i < 512; ++i)
        EXPECT_NEAR(block[size_t(i)], from + (i + 1) * step, 2e-5) << i;
    // Every sample must be strictly above the one before, and the last may exceed the target gain
    // by at most a millionth.
    for (int i = 1; i < 512; ++i)
        EXPECT_GT(block[size_t(i)], block[size_t(i - 1)]);
    EXPECT_LE(block.back(), static_cast<float>(to) * 1.000001f);
}

TEST(GainEffect, RoundingNeverAccumulatesOverBlocks)
{
    // After many ramps of awkward lengths the effect sits exactly where a fresh one set to the
    // last value sits.
    GainEffect moving = settledAt(0.0f);
    // Levels and block lengths are chosen so the ramp steps do not divide evenly; there are 50
    // rounds of 7 ramps each.
    const float levels[] = { -3.3f, 7.1f, -41.7f, 0.3f, -12.9f, 11.2f, -0.7f };
    const int sizes[] = { 7, 13, 3, 511, 1, 97, 64 };
    for (int round = 0; round < 50; ++round)
    {
        for (size_t k = 0; k < std::size(levels); ++k)
        {
            moving.setParameter(0, levels[k]);
            auto block = whiteNoise(sizes[k], uint32_t(round * 10 + k));
            moving.process(block.data(), static_cast<int>(block.size()));
        }
    }
    auto reference = settledAt(levels[std::size(levels) - 1]);
    const auto noise = whiteNoise(256, 99);
    // The test asks for exact equality, so the ramp must end on the stored target rather than on a
    // sum of rounded steps.
    EXPECT_EQ(processedBy(moving, noise, 256), processedBy(reference, noise, 256));
}

TEST(GainEffect, ResetJumpsToTheTargetWithoutRamp)
{
    GainEffect gain;
    gain.setParameter(0, -20.0f);
    // Reset without prepare still makes the first block use the target at once: -20 dB gives 0.1.
    gain.reset();
    auto block = dc(8);
    gain.process(block.data(), 8);
    for (float s : block)
        EXPECT_NEAR(s, 0.1, 1e-6);
}

TEST(GainEffect, EmptyBlockTakesTheTargetAtOnce)
{
    auto gain = settledAt(0.0f);
    gain.setParameter(0, -6.0206f);
    // A zero-length block with a null pointer uses up the pending ramp, so the next block is flat.
    gain.process(nullptr, 0);
    auto block = dc(4);
    gain.process(block.data(), 4);
    for (float s : block)
        EXPECT_NEAR(s, 0.5, 1e-5);
}

TEST(GainEffect, IgnoresOtherIndicesAndInfiniteLevels)
{
    auto gain = settledAt(-6.0206f);
    gain.setParameter(1, 12.0f);
    gain.setParameter(-1, 12.0f);
    // Indices other than 0 and an infinite level all leave the level at the earlier -6.0206 dB.
    gain.setParameter(0, std::numeric_limits<float>::infinity());
    auto block = dc(4);
    gain.process(block.data(), 4);
    for (float s : block)
        EXPECT_NEAR(s, 0.5, 1e-5);
}

namespace
{
struct LevelCase
{
    std::string label;
    float db;
    double expectedGain;
};
} // namespace

class GainLevel : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P(GainLevel, ScalesASine)
{
    const auto& c = GetParam();
    auto gain = settledAt(c.db);
    const double sr = 48000.0;
    auto signal = sine(1000.0, sr, 4800, 0.5f);
    processInBlocks(signal, 256, [&](float* d, int n) { gain.process(d, n); });
    const double measured = amplitudeAt(signal, 1000.0, sr);
    // An expected gain of zero means silence. It is checked as an exact zero peak, because a
    // relative tolerance would itself be zero.
    if (c.expectedGain == 0.0)
        EXPECT_EQ(peak(signal), 0.0f);
    else
        EXPECT_NEAR(measured / 0.5, c.expectedGain, c.expectedGain * 1e-4);
}

// -59.8 dB keeps its gain while -59.9 dB and lower give zero, so the silence cutoff lies between
// them.
INSTANTIATE_TEST_SUITE_P(GainEffect, GainLevel,
    ::testing::Values(LevelCase { "unity", 0.0f, 1.0 }, LevelCase { "top_of_range", 12.0f, std::pow(10.0, 0.6) },
        LevelCase { "minus_20", -20.0f, 0.1 }, LevelCase { "just_above_silence", -59.8f, std::pow(10.0, -59.8 / 20.0) },
        LevelCase { "silence_threshold", -59.9f, 0.0 }, LevelCase { "bottom_of_range", -60.0f, 0.0 },
        LevelCase { "below_range", -200.0f, 0.0 },
        LevelCase { "not_a_number", std::numeric_limits<float>::quiet_NaN(), 0.0 }),
    [](const auto& info) { return info.param.label; });

TEST(GainEffect, JustAboveTheSilenceThresholdIsAboutOneThousandth)
{
    auto gain = settledAt(-59.8f);
    float x = 1.0f;
    gain.process(&x, 1);
    // 10^(-59.8/20) is about 0.001023, and this single sample must match it.
    EXPECT_NEAR(x, 0.00102, 0.000005);
}
