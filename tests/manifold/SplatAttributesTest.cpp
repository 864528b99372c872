/*
 * Checks how computeAttributes turns a GaussianSplat, a rotation matrix and a hub count into
 * AttributeValues, an array read by SplatAttribute index. Its directional entries (azimuth,
 * elevation, leftRight, frontBack, height, facing) follow the rotated position into 0..1, and the
 * splat's own fields pass through unchanged. It also checks that names round-trip through
 * attributeName and attributeFromName, that boundValue maps a bound attribute between two ends and
 * clamps to 0..1, and that the four-argument computeAttributes does not allocate.
 */
#include "manifold/SplatAttributes.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace orv::params;
using orv::manifold::GaussianSplat;
using orv::manifold::ManifoldRotator;

namespace
{
// Only position and normal vary between tests; the other fields get distinct values so each
// pass-through check can tell them apart.
GaussianSplat splatAt(glm::vec3 position, glm::vec3 normal = { 0.0f, 0.0f, -1.0f })
{
    GaussianSplat s;
    s.position = position;
    s.normal = normal;
    s.density = 0.25f;
    s.eccentricity = 0.5f;
    s.shColor = 0.75f;
    s.curvature = 1.0f;
    s.random = 0.125f;
    return s;
}

// Indexes by the enum's underlying value, so the enum order must match the array layout.
float at(const AttributeValues& v, SplatAttribute a)
{
    return v[static_cast<size_t>(a)];
}
} // namespace

TEST(SplatAttributes, StraightAheadUnderTheIdentity)
{
    // A splat straight ahead with an identity rotation sits at the midpoint of every left/right,
    // up/down and azimuth range, and reads 1 for frontBack and facing.
    const auto v = computeAttributes(splatAt({ 0.0f, 0.0f, -1.0f }), glm::mat3(1.0f), 64);
    EXPECT_EQ(at(v, SplatAttribute::none), 0.0f);
    EXPECT_FLOAT_EQ(at(v, SplatAttribute::azimuth), 0.5f);
    EXPECT_FLOAT_EQ(at(v, SplatAttribute::elevation), 0.5f);
    EXPECT_FLOAT_EQ(at(v, SplatAttribute::leftRight), 0.5f);
    EXPECT_FLOAT_EQ(at(v, SplatAttribute::frontBack), 1.0f);
    EXPECT_FLOAT_EQ(at(v, SplatAttribute::height), 0.5f);
    EXPECT_FLOAT_EQ(at(v, SplatAttribute::facing), 1.0f);
    // Exact equality is used here because these values are copied, not computed.
    EXPECT_EQ(at(v, SplatAttribute::density), 0.25f);
    EXPECT_EQ(at(v, SplatAttribute::eccentricity), 0.5f);
    EXPECT_EQ(at(v, SplatAttribute::shColor), 0.75f);
    EXPECT_EQ(at(v, SplatAttribute::curvature), 1.0f);
    EXPECT_EQ(at(v, SplatAttribute::random), 0.125f);
}

// Every expected value is in 0..1. HardLeft at x = -1 reads leftRight 0 and HardRight reads 1, and
// Behind at z = 1 reads frontBack 0.
struct DirectionCase
{
    const char* name;
    glm::vec3 position;
    float azimuth, elevation, leftRight, frontBack, height;
};

class AttributeDirections : public ::testing::TestWithParam<DirectionCase>
{
};

TEST_P(AttributeDirections, FollowThePosition)
{
    const auto& c = GetParam();
    // The hub count only affects the hub attribute, so 1 is enough here.
    const auto v = computeAttributes(splatAt(c.position), glm::mat3(1.0f), 1);
    EXPECT_NEAR(at(v, SplatAttribute::azimuth), c.azimuth, 1e-6f);
    EXPECT_NEAR(at(v, SplatAttribute::elevation), c.elevation, 1e-6f);
    EXPECT_NEAR(at(v, SplatAttribute::leftRight), c.leftRight, 1e-6f);
    EXPECT_NEAR(at(v, SplatAttribute::frontBack), c.frontBack, 1e-6f);
    EXPECT_NEAR(at(v, SplatAttribute::height), c.height, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Cases, AttributeDirections,
                         // atan2(-0, -0) is -pi, so the poles and the point behind read azimuth 0.
                         ::testing::Values(DirectionCase { "Overhead", { 0, 1, 0 }, 0.0f, 1.0f, 0.5f, 0.5f, 1.0f },
                                           DirectionCase { "Below", { 0, -1, 0 }, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f },
                                           DirectionCase { "HardLeft", { -1, 0, 0 }, 0.75f, 0.5f, 0.0f, 0.5f, 0.5f },
                                           DirectionCase { "HardRight", { 1, 0, 0 }, 0.25f, 0.5f, 1.0f, 0.5f, 0.5f },
                                           DirectionCase { "Behind", { 0, 0, 1 }, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplatAttributes, RotationMovesTheDirectionalAttributesOnly)
{
    // A quarter turn of yaw brings the splat ahead of the listener round to the left.
    const auto m = ManifoldRotator::matrix({ 1.5707964f, 0.0f, 0.0f });
    // After the turn, azimuth 0.75 and leftRight 0 match the HardLeft case. facing drops from 1 to
    // 0.5 because only the position is turned while the normal stays as given.
    const auto v = computeAttributes(splatAt({ 0.0f, 0.0f, -1.0f }), m, 64);
    EXPECT_NEAR(at(v, SplatAttribute::azimuth), 0.75f, 1e-6f);
    EXPECT_NEAR(at(v, SplatAttribute::leftRight), 0.0f, 1e-6f);
    EXPECT_NEAR(at(v, SplatAttribute::facing), 0.5f, 1e-6f);
    EXPECT_EQ(at(v, SplatAttribute::density), 0.25f);
}

TEST(SplatAttributes, HubSpreadsOverZeroToOne)
{
    auto s = splatAt({ 0, 0, -1 });
    s.hubIndex = 63;
    // With 64 hubs, the last index 63 reads exactly 1.0.
    EXPECT_EQ(at(computeAttributes(s, glm::mat3(1.0f), 64), SplatAttribute::hub), 1.0f);
    s.hubIndex = 0;
    // A lone hub at index 0 reads 0.
    EXPECT_EQ(at(computeAttributes(s, glm::mat3(1.0f), 1), SplatAttribute::hub), 0.0f);
}

TEST(SplatAttributes, StoredNamesRoundTripAndUnknownReadsAsNone)
{
    // Every index below numSplatAttributes must map to a name that reads back as the same
    // attribute.
    for (int i = 0; i < numSplatAttributes; ++i)
        EXPECT_EQ(attributeFromName(attributeName(static_cast<SplatAttribute>(i))), static_cast<SplatAttribute>(i));
    EXPECT_STREQ(attributeName(SplatAttribute::frontBack), "frontBack");
    EXPECT_EQ(attributeFromName("sparkle"), SplatAttribute::none);
    EXPECT_EQ(attributeFromName(nullptr), SplatAttribute::none);
}

struct BindingCase
{
    const char* name;
    ParamBinding binding;
    float attributeValue;
    float manual;
    float expected;
};

class Binding : public ::testing::TestWithParam<BindingCase>
{
};

TEST_P(Binding, MapsTheAttributeOntoLowToHigh)
{
    const auto& c = GetParam();
    // Zero-initialised, so only the random entry can move the bound value.
    AttributeValues values {};
    values[static_cast<size_t>(SplatAttribute::random)] = c.attributeValue;
    EXPECT_FLOAT_EQ(boundValue(c.manual, c.binding, values), c.expected);
}

// The worked values show the mapping low + (high - low) * attribute. Falling runs 0.8 to 0.2 and
// gives 0.2 at 1; the inverted flag swaps it to 0.8. Midway gives 0.25 + 0.5 * 0.5 = 0.5.
// ClampedAboveOne gives 0 + 2 * 0.75 = 1.5, which is clamped to 1. An unbound binding returns the
// manual value clamped to 0..1, and NaN reads 0.
INSTANTIATE_TEST_SUITE_P(Cases, Binding,
                         ::testing::Values(BindingCase { "Unbound", { SplatAttribute::none, false, 0, 1 }, 1.0f, 0.3f, 0.3f },
                                           BindingCase { "Falling", { SplatAttribute::random, false, 0.8f, 0.2f }, 1.0f, 0.3f, 0.2f },
                                           BindingCase { "FallingInverted", { SplatAttribute::random, true, 0.8f, 0.2f }, 1.0f, 0.3f, 0.8f },
                                           BindingCase { "ClampedAboveOne", { SplatAttribute::random, false, 0.0f, 2.0f }, 0.75f, 0.3f, 1.0f },
                                           BindingCase { "Midway", { SplatAttribute::random, false, 0.25f, 0.75f }, 0.5f, 0.0f, 0.5f },
                                           BindingCase { "ManualAboveOne", { SplatAttribute::none, false, 0, 1 }, 0.0f, 1.7f, 1.0f },
                                           BindingCase { "ManualBelowZero", { SplatAttribute::none, false, 0, 1 }, 0.0f, -0.5f, 0.0f },
                                           BindingCase { "ManualNaN", { SplatAttribute::none, false, 0, 1 }, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplatAttributes, ComputingOnTheAudioPathDoesNotAllocate)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    const auto splat = splatAt({ 0.3f, 0.4f, -0.866f });
    const auto rotation = ManifoldRotator::matrix({ 0.3f, 0.4f, 0.5f });
    // The output array exists before the guard, so the call only has to fill it in place.
    AttributeValues values {};
    // Constructed last, so building the splat and matrix above is not counted.
    orv::test::AllocationGuard guard;
    computeAttributes(splat, rotation, 64, values);
    EXPECT_FALSE(guard.violations().any());
}
