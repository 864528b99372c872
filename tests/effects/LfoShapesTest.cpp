/*
 * Checks the LFO shape helpers: the list of shape names, the float sine of a phase given in
 * cycles, the unipolar and bipolar waveforms against reference values, and the mapping from a
 * parameter value to a shape. Shape numbers 0 to 3 follow the order of the names, which also label
 * the parameterized cases.
 */
#include "effects/LfoShapes.h"

#include "support/TestNames.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace orv::engine::effects::detail;

namespace
{
// 2π in double, so the reference sine is more precise than the float function under test.
constexpr double twoPi = 6.283185307179586476925286766559;
} // namespace

TEST(LfoShapes, NamesInShapeOrderFromOneList)
{
    const auto& names = lfoShapes();
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(names[0], "Sine");
    EXPECT_EQ(names[1], "Triangle");
    EXPECT_EQ(names[2], "Square");
    EXPECT_EQ(names[3], "Soft Square");
    // Each call returns the same object, so the list is built only once.
    EXPECT_EQ(&lfoShapes(), &names);
}

TEST(LfoShapes, SineStaysWithinTwoTenMillionthsOfTheExactSine)
{
    // The oscillators' phases (phase plus offset) lie in 0..2 cycles.
    double worst = 0.0;
    // 800000 steps of 1/400000 cycle cover 0 to 2 cycles.
    for (int i = 0; i < 800000; ++i)
    {
        const float t = static_cast<float>(i) / 400000.0f;
        const double exact = std::sin(twoPi * static_cast<double>(t));
        worst = std::max(worst, std::abs(static_cast<double>(sineOfCycles(t)) - exact));
    }
    EXPECT_LT(worst, 2.0e-7);

    // Elsewhere the rounding of the phase itself adds to that, but the value stays a sine.
    worst = 0.0;
    for (int i = -800000; i <= 800000; ++i)
    {
        const float t = static_cast<float>(i) / 100000.0f; // -8..8 cycles
        worst = std::max(worst, std::abs(static_cast<double>(sineOfCycles(t)) - std::sin(twoPi * static_cast<double>(t))));
    }
    EXPECT_LT(worst, 4.0e-6);
}

TEST(LfoShapes, SineReachesItsExtremesExactly)
{
    // Quarter and three-quarter cycles give exactly +1 and -1, and no phase from 0 to 4 cycles may
    // exceed magnitude 1.
    EXPECT_EQ(sineOfCycles(0.25f), 1.0f);
    EXPECT_EQ(sineOfCycles(0.75f), -1.0f);
    EXPECT_EQ(sineOfCycles(1.25f), 1.0f);
    EXPECT_EQ(sineOfCycles(1.75f), -1.0f);
    EXPECT_NEAR(sineOfCycles(0.0f), 0.0f, 1e-7f);
    EXPECT_NEAR(sineOfCycles(0.5f), 0.0f, 1e-7f);
    for (int i = 0; i <= 4000; ++i)
        EXPECT_LE(std::abs(sineOfCycles(static_cast<float>(i) / 1000.0f)), 1.0f);
}

class LfoWaveform : public ::testing::TestWithParam<int>
{
};

TEST_P(LfoWaveform, UnipolarAndBipolarFollowTheirTables)
{
    const auto shape = static_cast<LfoShape>(GetParam());
    for (int i = 0; i < 1000; ++i)
    {
        const float t = static_cast<float>(i) / 1000.0f;
        const double u = orv::test::unipolarLfoReference(GetParam(), static_cast<double>(t));
        EXPECT_NEAR(unipolarWave(shape, t), u, 1e-6) << "t = " << t;
        // Bipolar is 2u - 1, so its tolerance doubles to 2e-6.
        EXPECT_NEAR(bipolarWave(shape, t), 2.0 * u - 1.0, 2e-6) << "t = " << t;
        EXPECT_GE(unipolarWave(shape, t), 0.0f);
        EXPECT_LE(unipolarWave(shape, t), 1.0f);
    }
}

// Case names drop spaces, so shape 3 becomes SoftSquare.
INSTANTIATE_TEST_SUITE_P(LfoShapes, LfoWaveform, ::testing::Values(0, 1, 2, 3),
    [](const auto& info) { return std::string(lfoShapes()[info.param].removeCharacters(" ").toRawUTF8()); });

TEST(LfoShapes, SoftSquareRampsWithoutJumps)
{
    // Falls from +1 to -1 between t = 0.48 and 0.5, rises back between 0.98 and 1.
    EXPECT_EQ(bipolarWave(LfoShape::softSquare, 0.47f), 1.0f);
    EXPECT_NEAR(bipolarWave(LfoShape::softSquare, 0.49f), 0.0f, 1e-5f);
    EXPECT_EQ(bipolarWave(LfoShape::softSquare, 0.6f), -1.0f);
    EXPECT_NEAR(bipolarWave(LfoShape::softSquare, 0.99f), 0.0f, 1e-5f);
    float previous = bipolarWave(LfoShape::softSquare, 0.0f);
    for (int i = 1; i <= 100000; ++i)
    {
        const float value = bipolarWave(LfoShape::softSquare, static_cast<float>(i) / 100000.0f);
        // Steps are 1/100000 cycle. Falling by 2 over 0.02 cycle is a slope of 100 per cycle, so
        // no step may change the value by more than 100/100000, with 1% slack.
        EXPECT_LE(std::abs(value - previous), 100.0f / 100000.0f * 1.01f) << i;
        previous = value;
    }
}

// A parameter value and the shape it should select.
struct ShapeValueCase
{
    float value;
    LfoShape shape;
};

class LfoShapeValue : public ::testing::TestWithParam<ShapeValueCase>
{
};

TEST_P(LfoShapeValue, RoundsHalvesToEvenAndClamps)
{
    EXPECT_EQ(lfoShapeFromValue(GetParam().value), GetParam().shape);
}

// 1.5 and 2.5 both round to 2 (square). 3.7 rounds to 4 and clamps to 3 (softSquare), and -2
// clamps to 0 (sine).
INSTANTIATE_TEST_SUITE_P(LfoShapes, LfoShapeValue,
    ::testing::Values(ShapeValueCase { 1.5f, LfoShape::square }, ShapeValueCase { 2.5f, LfoShape::square },
        ShapeValueCase { 3.7f, LfoShape::softSquare }, ShapeValueCase { -2.0f, LfoShape::sine },
        ShapeValueCase { 0.4f, LfoShape::sine }, ShapeValueCase { 1.0f, LfoShape::triangle }),
    [](const auto& info) { return orv::test::testCaseName("value_" + std::to_string(info.param.value)); });
