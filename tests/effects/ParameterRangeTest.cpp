/*
 * Checks ParameterRange's mapping between a normalised 0..1 position and a value range built from
 * min, max, a third argument and a skew. Ends and out-of-range inputs clamp, skew bends the curve,
 * and a third argument of 1 makes snapToLegalValue snap to whole steps.
 */
#include "effects/ParameterRange.h"

#include <gtest/gtest.h>

using orv::params::ParameterRange;

namespace
{

TEST(ParameterRange, EndsMapToMinAndMaxWhateverTheSkew)
{
    for (float skew : { 0.25f, 0.4f, 1.0f, 2.0f })
    {
        const ParameterRange range { 20.0f, 20000.0f, 0.0f, skew };
        EXPECT_EQ(range.convertFrom0to1(0.0f), 20.0f);
        EXPECT_EQ(range.convertFrom0to1(1.0f), 20000.0f);
        EXPECT_EQ(range.convertTo0to1(5.0f), 0.0f);
        EXPECT_EQ(range.convertTo0to1(50000.0f), 1.0f);
        EXPECT_EQ(range.convertFrom0to1(-1.0f), 20.0f);
        EXPECT_EQ(range.convertFrom0to1(3.0f), 20000.0f);
    }
}

TEST(ParameterRange, SkewedCutoffGivesMoreRoomToLowFrequencies)
{
    const ParameterRange cutoff { 20.0f, 20000.0f, 0.0f, 0.25f };
    // The position is ((1200 - 20) / 19980) ^ 0.25 = 0.05906 ^ 0.25, which is about 0.493.
    EXPECT_NEAR(cutoff.convertTo0to1(1200.0f), 0.493f, 1e-3f);
    EXPECT_NEAR(cutoff.convertFrom0to1(cutoff.convertTo0to1(1200.0f)), 1200.0f, 0.05f);
    EXPECT_NEAR(cutoff.convertFrom0to1(0.493f), 1200.0f, 10.0f);
}

TEST(ParameterRange, DiscreteParameterIsNotRoundedButSnapsWhenAsked)
{
    const ParameterRange fiveChoices { 0.0f, 4.0f, 1.0f, 1.0f };
    EXPECT_FLOAT_EQ(fiveChoices.convertFrom0to1(0.3f), 1.2f);
    // 2.5 snaps up to 3, and values outside 0..4 clamp to the nearer end.
    EXPECT_EQ(fiveChoices.snapToLegalValue(2.5f), 3.0f);
    EXPECT_EQ(fiveChoices.snapToLegalValue(7.0f), 4.0f);
    EXPECT_EQ(fiveChoices.snapToLegalValue(-2.0f), 0.0f);
    EXPECT_EQ(fiveChoices.convertTo0to1(2.0f), 0.5f);
}

} // namespace
