/*
 * Builds a seeded manifold of Gaussian splats on the unit sphere, or on its upper half for the
 * dome shape, and turns a rotation into a matrix. Hub centres are placed on a spiral. Each splat
 * is scattered around its hub, pushed back onto the sphere, and given a perturbed normal,
 * log-normal scales and one uniform value. Density, curvature, eccentricity and colour are then
 * measured per splat and min-max normalised across the whole set. One mt19937 feeds both normal
 * streams and the direct draws, so the order of calls fixes the output for a given seed.
 */
#include "manifold/GaussianManifold.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>

namespace orv::manifold
{
namespace
{

// Every value below is computed in single precision with one rounding per operation; the
// fused steps are written with std::fma. The build disables contraction so nothing else fuses.

float canonical(uint32_t engineOutput)
{
    // Division by 2^32, for example 2147483648 gives 0.5. Near the top of the range, the
    // conversion to float can round the result up to exactly 1.0f.
    return static_cast<float>(engineOutput) / 4294967296.0f;
}

float uniformMinusOneToOne(std::mt19937& engine)
{
    // Maps canonical value c to 2c - 1, so 0.25 becomes -0.5.
    return std::fma(canonical(engine()), 2.0f, -1.0f);
}

// Polar-method normal stream with a one-value cache. libstdc++'s distribution returns the
// values of a pair in the other order, so the stream is written out here.
class NormalStream
{
public:
    // Holds the engine by reference, so two streams built on one engine interleave their draws.
    NormalStream(std::mt19937& e, float meanIn, float deviationIn)
        : engine(e), mean(meanIn), deviation(deviationIn)
    {
    }

    float next()
    {
        // The second normal of each generated pair is handed out on the following call, so two
        // calls consume one rejection loop.
        if (cacheFull)
        {
            cacheFull = false;
            return std::fma(cached, deviation, mean);
        }

        // Rejection sampling of a point inside the unit disc. s == 0 is refused so that log(s)
        // stays finite.
        float u = 0.0f, v = 0.0f, s = 0.0f;
        do
        {
            u = uniformMinusOneToOne(engine);
            v = uniformMinusOneToOne(engine);
            s = std::fma(u, u, v * v);
        } while (s > 1.0f || s == 0.0f);

        // f = sqrt(-2 ln s / s) makes u*f and v*f two independent standard normals; u*f is
        // returned now and v*f is cached.
        const float f = std::sqrt((std::log(s) * -2.0f) / s);
        cached = v * f;
        cacheFull = true;
        return std::fma(u * f, deviation, mean);
    }

private:
    std::mt19937& engine;
    float mean;
    float deviation;
    float cached = 0.0f;
    bool cacheFull = false;
};

float lengthOf(const glm::vec3& v)
{
    // The sum is grouped as (x² + y²) + z², so every caller rounds identically.
    return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
}

float dotOf(const glm::vec3& a, const glm::vec3& b)
{
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

float angleBetween(const glm::vec3& a, const glm::vec3& b)
{
    // Rounding can push the dot of two unit vectors just past ±1; the clamp keeps acos defined
    // there.
    return std::acos(std::clamp(dotOf(a, b), -1.0f, 1.0f));
}

// The k nearest splats to splat i as (angle, index) pairs, ordered by angle and then by the
// lower index. The angle is arccos of the dot product, which only falls as the dot grows, so
// the candidates are the k largest dots plus any whose dot lies so close to the k-th that
// its angle could round to the same value (arccos has slope magnitude >= 1, so 1e-4 is far
// wider than any rounding). Only those get the arccos: the result is the same as measuring
// every pair, at a fraction of the cost.
void findNearest(const std::vector<GaussianSplat>& splats, size_t i, size_t k, std::vector<float>& dots,
                 std::vector<std::pair<float, size_t>>& out)
{
    // Positions are unit length, so the dot is the cosine of the angle between them.
    const glm::vec3 p = splats[i].position;
    dots.resize(splats.size());
    // Fixed arrays of eight slots: k must be at least 1 and at most 8, and there must be at least
    // k other splats so that topDot[k-1] gets filled.
    float topDot[8];
    size_t topIndex[8];
    size_t filled = 0;
    for (size_t j = 0; j < splats.size(); ++j)
    {
        if (j == i)
            continue;
        const float d = dotOf(p, splats[j].position);
        dots[j] = d;
        // Once the list is full, only strictly larger dots enter, so on a tie the lower index
        // keeps its place.
        if (filled == k && d <= topDot[k - 1])
            continue;
        // Insertion into the descending list. For example, with k = 3, {0.9, 0.5, 0.2} and d =
        // 0.7: slot 2 takes 0.5 shifted down, 0.9 stops the walk, and the list becomes {0.9, 0.7,
        // 0.5}.
        size_t slot = filled < k ? filled++ : k - 1;
        while (slot > 0 && topDot[slot - 1] < d)
        {
            topDot[slot] = topDot[slot - 1];
            topIndex[slot] = topIndex[slot - 1];
            --slot;
        }
        topDot[slot] = d;
        topIndex[slot] = j;
    }

    out.clear();
    const float kthDot = topDot[k - 1];
    for (size_t n = 0; n < k; ++n)
        out.emplace_back(std::acos(std::clamp(topDot[n], -1.0f, 1.0f)), topIndex[n]);
    for (size_t j = 0; j < splats.size(); ++j)
    {
        const float d = dots[j];
        // Adds splats outside the top k whose dot lies within 1e-4 below the k-th.
        if (j == i || d < kthDot - 1e-4f || std::find(topIndex, topIndex + k, j) != topIndex + k)
            continue;
        out.emplace_back(std::acos(std::clamp(d, -1.0f, 1.0f)), j);
    }
    // Pairs compare by angle and then by index, so the first k entries come out in the required
    // order. The rest stay unordered.
    std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(k), out.end());
}

void normaliseMinMax(std::vector<float>& values)
{
    // Values are mapped to 0..1, so {2, 4, 6} becomes {0, 0.5, 1}. A range of 1e-6 or less,
    // including a single value, sets every entry to 0.5.
    if (values.empty())
        return;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const float minimum = *lo;
    const float range = *hi - minimum;
    for (auto& v : values)
        v = range > 1e-6f ? (v - minimum) / range : 0.5f;
}

} // namespace

glm::vec3 ManifoldGenerator::hubCentre(int index, int hubCount, bool dome)
{
    // A lone hub uses t = 0.5. With three hubs, y runs 1, 0, -1 for the sphere and 1, 0.5, 0 for
    // the dome.
    const float t = hubCount > 1 ? static_cast<float>(index) / static_cast<float>(hubCount - 1) : 0.5f;
    const float y = dome ? 1.0f - t : std::fma(t, -2.0f, 1.0f);
    // r = sqrt(1 - y²) keeps the centre on the unit sphere; the max absorbs a slightly negative
    // rounding result.
    const float r = std::sqrt(std::max(std::fma(-y, y, 1.0f), 0.0f));
    // Each hub turns by the same angle step around the y axis, which spreads neighbouring hubs
    // apart.
    const float theta = static_cast<float>(index) * 2.3999631f;
    return { std::sin(theta) * r, y, -(r * std::cos(theta)) };
}

GeneratorConfig ManifoldGenerator::sanitise(const GeneratorConfig& config)
{
    GeneratorConfig result = config;
    // hubs is clamped to 1..256 and pointsPerHub to 1..16, then capped so that hubs × pointsPerHub
    // stays within maxSplats.
    result.hubs = std::clamp(config.hubs, 1, 256);
    const int points = std::clamp(config.pointsPerHub, 1, 16);
    result.pointsPerHub = std::min(points, GeneratorConfig::maxSplats / result.hubs);

    // A non-finite spread falls back to the default; otherwise spread is clamped to 0.01..1.
    if (! std::isfinite(config.spread))
        result.spread = GeneratorConfig::defaultSpread;
    else if (config.spread > 1.0f)
        result.spread = 1.0f;
    else if (config.spread < 0.01f)
        result.spread = 0.01f;
    return result;
}

GaussianManifold ManifoldGenerator::generate(const GeneratorConfig& rawConfig)
{
    // The engine is seeded from the raw config, and the eight coefficients are drawn before
    // sanitising, so they depend on the seed alone.
    std::mt19937 engine(rawConfig.seed);
    NormalStream streamA(engine, 0.0f, 1.0f);
    // The mean of -1 and deviation of 0.5 make each scale exp(z) centre on e^-1.
    NormalStream streamB(engine, -1.0f, 0.5f);

    float c[8];
    for (auto& coefficient : c)
        coefficient = streamA.next();

    const GeneratorConfig config = sanitise(rawConfig);
    const int hubCount = config.hubs;
    const int perHub = config.pointsPerHub;
    const float sigma = config.spread;
    const bool dome = config.shape == GeneratorConfig::dome;

    GaussianManifold manifold;
    manifold.hubCentres.reserve(static_cast<size_t>(hubCount));
    for (int i = 0; i < hubCount; ++i)
        manifold.hubCentres.push_back(hubCentre(i, hubCount, dome));

    const size_t count = static_cast<size_t>(hubCount) * static_cast<size_t>(perHub);
    manifold.splats.reserve(count);
    std::vector<float> rawEccentricity, rawColour;
    rawEccentricity.reserve(count);
    rawColour.reserve(count);

    for (int h = 0; h < hubCount; ++h)
    {
        const glm::vec3 hub = manifold.hubCentres[static_cast<size_t>(h)];
        for (int j = 0; j < perHub; ++j)
        {
            GaussianSplat splat;

            splat.position = hub;
            // With one point per hub, the splat sits exactly on its hub, draws no offset and keeps
            // a falloff of 0.
            if (perHub >= 2)
            {
                const float g0 = streamA.next();
                const float g1 = streamA.next();
                const float g2 = streamA.next();
                glm::vec3 q { hub.x + sigma * g0, hub.y + sigma * g1, hub.z + sigma * g2 };
                // For the dome shape, points below the equator are mirrored upward.
                if (dome)
                    q.y = std::fabs(q.y);
                const float length = lengthOf(q);
                if (length > 1e-6f)
                    splat.position = { q.x / length, q.y / length, q.z / length };
            }

            const float e0 = streamA.next();
            const float e1 = streamA.next();
            const float e2 = streamA.next();
            const glm::vec3 p = splat.position;
            const glm::vec3 w { p.x + 0.3f * e0, p.y + 0.3f * e1, p.z + 0.3f * e2 };
            const float normalLength = lengthOf(w);
            // The normal is the position plus noise of 0.3 per axis, renormalised. A near-zero
            // result falls back to the position.
            splat.normal = normalLength > 1e-6f ? glm::vec3 { w.x / normalLength, w.y / normalLength, w.z / normalLength } : p;

            const float z0 = streamB.next();
            const float z1 = streamB.next();
            const float z2 = streamB.next();
            splat.scale = { std::exp(z0), std::exp(z1), std::exp(z2) };

            // A direct engine draw between streamB calls, so it shifts every later normal.
            splat.random = canonical(engine());

            const float hi = std::max({ splat.scale.x, splat.scale.y, splat.scale.z });
            const float lo = std::min({ splat.scale.x, splat.scale.y, splat.scale.z });
            // The log of the largest scale over the smallest, with the smallest floored at 1e-6.
            rawEccentricity.push_back(std::log(hi / std::max(lo, 1e-6f)));

            float falloff = 0.0f;
            if (perHub >= 2)
            {
                const glm::vec3 d { p.x - hub.x, p.y - hub.y, p.z - hub.z };
                const float delta = lengthOf(d);
                // exp(-δ²/(2σ²)); at δ = σ this gives exp(-0.5), about 0.61.
                falloff = std::exp(-(delta * delta) / (sigma * (sigma + sigma)));
            }
            const float x = p.x, y = p.y, z = p.z;
            float a = std::fma(c[0], y, 0.0f);
            a = std::fma(c[1], z, a);
            a = std::fma(c[2], x, a);
            a = std::fma(c[3], x * y, a);
            a = std::fma(c[4], y * z, a);
            a = std::fma(c[5], std::fma(3.0f * z, z, -1.0f), a);
            a = std::fma(c[6], x * z, a);
            a = std::fma(c[7], std::fma(x, x, -(y * y)), a);
            // Colour is a quarter of the polynomial in position plus the hub falloff.
            rawColour.push_back(std::fma(a, 0.25f, falloff));

            splat.hubIndex = h;
            manifold.splats.push_back(splat);
        }
    }

    std::vector<float> rawDensity(count, 0.0f), rawCurvature(count, 0.0f);
    // With a single splat, density and curvature stay 0 and normalise to 0.5.
    if (count >= 2)
    {
        // Capped at 6, which fits findNearest's eight slots.
        const size_t k = std::min<size_t>(count - 1, 6);
        const float kf = static_cast<float>(k);
        std::vector<std::pair<float, size_t>> neighbours;
        neighbours.reserve(count);
        std::vector<float> dots(count);
        for (size_t i = 0; i < count; ++i)
        {
            const GaussianSplat& self = manifold.splats[i];
            findNearest(manifold.splats, i, k, dots, neighbours);

            float angleSum = 0.0f, normalSum = 0.0f;
            for (size_t n = 0; n < k; ++n)
            {
                angleSum += neighbours[n].first;
                normalSum += angleBetween(self.normal, manifold.splats[neighbours[n].second].normal);
            }
            // Reciprocal of the mean neighbour angle; a mean of 0.1 gives about 9.99. The 0.0001
            // term avoids dividing by zero for coincident splats.
            rawDensity[i] = 1.0f / ((angleSum / kf) + 0.0001f);
            rawCurvature[i] = normalSum / kf;
        }
    }

    // Each feature is normalised on its own, across every splat.
    normaliseMinMax(rawDensity);
    normaliseMinMax(rawCurvature);
    normaliseMinMax(rawEccentricity);
    normaliseMinMax(rawColour);
    for (size_t i = 0; i < count; ++i)
    {
        auto& splat = manifold.splats[i];
        splat.density = rawDensity[i];
        splat.curvature = rawCurvature[i];
        splat.eccentricity = rawEccentricity[i];
        splat.shColor = rawColour[i];
    }
    return manifold;
}

glm::mat3 ManifoldRotator::matrix(const RotationAngles& angles)
{
    // glm::rotate post-multiplies, so the result is yaw × pitch × roll: a vector is turned by roll
    // first, then pitch, then yaw. Angles are in radians.
    glm::mat4 m(1.0f);
    m = glm::rotate(m, angles.yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    m = glm::rotate(m, angles.pitch, glm::vec3(1.0f, 0.0f, 0.0f));
    m = glm::rotate(m, angles.roll, glm::vec3(0.0f, 0.0f, 1.0f));
    return glm::mat3(m);
}

} // namespace orv::manifold
