#include "dsp/QuarnSpectralMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// Interleaved complex bins with magnitudes over many decades, plus the awkward ones: zeros of
// both signs, the axes, equal parts.
std::vector<float> awkwardBins(int randomCount)
{
    std::vector<float> bins = { 0.0f, 0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f, -0.0f, 1.0f, 0.0f, -1.0f, 0.0f,
                                0.0f, 1.0f, 0.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f,
                                1e-30f, 3e-31f, 5e18f, -7e18f };
    std::mt19937 engine(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < randomCount; ++i)
    {
        bins.push_back(unit(engine) * std::pow(10.0f, 4.0f * unit(engine)));
        bins.push_back(unit(engine) * std::pow(10.0f, 4.0f * unit(engine)));
    }
    return bins;
}

TEST(QuarnSpectralMath, ArctangentIsWithinAFewUlpOfTheExactAngle)
{
    const auto bins = awkwardBins(200000);
    const int count = static_cast<int>(bins.size() / 2);
    std::vector<float> magnitude(static_cast<size_t>(count)), phase(static_cast<size_t>(count));
    QuarnSpectralMath::magnitudesAndPhases(bins.data(), magnitude.data(), phase.data(), count);

    double worst = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const float re = bins[2 * static_cast<size_t>(k)], im = bins[2 * static_cast<size_t>(k) + 1];
        const double exact = std::atan2(static_cast<double>(im), static_cast<double>(re));
        worst = std::max(worst, std::fabs(phase[static_cast<size_t>(k)] - exact));
        ASSERT_TRUE(phase[static_cast<size_t>(k)] >= -static_cast<float>(pi)
                    && phase[static_cast<size_t>(k)] <= static_cast<float>(pi));
        // The magnitude is the single-precision formula itself.
        ASSERT_EQ(magnitude[static_cast<size_t>(k)], std::sqrt(re * re + im * im));
    }
    // One ulp of pi is 2.4e-7.
    EXPECT_LT(worst, 3.0e-7);

    // atan2's conventions at the zeros and on the axes.
    EXPECT_TRUE(sameBits(QuarnSpectralMath::atan2(0.0f, 0.0f), 0.0f));
    EXPECT_TRUE(sameBits(QuarnSpectralMath::atan2(-0.0f, 0.0f), -0.0f));
    EXPECT_FLOAT_EQ(QuarnSpectralMath::atan2(0.0f, -0.0f), static_cast<float>(pi));
    EXPECT_FLOAT_EQ(QuarnSpectralMath::atan2(-0.0f, -0.0f), -static_cast<float>(pi));
    EXPECT_FLOAT_EQ(QuarnSpectralMath::atan2(0.0f, -2.0f), static_cast<float>(pi));
    EXPECT_FLOAT_EQ(QuarnSpectralMath::atan2(3.0f, 0.0f), static_cast<float>(pi / 2));
    EXPECT_FLOAT_EQ(QuarnSpectralMath::atan2(-3.0f, 0.0f), -static_cast<float>(pi / 2));
}

TEST(QuarnSpectralMath, SineAndCosineAreWithinRoundingOfTheExactValues)
{
    // The phases met: -pi..pi from atan2 and the wrap, 0..2pi from the whisper's draws.
    std::vector<float> phase;
    for (float x = static_cast<float>(-2.0 * pi); x <= static_cast<float>(2.0 * pi); x += 1.0e-5f)
        phase.push_back(x);
    for (float x : { 0.0f, -0.0f, static_cast<float>(pi), -static_cast<float>(pi), static_cast<float>(pi / 2),
                     static_cast<float>(pi / 4), 6.2831855f, 6.2831850f })
        phase.push_back(x);
    const int count = static_cast<int>(phase.size());
    std::vector<float> one(phase.size(), 1.0f), bins(2 * phase.size());
    QuarnSpectralMath::polarToBins(one.data(), phase.data(), bins.data(), count);

    double worstSine = 0.0, worstCosine = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const double x = phase[static_cast<size_t>(k)];
        worstCosine = std::max(worstCosine, std::fabs(bins[2 * static_cast<size_t>(k)] - std::cos(x)));
        worstSine = std::max(worstSine, std::fabs(bins[2 * static_cast<size_t>(k) + 1] - std::sin(x)));
    }
    // Half an ulp of 1 is 6e-8.
    EXPECT_LT(worstSine, 1.2e-7);
    EXPECT_LT(worstCosine, 1.2e-7);
}

TEST(QuarnSpectralMath, HypotIsTheCorrectlyFormedLengthAndNeverOverflows)
{
    const auto bins = awkwardBins(100000);
    for (size_t k = 0; k + 1 < bins.size(); k += 2)
    {
        const double exact = std::hypot(static_cast<double>(bins[k]), static_cast<double>(bins[k + 1]));
        const float got = QuarnSpectralMath::hypot(bins[k], bins[k + 1]);
        ASSERT_LE(std::fabs(got - exact), 0.5 * (std::nextafter(static_cast<float>(exact), INFINITY) - static_cast<float>(exact)) * 1.0001)
            << bins[k] << ", " << bins[k + 1];
    }
    EXPECT_FLOAT_EQ(QuarnSpectralMath::hypot(3e30f, 4e30f), 5e30f);
}

// Every bin of the array kernels, whichever lane width computed it, has the bits of the
// one-at-a-time reference; counts that are not multiples of the vector width mix both.
TEST(QuarnSpectralMath, VectorLanesGiveTheBitsOfTheScalarReference)
{
    const auto bins = awkwardBins(4099);
    const int count = static_cast<int>(bins.size() / 2);
    std::vector<float> magnitude(static_cast<size_t>(count)), phase(static_cast<size_t>(count));
    std::vector<float> hypotMagnitude(static_cast<size_t>(count)), hypotPhase(static_cast<size_t>(count));
    QuarnSpectralMath::magnitudesAndPhases(bins.data(), magnitude.data(), phase.data(), count);
    QuarnSpectralMath::hypotsAndPhases(bins.data(), hypotMagnitude.data(), hypotPhase.data(), count);
    std::vector<float> resynthesised(bins.size());
    QuarnSpectralMath::polarToBins(magnitude.data(), phase.data(), resynthesised.data(), count);

    for (int k = 0; k < count; ++k)
    {
        const size_t i = static_cast<size_t>(k);
        const float re = bins[2 * i], im = bins[2 * i + 1];
        ASSERT_TRUE(sameBits(phase[i], QuarnSpectralMath::atan2(im, re))) << "bin " << k;
        ASSERT_TRUE(sameBits(hypotPhase[i], phase[i])) << "bin " << k;
        ASSERT_TRUE(sameBits(hypotMagnitude[i], QuarnSpectralMath::hypot(re, im))) << "bin " << k;
        float s = 0.0f, c = 0.0f;
        QuarnSpectralMath::sinCos(phase[i], s, c);
        ASSERT_TRUE(sameBits(resynthesised[2 * i], magnitude[i] * c)) << "bin " << k;
        ASSERT_TRUE(sameBits(resynthesised[2 * i + 1], magnitude[i] * s)) << "bin " << k;
    }
}

TEST(QuarnSpectralMath, SanitisedSamplesPassUnlessTheyCouldBreakTheSpectralSums)
{
    for (float x : { 0.0f, -0.0f, 1.0f, -0.75f, 1e-40f, 12345.0f, -1e15f })
        EXPECT_TRUE(sameBits(QuarnSpectralMath::sanitiseSample(x), x)) << x;
    EXPECT_EQ(QuarnSpectralMath::sanitiseSample(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(QuarnSpectralMath::sanitiseSample(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(QuarnSpectralMath::sanitiseSample(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(QuarnSpectralMath::sanitiseSample(3e30f), QuarnSpectralMath::maxInputMagnitude);
    EXPECT_EQ(QuarnSpectralMath::sanitiseSample(-3e30f), -QuarnSpectralMath::maxInputMagnitude);
}

// ---------------------------------------------------------------------------------------------
// The whole-turn phase wrap against the loop it replaces: subtract (or add) one turn of the
// single-precision 2 pi at a time until the value lies in [-pi, pi].

float wrapByLoop(float d)
{
    const float turn = QuarnSpectralConstants::twoPi, halfTurn = QuarnSpectralConstants::pi;
    while (d > halfTurn)
        d -= turn;
    while (d < -halfTurn)
        d += turn;
    return d;
}

struct WrapRange
{
    std::string name;
    float low, high;
};

class PhaseWrap : public ::testing::TestWithParam<WrapRange>
{
};

// The loop rounds once per turn, so it drifts from the exact d - n * 2pi by at most half an
// ulp of the running value per turn; the constant-time wrap gives the exact value. They must
// agree within that drift, take the same number of turns away from the boundary, and the
// constant-time wrap must stay inside [-pi, pi].
TEST_P(PhaseWrap, MatchesTheLoopOfWholeTurnsOverTheRange)
{
    const auto& range = GetParam();
    const float halfTurn = QuarnSpectralConstants::pi;
    const double turn = QuarnSpectralConstants::twoPi;

    std::vector<float> values;
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> uniform(range.low, range.high);
    for (int i = 0; i < 400000; ++i)
        values.push_back(uniform(engine));
    // Every float of a stretch at each end, and the values right at the half turns.
    for (float edge : { range.low, range.high })
    {
        float x = edge;
        for (int i = 0; i < 2000; ++i, x = std::nextafter(x, 0.0f))
            values.push_back(x);
    }
    for (int n = -300; n <= 300; ++n)
    {
        const float atHalfTurn = static_cast<float>((n + 0.5) * turn);
        if (atHalfTurn >= range.low && atHalfTurn <= range.high)
            for (float x : { std::nextafter(atHalfTurn, -INFINITY), atHalfTurn, std::nextafter(atHalfTurn, INFINITY) })
                values.push_back(x);
    }

    const int count = static_cast<int>(values.size());
    std::vector<float> wrapped(values);
    // The shifter's lanes and the scalar form must agree bit for bit too.
    quarnForEachLane(count, [&](auto lane, int k) {
        using L = decltype(lane);
        L::store(wrapped.data() + k, L::wrapPhase(L::load(values.data() + k)));
    });

    for (int k = 0; k < count; ++k)
    {
        const float d = values[static_cast<size_t>(k)];
        const float fast = wrapped[static_cast<size_t>(k)];
        ASSERT_TRUE(sameBits(fast, QuarnSpectralMath::wrapPhase(d))) << d;
        ASSERT_GE(fast, -halfTurn) << d;
        ASSERT_LE(fast, halfTurn) << d;

        const float loop = wrapByLoop(d);
        const double turns = std::ceil(std::fabs(static_cast<double>(d)) / turn);
        const double drift = turns * 0.5 * (std::nextafter(std::fabs(d), INFINITY) - std::fabs(d)) + 1e-12;
        double difference = static_cast<double>(fast) - loop;
        difference -= turn * std::nearbyint(difference / turn); // the same angle either way
        ASSERT_LE(std::fabs(difference), drift) << "d = " << d << ": " << fast << " vs loop " << loop;
        // Away from the half-turn boundary both remove the same number of turns.
        if (std::fabs(loop) < halfTurn - drift)
        {
            ASSERT_LE(std::fabs(static_cast<double>(fast) - loop), drift) << "d = " << d;
        }
        // Within one turn the loop's single step is exact, and so the two are identical.
        if (turns <= 1.0)
        {
            ASSERT_TRUE(sameBits(fast, loop)) << "d = " << d;
        }
    }
}

// The analysis deviation reaches about 512 * pi/2 + 2 pi at bin N/2; the synthesis phase
// sums reach a little more with the largest descriptor ratio (24 semitones).
INSTANTIATE_TEST_SUITE_P(QuarnSpectralMath, PhaseWrap,
                         ::testing::Values(WrapRange { "WithinOneTurn", -3.0f * 3.1415927f, 3.0f * 3.1415927f },
                                           WrapRange { "AnalysisRange", -810.0f, 810.0f },
                                           WrapRange { "NearHalfFrameBins", 780.0f, 840.0f },
                                           WrapRange { "SynthesisRange", -40.0f, 840.0f }),
                         [](const auto& info) { return info.param.name; });

TEST(QuarnSpectralMath, WrapGivesZeroWhereTheLoopWouldNeverEnd)
{
    // Beyond 2^26 a single-precision turn no longer changes the value, and infinity stays
    // infinite: the loop would spin for ever.
    for (float d : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN(), 1e30f, -3e9f })
        EXPECT_EQ(QuarnSpectralMath::wrapPhase(d), 0.0f) << d;
    // 1024 single-precision turns are exact in float, and so is a quarter radian beyond them.
    EXPECT_EQ(QuarnSpectralMath::wrapPhase(1024.0f * QuarnSpectralConstants::twoPi + 0.25f), 0.25f);
}

} // namespace
