/*
 * Checks the distortion effect's five waveshapers against double-precision references that apply
 * drive, shape, output gain and a wet/dry blend, in that order, over ramps, noise and sines.
 * Parameter positions are looked up by catalogue id once at namespace scope, and distortion()
 * builds a prepared 48 kHz instance from shape, drive dB, output dB and mix. Further tests pin
 * down how the type value is rounded and clamped, that values that are not finite are ignored,
 * that any setParameter call recomputes the gains, and which harmonics clipped and rectified sines
 * carry.
 */
#include "effects/DistortionEffect.h"
#include "support/EffectHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using orv::engine::effects::DistortionEffect;
using namespace orv::test;

namespace
{
// Parameter positions, by their catalogue ids.
const auto descriptor = DistortionEffect::describe();
const int type = parameterIndex(descriptor, "type");
const int drive = parameterIndex(descriptor, "drive");
const int output = parameterIndex(descriptor, "output");
const int mix = parameterIndex(descriptor, "mix");

// Indexed by shape number and used only to name the instantiated tests.
const char* const shapeNames[] = { "hard_clip", "soft_clip", "exponential", "full_rectify", "half_rectify" };

// The five waveshapers in double precision.
double referenceShape(int shape, double x)
{
    switch (shape)
    {
    case 0:
        return std::min(1.0, std::max(-1.0, x));
    // Soft clip: it doubles below a third, follows a parabola between one and two thirds that
    // meets 2/3 and 1 at the joins, and is flat at +-1 beyond. At x = 0.5 it gives (3 - 0.25) / 3
    // = 11/12.
    case 1:
        if (x > 2.0 / 3.0)
            return 1.0;
        if (x > 1.0 / 3.0)
            return (3.0 - (2.0 - 3.0 * x) * (2.0 - 3.0 * x)) / 3.0;
        if (x < -2.0 / 3.0)
            return -1.0;
        if (x < -1.0 / 3.0)
            return -(3.0 - (2.0 + 3.0 * x) * (2.0 + 3.0 * x)) / 3.0;
        return 2.0 * x;
    // Gives 1 - e^-x for positive x and e^x - 1 for negative x, saturating toward +-1; expm1 keeps
    // precision near zero.
    case 2:
        return x > 0.0 ? -std::expm1(-x) : std::expm1(x);
    case 3:
        return std::abs(x);
    // Any shape of 4 or more half-rectifies.
    default:
        return std::max(x, 0.0);
    }
}

double referenceOutput(int shape, double driveDb, double outputDb, double wet, double s)
{
    // The rectifiers scale linearly with a positive gain, so taking the drive back off the output
    // gain cancels it: |g s| x out / g = |s| x out.
    const double outDb = shape >= 3 ? outputDb - driveDb : outputDb;
    const double y = referenceShape(shape, s * dbToGain(driveDb)) * dbToGain(outDb);
    // A linear blend: wet 0 returns s exactly and wet 1 returns the shaped value.
    return s + wet * (y - s);
}

DistortionEffect distortion(float shape, float driveDb, float outputDb, float wet)
{
    return preparedEffect<DistortionEffect>(48000.0, { { type, shape }, { drive, driveDb }, { output, outputDb },
        { mix, wet } });
}

// Processes one sample in place on the given instance, so any state carries over between calls.
float processOne(DistortionEffect& d, float x)
{
    d.process(&x, 1);
    return x;
}

std::vector<float> ramp(int n, float from, float to)
{
    std::vector<float> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out[size_t(i)] = from + (to - from) * float(i) / float(n - 1);
    return out;
}
} // namespace

TEST(DistortionEffect, SoftClipInThirds)
{
    auto d = distortion(1.0f, 0.0f, 0.0f, 1.0f);
    // 0.25 is below a third and doubles to 0.5; 0.8 lies past two thirds and gives 1.
    EXPECT_NEAR(processOne(d, 0.25f), 0.5f, 1e-6f);
    EXPECT_NEAR(processOne(d, 0.5f), 11.0f / 12.0f, 1e-6f);
    EXPECT_NEAR(processOne(d, 0.8f), 1.0f, 1e-6f);
    EXPECT_NEAR(processOne(d, -0.5f), -11.0f / 12.0f, 1e-6f);
    EXPECT_NEAR(processOne(d, -0.8f), -1.0f, 1e-6f);
    // Continuous at the joins.
    EXPECT_NEAR(processOne(d, 1.0f / 3.0f), 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(processOne(d, 2.0f / 3.0f), 1.0f, 1e-5f);
}

namespace
{
struct CurveCase
{
    int shape;
    float driveDb, outputDb, mix;
};
} // namespace

class DistortionCurve : public ::testing::TestWithParam<CurveCase>
{
};

TEST_P(DistortionCurve, FollowsTheShapeAcrossTheInputRange)
{
    const auto& p = GetParam();
    auto d = distortion(float(p.shape), p.driveDb, p.outputDb, p.mix);
    // The range -2..2, with drive up to 36 dB, reaches both the linear and the saturated part of
    // every shape.
    const auto in = ramp(2001, -2.0f, 2.0f);
    auto out = in;
    d.process(out.data(), int(out.size()));
    for (size_t i = 0; i < in.size(); ++i)
    {
        const double expected = referenceOutput(p.shape, p.driveDb, p.outputDb, p.mix, in[i]);
        // The tolerance grows with the size of the expected value to allow for single-precision
        // rounding.
        ASSERT_NEAR(out[i], expected, 2e-5 * (1.0 + std::abs(expected))) << "input " << in[i];
    }
}

INSTANTIATE_TEST_SUITE_P(DistortionEffect, DistortionCurve,
    ::testing::Values(CurveCase { 0, 0.0f, 0.0f, 1.0f }, CurveCase { 0, 12.0f, -6.0f, 1.0f },
        CurveCase { 1, 0.0f, 0.0f, 1.0f }, CurveCase { 1, 12.0f, -6.0f, 0.5f }, CurveCase { 2, 0.0f, 0.0f, 1.0f },
        CurveCase { 2, 36.0f, 6.0f, 1.0f }, CurveCase { 3, 0.0f, 0.0f, 1.0f }, CurveCase { 3, 24.0f, -6.0f, 0.25f },
        CurveCase { 4, 0.0f, 0.0f, 1.0f }, CurveCase { 4, 12.0f, -24.0f, 0.75f }),
    [](const auto& info)
    {
        const auto& p = info.param;
        return std::string(shapeNames[p.shape]) + "_drive" + std::to_string(int(p.driveDb)) + "_mix"
            + std::to_string(int(p.mix * 100));
    });

class DistortionRectifier : public ::testing::TestWithParam<int>
{
};

TEST_P(DistortionRectifier, DriveCancelsOut)
{
    const int shape = GetParam();
    const auto in = whiteNoise(256, 3, 0.9f);
    for (float driveDb : { 0.0f, 12.0f, 36.0f })
    {
        auto d = distortion(float(shape), driveDb, -6.0f, 1.0f);
        auto out = in;
        d.process(out.data(), 256);
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double s = in[i];
            // The expected value uses no drive at all, which is only right if the drive cancels.
            const double expected = (shape == 3 ? std::abs(s) : std::max(s, 0.0)) * dbToGain(-6.0);
            ASSERT_NEAR(out[i], expected, 1e-5) << driveDb;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DistortionEffect, DistortionRectifier, ::testing::Values(3, 4),
    [](const auto& info) { return std::string(shapeNames[info.param]); });

TEST(DistortionEffect, HalfRectifierGivesPositiveZeroForNegativeZero)
{
    auto d = distortion(4.0f, 0.0f, 0.0f, 1.0f);
    const float negZero = processOne(d, -0.0f);
    EXPECT_EQ(negZero, 0.0f);
    // The half rectifier must turn -0.0 into +0.0, not keep the negative sign.
    EXPECT_FALSE(std::signbit(negZero));
}

namespace
{
struct TypeCase
{
    std::string label;
    float value;
    int shape;
};
} // namespace

class DistortionType : public ::testing::TestWithParam<TypeCase>
{
};

TEST_P(DistortionType, RoundsHalvesToEvenAndClamps)
{
    const auto& p = GetParam();
    // 12 dB of drive pushes much of the ramp into the nonlinear region, so a shape chosen wrongly
    // would show up.
    auto d = distortion(p.value, 12.0f, 0.0f, 1.0f);
    const auto in = ramp(101, -1.0f, 1.0f);
    auto out = in;
    d.process(out.data(), 101);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], referenceOutput(p.shape, 12.0, 0.0, 1.0, in[i]), 2e-5) << in[i];
}

INSTANTIATE_TEST_SUITE_P(DistortionEffect, DistortionType,
    ::testing::Values(TypeCase { "exact_2", 2.0f, 2 }, TypeCase { "half_2_5_to_even_2", 2.5f, 2 },
        TypeCase { "half_3_5_to_even_4", 3.5f, 4 }, TypeCase { "half_0_5_to_even_0", 0.5f, 0 },
        TypeCase { "nearest_4_6", 4.6f, 4 }, TypeCase { "nearest_1_4", 1.4f, 1 }, TypeCase { "below_range", -3.0f, 0 },
        TypeCase { "above_range", 1e9f, 4 }, TypeCase { "not_a_number", std::numeric_limits<float>::quiet_NaN(), 0 }),
    [](const auto& info) { return info.param.label; });

TEST(DistortionEffect, MixZeroPassesTheInputUnchanged)
{
    const auto in = whiteNoise(512, 11, 1.5f);
    for (int shape = 0; shape < 5; ++shape)
    {
        // Even with 36 dB of drive and 6 dB of output, mix 0 must return every sample exactly.
        auto d = distortion(float(shape), 36.0f, 6.0f, 0.0f);
        auto out = in;
        d.process(out.data(), 512);
        EXPECT_EQ(out, in) << shapeNames[shape];
    }
}

TEST(DistortionEffect, NewInstanceIsAHardClipAtUnity)
{
    DistortionEffect d;
    // A default instance is a hard clip with no drive, unity output and full wet: 0.5 passes, 3
    // gives 1, and -2 gives -1.
    EXPECT_EQ(processOne(d, 0.5f), 0.5f);
    EXPECT_EQ(processOne(d, 3.0f), 1.0f);
    EXPECT_EQ(processOne(d, -2.0f), -1.0f);
}

TEST(DistortionEffect, AnyParameterCallRecomputesTheDerivedGains)
{
    // An index the effect lacks stores nothing but still brings the stored values (soft clip,
    // 12 dB drive, -6 dB out) into play.
    DistortionEffect d;
    d.setParameter(9, 100.0f);
    for (float x : { 0.05f, 0.2f, -0.3f })
        EXPECT_NEAR(processOne(d, x), referenceOutput(1, 12.0, -6.0, 1.0, x), 1e-5) << x;
}

TEST(DistortionEffect, IgnoresValuesThatAreNotFinite)
{
    auto d = distortion(1.0f, 6.0f, -3.0f, 0.5f);
    d.setParameter(drive, std::numeric_limits<float>::quiet_NaN());
    d.setParameter(output, std::numeric_limits<float>::infinity());
    d.setParameter(mix, -std::numeric_limits<float>::infinity());
    for (float x : { 0.05f, 0.4f, -0.9f })
        EXPECT_NEAR(processOne(d, x), referenceOutput(1, 6.0, -3.0, 0.5, x), 1e-5) << x;
}

TEST(DistortionEffect, SoftClipIsLinearForQuietSignals)
{
    // Below a third the soft clip is a clean gain of 2 (+6 dB): no harmonics.
    const double sr = 48000.0;
    auto d = distortion(1.0f, 0.0f, 0.0f, 1.0f);
    // 4800 samples at 48 kHz is 0.1 s, exactly 100 cycles of 1 kHz. An amplitude of 0.1 stays
    // below a third, so it comes out at 0.2.
    auto signal = sine(1000.0, sr, 4800, 0.1f);
    d.process(signal.data(), 4800);
    EXPECT_NEAR(amplitudeAt(signal, 1000.0, sr), 0.2, 1e-5);
    EXPECT_LT(amplitudeAt(signal, 3000.0, sr), 1e-6);
}

TEST(DistortionEffect, ClippingALoudSineAddsOddHarmonics)
{
    const double sr = 48000.0;
    // 24 dB of drive is about x15.85, so the 0.5 sine peaks near 7.9 and is clipped for most of
    // each cycle.
    auto d = distortion(0.0f, 24.0f, 0.0f, 1.0f);
    auto signal = sine(1000.0, sr, 4800, 0.5f);
    d.process(signal.data(), 4800);
    // Driven far into the clip a sine becomes nearly square: fundamental 4/pi, third 4/(3 pi).
    EXPECT_NEAR(amplitudeAt(signal, 1000.0, sr), 4.0 / M_PI, 0.05);
    EXPECT_NEAR(amplitudeAt(signal, 3000.0, sr), 4.0 / (3.0 * M_PI), 0.05);
    // A symmetric clip makes no even harmonics, so the second harmonic stays near zero.
    EXPECT_LT(amplitudeAt(signal, 2000.0, sr), 1e-4);
    EXPECT_LE(peak(signal), 1.0f);
}

TEST(DistortionEffect, FullRectifierDoublesTheFrequency)
{
    const double sr = 48000.0;
    // With a rectifier the 12 dB of drive cancels, so the output is 0.5 |sin|, and its second
    // harmonic is 0.5 x 4 / (3 pi), about 0.212.
    auto d = distortion(3.0f, 12.0f, 0.0f, 1.0f);
    auto signal = sine(1000.0, sr, 4800, 0.5f);
    d.process(signal.data(), 4800);
    // |sin| = 2/pi - 4/(3 pi) cos 2wt - ...: no fundamental, a second harmonic of 4/(3 pi).
    EXPECT_LT(amplitudeAt(signal, 1000.0, sr), 1e-4);
    EXPECT_NEAR(amplitudeAt(signal, 2000.0, sr), 0.5 * 4.0 / (3.0 * M_PI), 1e-3);
}
