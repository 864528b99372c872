/*
 * Tests the manifold generator and rotator: a configuration is clamped by sanitise and turned by
 * generate into hub centres and splats, whose geometry, clamping, normalised attributes and
 * bit-for-bit determinism are checked here. Two models written out independently back the exact
 * checks: a brute-force measurement of each splat's neighbours gives density and curvature, and
 * DrawModel replays the fixed order of random draws that gives positions, normals, scales, random
 * values, eccentricity and colour. Because saved states store only the seed, these tests pin both
 * the draw order and the floating-point steps.
 */
#include "manifold/GaussianManifold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace orv::manifold;

namespace
{
// shape 0 makes a sphere and 1 a dome, as the dome tests below show.
GeneratorConfig makeConfig(int hubs, int perHub, float spread = 0.2f, uint32_t seed = 1, uint32_t shape = 0)
{
    GeneratorConfig c;
    c.shape = shape;
    c.hubs = hubs;
    c.pointsPerHub = perHub;
    c.spread = spread;
    c.seed = seed;
    return c;
}

// Compares raw bytes with memcmp, which is stricter than ==: it tells -0 from +0 and one NaN bit
// pattern from another.
bool bitIdentical(const GaussianManifold& a, const GaussianManifold& b)
{
    return a.splats.size() == b.splats.size() && a.hubCentres.size() == b.hubCentres.size()
           && std::memcmp(a.splats.data(), b.splats.data(), a.splats.size() * sizeof(GaussianSplat)) == 0
           && std::memcmp(a.hubCentres.data(), b.hubCentres.data(), a.hubCentres.size() * sizeof(glm::vec3)) == 0;
}

void expectVecNear(const glm::vec3& v, float x, float y, float z, float tolerance)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}
} // namespace

TEST(ManifoldGenerator, EngineIsTheStandardMersenneTwister)
{
    // Every splat's `random` is one raw engine output over 2^32, so the values must turn up,
    // in splat order, in the standard MT19937 sequence of the configuration's seed (whose
    // first output for seed 1 is 1791095845). Between two splats the clusters' normal draws
    // consume a handful of outputs.
    for (const auto& config : { makeConfig(64, 1, 0.2f, 1), makeConfig(16, 4, 0.3f, 123456789u) })
    {
        // Every raw engine output is consumed either by a normal draw or by a splat's random
        // value, so scanning forward from the last match must find each splat's value.
        const auto m = ManifoldGenerator::generate(config);
        std::mt19937 engine(config.seed);
        size_t position = 0;
        for (size_t i = 0; i < m.splats.size(); ++i)
        {
            size_t skipped = 0;
            // ASSERT_LT fails once 64 outputs pass without a match.
            while (static_cast<float>(engine()) / 4294967296.0f != m.splats[i].random)
                ASSERT_LT(++skipped, 64u) << "splat " << i << "'s random value is not among the next outputs";
            // position counts every output consumed up to and including this splat's match.
            position += skipped + 1;
        }
        RecordProperty("outputsConsumed", std::to_string(position));
    }
}

TEST(ManifoldGenerator, HubCentresOfTheDefaultSphere)
{
    const auto m = ManifoldGenerator::generate(makeConfig(64, 1));
    ASSERT_EQ(m.hubCentres.size(), 64u);
    ASSERT_EQ(m.splats.size(), 64u);
    expectVecNear(m.hubCentres[0], 0.0f, 1.0f, 0.0f, 1e-7f);
    // Hub 1 of 64: t = 1/63 gives y = 0.96825 and r = 0.24997, and its angle of 2.3999631 rad
    // gives x = 0.16885 and z = 0.18432.
    expectVecNear(m.hubCentres[1], 0.16885f, 0.96825f, 0.18432f, 2e-5f);
    expectVecNear(m.hubCentres[63], 0.0f, -1.0f, 0.0f, 1e-3f);
    // The last hub has t = 1, so y = fma(1, -2, 1) is exactly -1 and r is 0.
    EXPECT_FLOAT_EQ(m.hubCentres[63].y, -1.0f);
    for (const auto& hub : m.hubCentres)
        EXPECT_NEAR(std::sqrt(hub.x * hub.x + hub.y * hub.y + hub.z * hub.z), 1.0f, 1e-6f);
}

// Holds the input hubs, points per hub and spread with the values sanitise should give; name
// becomes the test's suffix.
struct SanitiseCase
{
    const char* name;
    int hubs, perHub;
    float spread;
    int expectHubs, expectPerHub;
    float expectSpread;
};

class ManifoldSanitise : public ::testing::TestWithParam<SanitiseCase>
{
};

TEST_P(ManifoldSanitise, ClampsIntoRange)
{
    const auto& c = GetParam();
    const auto s = ManifoldGenerator::sanitise(makeConfig(c.hubs, c.perHub, c.spread));
    EXPECT_EQ(s.hubs, c.expectHubs);
    EXPECT_EQ(s.pointsPerHub, c.expectPerHub);
    EXPECT_FLOAT_EQ(s.spread, c.expectSpread);

    // generate has to apply the same clamping, so its output sizes follow the expected values.
    const auto m = ManifoldGenerator::generate(makeConfig(c.hubs, c.perHub, c.spread));
    EXPECT_EQ(m.hubCentres.size(), static_cast<size_t>(c.expectHubs));
    EXPECT_EQ(m.splats.size(), static_cast<size_t>(c.expectHubs * c.expectPerHub));
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The cases bound hubs to 1..256, points to 1..16 and spread to 0.01..1, and points per hub drop
// so the total stays at most 256: 64x16 gives 64x4 (256), 100x16 gives 100x2 (200, since 3 would
// make 300) and 256x16 gives 256x1.
INSTANTIATE_TEST_SUITE_P(Cases, ManifoldSanitise,
                         ::testing::Values(SanitiseCase { "HubsZero", 0, 1, 0.2f, 1, 1, 0.2f },
                                           SanitiseCase { "HubsNegative", -5, 1, 0.2f, 1, 1, 0.2f },
                                           SanitiseCase { "Hubs1000", 1000, 1, 0.2f, 256, 1, 0.2f },
                                           SanitiseCase { "PointsZero", 8, 0, 0.2f, 8, 1, 0.2f },
                                           SanitiseCase { "Points20", 8, 20, 0.2f, 8, 16, 0.2f },
                                           SanitiseCase { "SixtyFourBySixteen", 64, 16, 0.2f, 64, 4, 0.2f },
                                           SanitiseCase { "HundredBySixteen", 100, 16, 0.2f, 100, 2, 0.2f },
                                           SanitiseCase { "TwoFiftySixBySixteen", 256, 16, 0.2f, 256, 1, 0.2f },
                                           SanitiseCase { "SpreadZero", 4, 2, 0.0f, 4, 2, 0.01f },
                                           SanitiseCase { "SpreadFive", 4, 2, 5.0f, 4, 2, 1.0f },
                                           // Non-finite spreads (a damaged state) fall back to the default.
                                           SanitiseCase { "SpreadNaN", 4, 2, kNaN, 4, 2, 0.2f },
                                           SanitiseCase { "SpreadInf", 4, 2, kInf, 4, 2, 0.2f },
                                           SanitiseCase { "SpreadMinusInf", 4, 2, -kInf, 4, 2, 0.2f }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManifoldGenerator, NonFiniteSpreadGeneratesLikeTheDefault)
{
    const auto reference = ManifoldGenerator::generate(makeConfig(16, 4, 0.2f));
    for (float bad : { kNaN, kInf, -kInf })
    {
        // NaN and both infinities must give the very bytes of spread 0.2, and no splat may carry a
        // non-finite value.
        const auto m = ManifoldGenerator::generate(makeConfig(16, 4, bad));
        EXPECT_TRUE(bitIdentical(m, reference));
        for (const auto& s : m.splats)
            ASSERT_TRUE(std::isfinite(s.position.x) && std::isfinite(s.shColor) && std::isfinite(s.density));
    }
}

TEST(ManifoldGenerator, SpreadOutOfRangeIsClamped)
{
    // Clamping happens before any draw, so a spread outside the range generates byte for byte like
    // its clamped value.
    EXPECT_TRUE(bitIdentical(ManifoldGenerator::generate(makeConfig(8, 4, 0.0f)),
                             ManifoldGenerator::generate(makeConfig(8, 4, 0.01f))));
    EXPECT_TRUE(bitIdentical(ManifoldGenerator::generate(makeConfig(8, 4, 5.0f)),
                             ManifoldGenerator::generate(makeConfig(8, 4, 1.0f))));
}

TEST(ManifoldGenerator, OneHubLiesStraightAheadOnTheSphereAndRaisedOnTheDome)
{
    // With one hub t is 0.5, so on the sphere y = fma(0.5, -2, 1) = 0, r = 1 and the angle is 0,
    // giving (0, 0, -1); on the dome y = 1 - 0.5 = 0.5 and r = sqrt(0.75).
    const auto sphere = ManifoldGenerator::generate(makeConfig(1, 1));
    expectVecNear(sphere.hubCentres[0], 0.0f, 0.0f, -1.0f, 1e-7f);
    const auto dome = ManifoldGenerator::generate(makeConfig(1, 1, 0.2f, 1, 1));
    expectVecNear(dome.hubCentres[0], 0.0f, 0.5f, -0.8660254f, 1e-6f);
}

TEST(ManifoldGenerator, OneSplatHasEveryAttributeAtOneHalf)
{
    // With a single splat every min-max range is zero, so each normalised attribute falls back to
    // 0.5.
    const auto m = ManifoldGenerator::generate(makeConfig(1, 1));
    ASSERT_EQ(m.splats.size(), 1u);
    const auto& s = m.splats[0];
    EXPECT_EQ(s.density, 0.5f);
    EXPECT_EQ(s.eccentricity, 0.5f);
    EXPECT_EQ(s.shColor, 0.5f);
    EXPECT_EQ(s.curvature, 0.5f);
    EXPECT_EQ(s.hubIndex, 0);
}

TEST(ManifoldGenerator, OneSplatPerHubSitsExactlyOnItsHub)
{
    // With one splat per hub no offset is drawn, so each position is exactly its hub centre.
    const auto m = ManifoldGenerator::generate(makeConfig(64, 1));
    for (size_t i = 0; i < m.splats.size(); ++i)
    {
        EXPECT_EQ(m.splats[i].position, m.hubCentres[i]);
        EXPECT_EQ(m.splats[i].hubIndex, static_cast<int>(i));
    }
}

TEST(ManifoldGenerator, SplatsComeHubByHubAsUnitVectorsWithNormalisedAttributes)
{
    const auto m = ManifoldGenerator::generate(makeConfig(64, 4, 0.3f, 7));
    ASSERT_EQ(m.splats.size(), 256u);
    float minDensity = 1.0f, maxDensity = 0.0f;
    for (size_t i = 0; i < m.splats.size(); ++i)
    {
        const auto& s = m.splats[i];
        // Splats come in hub order, four per hub here, so splat 9 belongs to hub 2.
        EXPECT_EQ(s.hubIndex, static_cast<int>(i / 4));
        EXPECT_NEAR(std::sqrt(s.position.x * s.position.x + s.position.y * s.position.y + s.position.z * s.position.z), 1.0f, 1e-5f);
        EXPECT_NEAR(std::sqrt(s.normal.x * s.normal.x + s.normal.y * s.normal.y + s.normal.z * s.normal.z), 1.0f, 1e-5f);
        for (float a : { s.density, s.eccentricity, s.shColor, s.curvature, s.random })
        {
            EXPECT_GE(a, 0.0f);
            EXPECT_LE(a, 1.0f);
        }
        for (float scale : { s.scale.x, s.scale.y, s.scale.z })
            EXPECT_GT(scale, 0.0f);
        minDensity = std::min(minDensity, s.density);
        maxDensity = std::max(maxDensity, s.density);
    }
    // Min-max normalisation reaches both ends.
    EXPECT_EQ(minDensity, 0.0f);
    EXPECT_EQ(maxDensity, 1.0f);
}

TEST(ManifoldGenerator, DomeClustersStayInTheUpperHemisphere)
{
    // Dome hubs have y = 1 - t ≥ 0, and offsets with a negative y are folded back up, so even
    // spread 1 keeps every splat at y ≥ 0.
    const auto m = ManifoldGenerator::generate(makeConfig(32, 8, 1.0f, 3, 1));
    ASSERT_EQ(m.splats.size(), 256u);
    for (const auto& s : m.splats)
        EXPECT_GE(s.position.y, 0.0f);
}

TEST(ManifoldGenerator, TwoSplatsAreEachOthersOnlyNeighbour)
{
    // With k = 1 both splats measure the same single angle, so density and curvature
    // span nothing and normalise to one half.
    const auto m = ManifoldGenerator::generate(makeConfig(2, 1));
    ASSERT_EQ(m.splats.size(), 2u);
    for (const auto& s : m.splats)
    {
        EXPECT_EQ(s.density, 0.5f);
        EXPECT_EQ(s.curvature, 0.5f);
    }
}

TEST(ManifoldGenerator, SameConfigurationGivesBitIdenticalSplats)
{
    for (const auto& config : { makeConfig(64, 1), makeConfig(64, 4, 0.35f, 99), makeConfig(17, 3, 0.5f, 5, 1) })
        EXPECT_TRUE(bitIdentical(ManifoldGenerator::generate(config), ManifoldGenerator::generate(config)));
}

TEST(ManifoldGenerator, AnotherSeedChangesEverythingButTheHubCentres)
{
    const auto a = ManifoldGenerator::generate(makeConfig(32, 4, 0.2f, 1));
    const auto b = ManifoldGenerator::generate(makeConfig(32, 4, 0.2f, 2));
    // Hub centres depend only on hub count and shape, never on the seed.
    EXPECT_EQ(a.hubCentres, b.hubCentres);
    size_t samePosition = 0, sameNormal = 0, sameScale = 0, sameRandom = 0, sameColour = 0;
    for (size_t i = 0; i < a.splats.size(); ++i)
    {
        samePosition += a.splats[i].position == b.splats[i].position;
        sameNormal += a.splats[i].normal == b.splats[i].normal;
        sameScale += a.splats[i].scale == b.splats[i].scale;
        sameRandom += a.splats[i].random == b.splats[i].random;
        sameColour += a.splats[i].shColor == b.splats[i].shColor;
    }
    EXPECT_EQ(samePosition, 0u);
    EXPECT_EQ(sameNormal, 0u);
    EXPECT_EQ(sameScale, 0u);
    EXPECT_EQ(sameRandom, 0u);
    // Up to two colours may match, since in both seeds the normalised minimum and maximum become 0
    // and 1.
    EXPECT_LT(sameColour, 3u); // the min and max splats may both normalise to 0 and 1
}

TEST(ManifoldRotator, ZeroAnglesGiveTheIdentity)
{
    // Indexing a glm matrix with m[i] gives its column i.
    EXPECT_EQ(ManifoldRotator::matrix({}), glm::mat3(1.0f));
}

TEST(ManifoldRotator, ColumnsForYawPitchRoll)
{
    const auto m = ManifoldRotator::matrix({ 0.3f, 0.4f, 0.5f });
    expectVecNear(m[0], 0.89356f, 0.44158f, -0.08098f, 2e-5f);
    expectVecNear(m[1], -0.35702f, 0.80831f, 0.46816f, 2e-5f);
    expectVecNear(m[2], 0.27219f, -0.38942f, 0.87992f, 2e-5f);
}

TEST(ManifoldRotator, PositiveYawTurnsLeftAndPositivePitchRaises)
{
    const glm::vec3 ahead(0.0f, 0.0f, -1.0f);
    const auto yawed = ManifoldRotator::matrix({ 0.5f, 0.0f, 0.0f }) * ahead;
    // A yaw of 0.5 turns ahead (0, 0, -1) to about (-0.479, 0, -0.878), so x goes negative.
    expectVecNear(yawed, -std::sin(0.5f), 0.0f, -std::cos(0.5f), 1e-6f);
    const auto pitched = ManifoldRotator::matrix({ 0.0f, 0.5f, 0.0f }) * ahead;
    // A pitch of 0.5 lifts ahead by about sin 0.5 = 0.479 in y.
    EXPECT_GT(pitched.y, 0.4f);
}

namespace
{
// Density and curvature measured the plain way: every pair's angle, sorted by (angle, index).
void bruteForceNeighbourAttributes(const GaussianManifold& m, std::vector<float>& density, std::vector<float>& curvature)
{
    // Each splat takes the k = min(n - 1, 6) nearest others by angle between positions, ties going
    // to the lower index through the pair sort; density is one over their mean angle plus 0.0001,
    // and curvature is the mean angle between the normals; with fewer than two splats both stay 0.
    const size_t n = m.splats.size();
    density.assign(n, 0.0f);
    curvature.assign(n, 0.0f);
    if (n < 2)
        return;
    auto angle = [](const glm::vec3& a, const glm::vec3& b) {
        // The bracketing fixes the order of float additions, which the exact comparison against
        // the generator needs; the clamp keeps acos from NaN when rounding pushes the dot product
        // past ±1.
        const float dot = (a.x * b.x + a.y * b.y) + a.z * b.z;
        return std::acos(std::clamp(dot, -1.0f, 1.0f));
    };
    // Two splats give k = 1; 64 splats give k = 6.
    const size_t k = std::min<size_t>(n - 1, 6);
    for (size_t i = 0; i < n; ++i)
    {
        std::vector<std::pair<float, size_t>> pairs;
        for (size_t j = 0; j < n; ++j)
            if (j != i)
                pairs.emplace_back(angle(m.splats[i].position, m.splats[j].position), j);
        std::sort(pairs.begin(), pairs.end());
        float sumA = 0.0f, sumB = 0.0f;
        for (size_t q = 0; q < k; ++q)
        {
            sumA += pairs[q].first;
            sumB += angle(m.splats[i].normal, m.splats[pairs[q].second].normal);
        }
        // The 0.0001 keeps coincident neighbours (mean angle 0) from dividing by zero, giving
        // density 10000.
        density[i] = 1.0f / ((sumA / static_cast<float>(k)) + 0.0001f);
        curvature[i] = sumB / static_cast<float>(k);
    }
    for (auto* list : { &density, &curvature })
    {
        const auto [lo, hi] = std::minmax_element(list->begin(), list->end());
        const float minimum = *lo, range = *hi - *lo;
        for (auto& v : *list)
            v = range > 1e-6f ? (v - minimum) / range : 0.5f;
    }
}
} // namespace

TEST(ManifoldGenerator, NeighbourSearchMatchesMeasuringEveryPair)
{
    // Includes clusters with many coincident splats (tiny spread, one hub) where ties decide.
    for (const auto& config : { makeConfig(64, 1), makeConfig(64, 4, 0.2f, 3), makeConfig(256, 1, 0.2f, 9),
                                makeConfig(1, 16, 0.01f, 4), makeConfig(3, 16, 1.0f, 5, 1), makeConfig(7, 2, 0.05f, 11) })
    {
        const auto m = ManifoldGenerator::generate(config);
        std::vector<float> density, curvature;
        bruteForceNeighbourAttributes(m, density, curvature);
        for (size_t i = 0; i < m.splats.size(); ++i)
        {
            // Exact equality, so the generator's neighbour search must break ties and sum exactly
            // as the brute force does.
            ASSERT_EQ(m.splats[i].density, density[i]) << "splat " << i;
            ASSERT_EQ(m.splats[i].curvature, curvature[i]) << "splat " << i;
        }
    }
}

namespace
{
// The generator's random part written out plainly, step by step, as a separate model: one
// MT19937, two polar-method normal streams sharing it (A: mean 0, deviation 1; B: mean -1,
// deviation 0.5), eight colour coefficients from A first, then per splat the offset (A, only
// with two or more splats per hub), the normal jitter (A), the log-scales (B), one raw output
// for `random`; the colour field with its falloff. Saved states and presets store only the
// seed, so every one of these draws must come in exactly this order.
struct DrawModel
{
    std::mt19937 engine;

    explicit DrawModel(uint32_t seed) : engine(seed) { }

    // One raw output per call, scaled by 2^-32 into [0, 1].
    float canonical() { return static_cast<float>(engine()) / 4294967296.0f; }

    struct Stream
    {
        float mean, deviation;
        bool full = false;
        float cached = 0.0f;
    };

    // The polar method draws u and v in [-1, 1), rejects pairs outside the unit disc or at its
    // centre, and yields two normals u·f and v·f; the second is cached in the stream and returned
    // on its next call. Both streams draw from one engine, so calls on A and B interleave in its
    // sequence, and each rejected pair consumes two more outputs.
    float next(Stream& stream)
    {
        if (stream.full)
        {
            stream.full = false;
            // fma rounds once, and the exact comparisons hold only if every rounding matches the
            // generator's.
            return std::fma(stream.cached, stream.deviation, stream.mean);
        }
        for (;;)
        {
            const float u = std::fma(canonical(), 2.0f, -1.0f);
            const float v = std::fma(canonical(), 2.0f, -1.0f);
            const float s = std::fma(u, u, v * v);
            if (s > 1.0f || s == 0.0f)
                continue;
            const float f = std::sqrt((std::log(s) * -2.0f) / s);
            stream.cached = v * f;
            stream.full = true;
            return std::fma(u * f, stream.deviation, stream.mean);
        }
    }
};

// Keeps the fallback when the vector is too short to normalise, such as an offset that cancels the
// hub.
glm::vec3 unitOr(const glm::vec3& v, const glm::vec3& fallback)
{
    const float length = std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
    return length > 1e-6f ? glm::vec3 { v.x / length, v.y / length, v.z / length } : fallback;
}

// The input must not be empty; a flat range gives 0.5 to every value, as in the neighbour model.
std::vector<float> minMax(std::vector<float> values)
{
    const float lo = *std::min_element(values.begin(), values.end());
    const float range = *std::max_element(values.begin(), values.end()) - lo;
    for (auto& v : values)
        v = range > 1e-6f ? (v - lo) / range : 0.5f;
    return values;
}

// The model's splats; density and curvature (no draws) are left to the neighbour test.
std::vector<GaussianSplat> modelSplats(const GeneratorConfig& config)
{
    DrawModel model(config.seed);
    DrawModel::Stream a { 0.0f, 1.0f }, b { -1.0f, 0.5f };
    float c[8];
    // Eight draws use four whole pairs, so stream A's cache is empty when the splats begin.
    for (auto& coefficient : c)
        coefficient = model.next(a);

    // Used unclamped, so only configurations already in range can be modelled.
    const int hubs = config.hubs, perHub = config.pointsPerHub; // already in range here
    const float sigma = config.spread;
    std::vector<GaussianSplat> splats;
    std::vector<float> eccentricity, colour;
    for (int h = 0; h < hubs; ++h)
    {
        const float t = hubs > 1 ? static_cast<float>(h) / static_cast<float>(hubs - 1) : 0.5f;
        const float y = config.shape == 1 ? 1.0f - t : std::fma(t, -2.0f, 1.0f);
        const float r = std::sqrt(std::max(std::fma(-y, y, 1.0f), 0.0f));
        const float theta = static_cast<float>(h) * 2.3999631f;
        const glm::vec3 hub { std::sin(theta) * r, y, -(r * std::cos(theta)) };
        for (int j = 0; j < perHub; ++j)
        {
            GaussianSplat s;
            s.hubIndex = h;
            s.position = hub;
            if (perHub >= 2)
            {
                const float g0 = model.next(a), g1 = model.next(a), g2 = model.next(a);
                glm::vec3 q { hub.x + sigma * g0, hub.y + sigma * g1, hub.z + sigma * g2 };
                if (config.shape == 1)
                    q.y = std::fabs(q.y);
                s.position = unitOr(q, hub);
            }
            const float e0 = model.next(a), e1 = model.next(a), e2 = model.next(a);
            const glm::vec3 p = s.position;
            s.normal = unitOr({ p.x + 0.3f * e0, p.y + 0.3f * e1, p.z + 0.3f * e2 }, p);
            // Scales are exponentials of normals with mean -1 and deviation 0.5, so each is
            // positive and the middle one is about e^-1 = 0.368.
            const float z0 = model.next(b), z1 = model.next(b), z2 = model.next(b);
            s.scale = { std::exp(z0), std::exp(z1), std::exp(z2) };
            s.random = model.canonical();

            const float hi = std::max({ s.scale.x, s.scale.y, s.scale.z });
            const float lo = std::min({ s.scale.x, s.scale.y, s.scale.z });
            // Eccentricity is the log of the largest scale over the smallest, the smallest floored
            // at 1e-6.
            eccentricity.push_back(std::log(hi / std::max(lo, 1e-6f)));

            float falloff = 0.0f;
            if (perHub >= 2)
            {
                const float dx = p.x - hub.x, dy = p.y - hub.y, dz = p.z - hub.z;
                const float delta = std::sqrt((dx * dx + dy * dy) + dz * dz);
                // Gaussian falloff exp(-δ²/(2σ²)) of the distance to the hub: with σ = 0.2 and δ =
                // 0.2 it is exp(-0.5) ≈ 0.607; with one splat per hub it stays 0.
                falloff = std::exp(-(delta * delta) / (sigma * (sigma + sigma)));
            }
            // A polynomial of the position with the eight coefficients, summed in a fixed fma
            // order so the float result matches bit for bit.
            float field = std::fma(c[0], p.y, 0.0f);
            field = std::fma(c[1], p.z, field);
            field = std::fma(c[2], p.x, field);
            field = std::fma(c[3], p.x * p.y, field);
            field = std::fma(c[4], p.y * p.z, field);
            field = std::fma(c[5], std::fma(3.0f * p.z, p.z, -1.0f), field);
            field = std::fma(c[6], p.x * p.z, field);
            field = std::fma(c[7], std::fma(p.x, p.x, -(p.y * p.y)), field);
            colour.push_back(std::fma(field, 0.25f, falloff));
            splats.push_back(s);
        }
    }
    // Normalisation waits until every splat exists, so each eccentricity and colour depends on the
    // whole manifold's extremes.
    eccentricity = minMax(eccentricity);
    colour = minMax(colour);
    for (size_t i = 0; i < splats.size(); ++i)
    {
        splats[i].eccentricity = eccentricity[i];
        splats[i].shColor = colour[i];
    }
    return splats;
}
} // namespace

TEST(ManifoldGenerator, DrawsFollowTheFixedOrderOfTheRandomStreams)
{
    // The configurations cover one and several splats per hub, the dome, and seeds at both ends of
    // the 32-bit range.
    for (const auto& config : { makeConfig(64, 1, 0.2f, 1), makeConfig(64, 4, 0.2f, 1), makeConfig(12, 3, 0.35f, 42),
                                makeConfig(9, 5, 0.6f, 2024, 1), makeConfig(1, 16, 0.05f, 77), makeConfig(5, 2, 1.0f, 0xFFFFFFFFu) })
    {
        const auto m = ManifoldGenerator::generate(config);
        const auto expected = modelSplats(config);
        ASSERT_EQ(m.splats.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto& got = m.splats[i];
            const auto& want = expected[i];
            const auto where = "seed " + std::to_string(config.seed) + ", " + std::to_string(config.hubs) + "x"
                               + std::to_string(config.pointsPerHub) + ", splat " + std::to_string(i);
            ASSERT_EQ(got.hubIndex, want.hubIndex) << where;
            ASSERT_EQ(got.position, want.position) << where;
            ASSERT_EQ(got.normal, want.normal) << where;
            ASSERT_EQ(got.scale, want.scale) << where;
            ASSERT_EQ(got.random, want.random) << where;
            ASSERT_EQ(got.eccentricity, want.eccentricity) << where;
            ASSERT_EQ(got.shColor, want.shColor) << where;
        }
    }
}
