#include "engine/Spatializer.h"

#include "manifold/GaussianManifold.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orv::engine
{
namespace
{

constexpr float twoPi = 6.2831855f;
using manifold::radiansPerDegree;

glm::vec3 directionOf(float azimuthDeg, float elevationDeg)
{
    const float a = azimuthDeg * radiansPerDegree;
    const float e = elevationDeg * radiansPerDegree;
    return { -(std::sin(a) * std::cos(e)), std::sin(e), -(std::cos(a) * std::cos(e)) };
}

float azimuthOf(const glm::vec3& d)
{
    float a = std::fmod(std::atan2(-d.x, -d.z), twoPi);
    if (a < 0.0f)
        a += twoPi;
    return a;
}

float lengthOf(const glm::vec3& v)
{
    return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
}

bool isFinite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The unit vector of a direction; false when it has none (zero length, NaN or infinity). A
// vector that is already of unit length, as the render graph's rotated splat positions are, is
// used exactly as given.
bool unitDirectionOf(const glm::vec3& p, glm::vec3& unit)
{
    if (! isFinite(p))
        return false;
    const float squared = (p.x * p.x + p.y * p.y) + p.z * p.z;
    if (std::fabs(squared - 1.0f) <= 1e-5f)
    {
        unit = p;
        return true;
    }
    // Scaled by its largest component first, so that neither the squares of a huge vector
    // overflow nor those of a tiny one vanish.
    const float largest = std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z)));
    if (! (largest > 0.0f))
        return false;
    const glm::vec3 scaled = p / largest;
    unit = scaled / lengthOf(scaled);
    return true;
}

// inverse * p, one fused evaluation per row so that every caller gets the same bits.
glm::vec3 solve(const glm::mat3& m, const glm::vec3& p)
{
    return { std::fma(m[2][0], p.z, std::fma(m[0][0], p.x, m[1][0] * p.y)),
             std::fma(m[2][1], p.z, std::fma(m[0][1], p.x, m[1][1] * p.y)),
             std::fma(m[2][2], p.z, std::fma(m[0][2], p.x, m[1][2] * p.y)) };
}

float smallestOf(const glm::vec3& g)
{
    return std::min(g.z, std::min(g.y, g.x));
}

// Lanes of a block whose triangle holds p (smallest gain at least -1e-5), as a bit mask. The
// arithmetic is that of solve(), lane by lane, so the chosen triangle is the same.
unsigned containingLanes(const Spatializer::TriangleBlock& block, const glm::vec3& p)
{
    const auto& m = block.m;
    float smallest[8];
    for (int lane = 0; lane < 8; ++lane)
    {
        const float g0 = std::fma(m[6][lane], p.z, std::fma(m[0][lane], p.x, m[3][lane] * p.y));
        const float g1 = std::fma(m[7][lane], p.z, std::fma(m[1][lane], p.x, m[4][lane] * p.y));
        const float g2 = std::fma(m[8][lane], p.z, std::fma(m[2][lane], p.x, m[5][lane] * p.y));
        smallest[lane] = std::min(g2, std::min(g1, g0));
    }
    unsigned mask = 0;
    for (int lane = 0; lane < 8; ++lane)
        mask |= (smallest[lane] >= -1e-5f ? 1u : 0u) << lane;
    return mask;
}

// std::fmod(x, 2pi) for x = phi - start with phi in [-pi, pi] and start in [0, 2pi), that is
// x in (-3pi, pi], without the library call: below -2pi the sum is exact (Sterbenz), so the
// result is the same bits fmod gives.
float wrapTwoPi(float x)
{
    if (x > -twoPi)
        return x;
    return x == -twoPi ? -0.0f : x + twoPi;
}

struct RingAngles
{
    float cosine[8];
    float sine[8];

    RingAngles()
    {
        for (int k = 0; k < 8; ++k)
        {
            const float phi = static_cast<float>(k) * twoPi * 0.125f;
            cosine[k] = std::cos(phi);
            sine[k] = std::sin(phi);
        }
    }
};
const RingAngles ringAngles;

void normalisePower(float* gains, int count)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += gains[i] * gains[i];
    if (sum > 1e-12f)
    {
        const float scale = 1.0f / std::sqrt(sum);
        for (int i = 0; i < count; ++i)
            gains[i] *= scale;
    }
}

} // namespace

void Spatializer::configureSpeakers(const std::vector<Speaker>& speakerList, int outputs)
{
    if (&speakerList != &speakers)
        speakers = speakerList;
    numOutputs = outputs;

    directions.clear();
    directionChannels.clear();
    virtualNeighbours.clear();
    triangles.clear();
    triangleBlocks.clear();
    arcs.clear();
    is3D = false;

    float lowestElevation = 90.0f;
    float highestElevation = -90.0f;
    const int usable = std::min(numOutputs, static_cast<int>(speakers.size()));
    for (int i = 0; i < usable; ++i)
    {
        if (static_cast<int>(directions.size()) >= maxPanningSpeakers)
            break;
        const Speaker& speaker = speakers[static_cast<size_t>(i)];
        if (speaker.lfe)
            continue;
        if (! std::isfinite(speaker.azimuthDeg) || ! std::isfinite(speaker.elevationDeg))
            continue; // a damaged list: such a speaker cannot be panned to, like an LFE
        directions.push_back(directionOf(speaker.azimuthDeg, speaker.elevationDeg));
        directionChannels.push_back(i);
        lowestElevation = std::min(lowestElevation, speaker.elevationDeg);
        highestElevation = std::max(highestElevation, speaker.elevationDeg);
    }

    // Nothing to pan onto (only LFE channels, or no speakers): everything goes to channel 0.
    if (directions.empty() && numOutputs >= 1)
    {
        directions.push_back({ 0.0f, 0.0f, -1.0f });
        directionChannels.push_back(0);
        lowestElevation = 0.0f;
        highestElevation = 0.0f;
    }

    const int realCount = static_cast<int>(directions.size());
    const bool hasHeight = std::max(std::fabs(lowestElevation), std::fabs(highestElevation)) > 5.0f;

    if (hasHeight && realCount >= 3)
    {
        // No speaker at or below -10 degrees: a virtual one straight below closes the hull, and
        // its share of a source is handed on to the real speakers around it.
        if (lowestElevation > -10.0f)
        {
            directions.push_back({ 0.0f, -1.0f, 0.0f });
            directionChannels.push_back(-1);
        }

        triangulate();

        if (triangles.empty())
        {
            directions.resize(static_cast<size_t>(realCount));
            directionChannels.resize(static_cast<size_t>(realCount));
            triangleBlocks.clear();
        }
        else
        {
            is3D = true;
            virtualNeighbours.assign(directions.size(), {});
            for (const Triangle& t : triangles)
            {
                const int32_t vertices[3] = { t.i0, t.i1, t.i2 };
                for (const int32_t v : vertices)
                {
                    if (directionChannels[static_cast<size_t>(v)] >= 0)
                        continue;
                    auto& list = virtualNeighbours[static_cast<size_t>(v)];
                    for (const int32_t w : vertices)
                        if (directionChannels[static_cast<size_t>(w)] >= 0
                            && std::find(list.begin(), list.end(), w) == list.end())
                            list.push_back(w);
                }
            }
            return;
        }
    }

    if (realCount < 2)
        return;

    std::vector<int32_t> order(static_cast<size_t>(realCount));
    std::iota(order.begin(), order.end(), 0);
    std::vector<float> azimuths(static_cast<size_t>(realCount));
    for (int i = 0; i < realCount; ++i)
        azimuths[static_cast<size_t>(i)] = azimuthOf(directions[static_cast<size_t>(i)]);
    std::stable_sort(order.begin(), order.end(), [&azimuths](int32_t x, int32_t y) {
        return azimuths[static_cast<size_t>(x)] < azimuths[static_cast<size_t>(y)];
    });

    for (int k = 0; k < realCount; ++k)
    {
        const int32_t a = order[static_cast<size_t>(k)];
        const int32_t b = order[static_cast<size_t>((k + 1) % realCount)];
        const float start = azimuths[static_cast<size_t>(a)];
        float width = azimuths[static_cast<size_t>(b)] - start;
        if (width <= 0.0f)
            width += twoPi;
        if (width > 0.0001f && width < 6.2830853f)
        {
            const float end = start + width;
            arcs.push_back({ a, b, start, width, std::cos(start), std::sin(start), std::cos(end), std::sin(end) });
        }
    }
}

void Spatializer::triangulate()
{
    struct Candidate
    {
        int32_t i0 = 0;
        int32_t i1 = 0;
        int32_t i2 = 0;
        glm::mat3 inverse { 1.0f };
        float perimeter = 0.0f;
    };

    triangles.clear();
    triangleBlocks.clear();
    const int count = static_cast<int>(directions.size());
    const auto& d = directions;

    std::vector<Candidate> candidates;
    for (int i = 0; i < count; ++i)
    {
        for (int j = i + 1; j < count; ++j)
        {
            for (int k = j + 1; k < count; ++k)
            {
                const glm::vec3 a = d[static_cast<size_t>(i)];
                const glm::vec3 b = d[static_cast<size_t>(j)];
                const glm::vec3 c = d[static_cast<size_t>(k)];

                const glm::vec3 n = glm::cross(b - a, c - a);
                const float length = std::sqrt(n.z * n.z + (n.x * n.x + n.y * n.y));
                if (length < 1e-6f)
                    continue; // the three are (nearly) in a line
                const glm::vec3 normal = n / length;
                if (std::fabs(glm::dot(a, normal)) < 0.0001f)
                    continue; // their plane passes through the listener

                // Only faces of the hull: every other direction on one side of the plane.
                bool positive = false;
                bool negative = false;
                bool hullFace = true;
                for (int m = 0; m < count && hullFace; ++m)
                {
                    if (m == i || m == j || m == k)
                        continue;
                    const float s = glm::dot(normal, d[static_cast<size_t>(m)] - a);
                    positive = positive || s > 0.0001f;
                    negative = negative || s < -0.0001f;
                    hullFace = ! (positive && negative);
                }
                if (! hullFace)
                    continue;

                const float det = glm::determinant(glm::mat3(a, b, c));
                if (std::fabs(det) < 1e-6f)
                    continue;
                const glm::vec3 row0 = glm::cross(b, c) / det;
                const glm::vec3 row1 = glm::cross(c, a) / det;
                const glm::vec3 row2 = glm::cross(a, b) / det;

                Candidate candidate;
                candidate.i0 = i;
                candidate.i1 = j;
                candidate.i2 = k;
                candidate.inverse = glm::transpose(glm::mat3(row0, row1, row2));
                candidate.perimeter = std::acos(std::clamp(glm::dot(a, c), -1.0f, 1.0f))
                                      + (std::acos(std::clamp(glm::dot(a, b), -1.0f, 1.0f))
                                         + std::acos(std::clamp(glm::dot(b, c), -1.0f, 1.0f)));
                candidates.push_back(candidate);
            }
        }
    }

    if (candidates.empty())
        return;

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.perimeter < y.perimeter; });

    const auto probesOf = [&d](int32_t i0, int32_t i1, int32_t i2, glm::vec3 (&probes)[4]) {
        const glm::vec3 a = d[static_cast<size_t>(i0)];
        const glm::vec3 b = d[static_cast<size_t>(i1)];
        const glm::vec3 c = d[static_cast<size_t>(i2)];
        probes[0] = glm::normalize(0.6f * a + 0.2f * b + 0.2f * c);
        probes[1] = glm::normalize(0.2f * a + 0.6f * b + 0.2f * c);
        probes[2] = glm::normalize(0.2f * a + 0.2f * b + 0.6f * c);
        probes[3] = glm::normalize(a + b + c);
    };
    const auto strictlyInside = [](const glm::mat3& inverse, const glm::vec3& p) {
        const glm::vec3 g = solve(inverse, p);
        return g.x > 0.001f && g.y > 0.001f && g.z > 0.001f;
    };

    for (const Candidate& candidate : candidates)
    {
        glm::vec3 candidateProbes[4];
        probesOf(candidate.i0, candidate.i1, candidate.i2, candidateProbes);

        bool overlaps = false;
        for (const Triangle& accepted : triangles)
        {
            glm::vec3 acceptedProbes[4];
            probesOf(accepted.i0, accepted.i1, accepted.i2, acceptedProbes);
            for (int q = 0; q < 4 && ! overlaps; ++q)
                overlaps = strictlyInside(accepted.inverse, candidateProbes[q])
                           || strictlyInside(candidate.inverse, acceptedProbes[q]);
            if (overlaps)
                break;
        }
        if (! overlaps)
            triangles.push_back({ candidate.i0, candidate.i1, candidate.i2, candidate.inverse });
    }

    triangleBlocks.assign((triangles.size() + 7) / 8, TriangleBlock {});
    for (size_t t = 0; t < triangles.size(); ++t)
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                triangleBlocks[t / 8].m[3 * column + row][t % 8] = triangles[t].inverse[column][row];
}

namespace
{

// Gains for a unit direction that no triangle holds, in a layout that leaves part of the sphere
// uncovered (all speakers in front, say). Taking the closest triangle alone, with its negative
// gains cut off, would jump wherever another triangle becomes the closest one, and would leave
// nothing at all where every triangle's gains are negative (behind a front-only rig). Instead
// every triangle contributes its cut-off gains, weighted by the inverse square of how far p lies
// outside it (its most negative gain): at the edge of the covered region one triangle's weight
// grows without bound, so the gains meet that triangle's panning there, and everywhere else they
// move smoothly. Every real speaker adds a small share falling with the square of its distance,
// so that the sum never vanishes: where no triangle reaches, the nearest speakers carry the source.
void writeUncoveredGains(const Spatializer& spatializer, const glm::vec3& p, float* gains)
{
    // The speakers' share: small beside the triangles near the covered region (their weights
    // pass 100 within a few degrees of it), yet large enough that where the triangles' part
    // fades out the sum turns to the speakers gradually, not within a hair's breadth.
    constexpr float speakerShare = 0.25f;

    const auto& directions = spatializer.directions;
    const auto& directionChannels = spatializer.directionChannels;
    const int count = static_cast<int>(directions.size());
    std::fill(gains, gains + count, 0.0f);

    for (const Spatializer::Triangle& triangle : spatializer.triangles)
    {
        const glm::vec3 g = solve(triangle.inverse, p);
        const float outside = smallestOf(g); // below -1e-5 here
        const float weight = 1.0f / (outside * outside);
        gains[triangle.i0] += weight * std::max(g.x, 0.0f);
        gains[triangle.i1] += weight * std::max(g.y, 0.0f);
        gains[triangle.i2] += weight * std::max(g.z, 0.0f);
    }

    for (int i = 0; i < count; ++i)
    {
        if (directionChannels[static_cast<size_t>(i)] < 0)
            continue;
        // The squared chord between p and the speaker (a speaker of a triangle is covered, so
        // p is never at one; the floor only guards a speaker that no triangle uses).
        const float chordSquared = std::max(2.0f - 2.0f * glm::dot(directions[static_cast<size_t>(i)], p), 1e-12f);
        gains[i] += speakerShare / chordSquared;
    }

    // A virtual speaker's power is shared equally by the real speakers around it.
    for (int v = 0; v < count; ++v)
    {
        if (directionChannels[static_cast<size_t>(v)] >= 0)
            continue;
        const auto& neighbours = spatializer.virtualNeighbours[static_cast<size_t>(v)];
        if (gains[v] > 0.0f && ! neighbours.empty())
        {
            const float share = (gains[v] * gains[v]) / static_cast<float>(neighbours.size());
            for (const int32_t n : neighbours)
                gains[n] = std::sqrt(std::fma(gains[n], gains[n], share));
        }
        gains[v] = 0.0f;
    }

    normalisePower(gains, count);
}

// The point gains of p. Returns the triangle used when only its three vertices can be non-zero,
// else null. Every entry is written, except that with `zeroElsewhere` false a result on one
// triangle writes only its three vertices: a caller that sums several results adds just those.
const Spatializer::Triangle* writePointGains(const Spatializer& spatializer, const glm::vec3& p, float* gains,
                                             bool zeroElsewhere = true)
{
    const auto& directions = spatializer.directions;
    const auto& directionChannels = spatializer.directionChannels;
    const auto& triangles = spatializer.triangles;
    const auto& triangleBlocks = spatializer.triangleBlocks;
    const auto& arcs = spatializer.arcs;

    const int count = static_cast<int>(directions.size());
    if (count == 0)
        return nullptr;

    if (spatializer.is3D)
    {
        // The first triangle that holds p; when none does (a layout that leaves part of the
        // sphere uncovered), the gains are blended from the nearby triangles and speakers.
        const int triangleCount = static_cast<int>(triangles.size());
        int chosen = -1;
        for (int block = 0; block < static_cast<int>(triangleBlocks.size()) && chosen < 0; ++block)
        {
            const int lanes = std::min(8, triangleCount - 8 * block);
            const unsigned mask = containingLanes(triangleBlocks[static_cast<size_t>(block)], p) & ((1u << lanes) - 1u);
            if (mask != 0)
                chosen = 8 * block + __builtin_ctz(mask);
        }
        if (chosen < 0)
        {
            writeUncoveredGains(spatializer, p, gains);
            return nullptr;
        }

        // p is a unit vector inside (or within rounding of) this triangle, so at least one of
        // its gains is positive.
        const Spatializer::Triangle& triangle = triangles[static_cast<size_t>(chosen)];
        const glm::vec3 g = solve(triangle.inverse, p);
        const float g0 = std::max(g.x, 0.0f);
        const float g1 = std::max(g.y, 0.0f);
        const float g2 = std::max(g.z, 0.0f);

        const bool virtualVertexSounds = (directionChannels[static_cast<size_t>(triangle.i0)] < 0 && g0 > 0.0f)
                                         || (directionChannels[static_cast<size_t>(triangle.i1)] < 0 && g1 > 0.0f)
                                         || (directionChannels[static_cast<size_t>(triangle.i2)] < 0 && g2 > 0.0f);
        if (! virtualVertexSounds)
        {
            if (zeroElsewhere)
                std::fill(gains, gains + count, 0.0f);
            // Only the three vertices hold power; i0 < i1 < i2, so this is the sum in index order.
            const float sum = (g0 * g0 + g1 * g1) + g2 * g2;
            const float scale = sum > 1e-12f ? 1.0f / std::sqrt(sum) : 1.0f;
            gains[triangle.i0] = g0 * scale;
            gains[triangle.i1] = g1 * scale;
            gains[triangle.i2] = g2 * scale;
            return &triangle;
        }

        std::fill(gains, gains + count, 0.0f);
        gains[triangle.i0] = g0;
        gains[triangle.i1] = g1;
        gains[triangle.i2] = g2;

        // A virtual speaker's power is shared equally by the real speakers around it.
        int32_t sharedFrom = -1;
        for (const int32_t v : { triangle.i0, triangle.i1, triangle.i2 })
        {
            if (directionChannels[static_cast<size_t>(v)] >= 0 || ! (gains[v] > 0.0f))
                continue;
            const auto& neighbours = spatializer.virtualNeighbours[static_cast<size_t>(v)];
            if (! neighbours.empty())
            {
                const float share = (gains[v] * gains[v]) / static_cast<float>(neighbours.size());
                const float fromSilence = std::sqrt(share); // sqrt(fma(0, 0, share)), the same bits
                for (const int32_t n : neighbours)
                    gains[n] = gains[n] == 0.0f ? fromSilence : std::sqrt(std::fma(gains[n], gains[n], share));
            }
            gains[v] = 0.0f;
            sharedFrom = v;
        }

        // Every real vertex of the triangle is also a neighbour of the (single) virtual speaker,
        // so its neighbours are the only entries that hold power.
        const auto& holders = spatializer.virtualNeighbours[static_cast<size_t>(sharedFrom)];
        if (holders.empty())
        {
            normalisePower(gains, count);
            return nullptr;
        }
        float sum = 0.0f;
        for (const int32_t n : holders)
            sum += gains[n] * gains[n];
        if (sum > 1e-12f)
        {
            const float scale = 1.0f / std::sqrt(sum);
            for (const int32_t n : holders)
                gains[n] *= scale;
        }
        return nullptr;
    }

    std::fill(gains, gains + count, 0.0f);
    if (count == 1)
    {
        gains[0] = 1.0f;
        return nullptr;
    }

    const float horizontal = std::sqrt(std::fma(p.x, p.x, p.z * p.z));
    const Spatializer::Arc* panned = nullptr;
    if (horizontal > 1e-5f)
    {
        const float phi = std::atan2(-p.x, -p.z);
        for (const Spatializer::Arc& arc : arcs)
        {
            float rel = wrapTwoPi(phi - arc.start);
            if (rel < 0.0f)
                rel += twoPi;
            if (! (rel <= arc.width + 1e-5f))
                continue;

            float g1 = 0.0f;
            float g2 = 0.0f;
            if (arc.width < 3.1315928f)
            {
                // Pair-wise VBAP between a1 = start and a2 = start + width.
                const float cosPhi = std::cos(phi);
                const float sinPhi = std::sin(phi);
                const float det = std::fma(arc.cosStart, arc.sinEnd, -(arc.sinStart * arc.cosEnd));
                g1 = std::max(std::fma(cosPhi, arc.sinEnd, -(sinPhi * arc.cosEnd)) / det, 0.0f);
                g2 = std::max(std::fma(arc.cosStart, sinPhi, -(arc.sinStart * cosPhi)) / det, 0.0f);
                const float norm = std::sqrt(std::fma(g1, g1, g2 * g2));
                if (norm > 1e-9f)
                {
                    g1 /= norm;
                    g2 /= norm;
                }
            }
            else
            {
                g1 = std::cos(rel / arc.width * 1.5707964f);
                g2 = std::sin(rel / arc.width * 1.5707964f);
            }
            gains[arc.i0] = g1;
            gains[arc.i1] = g2;
            panned = &arc;
            break;
        }
    }

    // Toward equal power with elevation: straight above or below reaches every speaker. Each
    // gain g becomes sqrt((1 - e) g^2 + e / D); every entry the pan left at 0 gets sqrt(e / D).
    const float e = std::min(p.y * p.y, 1.0f);
    const float share = e * (1.0f / static_cast<float>(count));
    const auto blend = [e, share](float g) { return std::sqrt(std::fma((1.0f - e) * g, g, share)); };

    if (panned != nullptr)
    {
        const float g1 = gains[panned->i0];
        const float g2 = gains[panned->i1];
        std::fill(gains, gains + count, blend(0.0f));
        gains[panned->i0] = blend(g1);
        gains[panned->i1] = blend(g2);
    }
    else if (horizontal > 1e-5f)
    {
        // Directions that all share one azimuth leave no arc to pan over: rather than lose a
        // source on the horizon, spread it over all of them like a source straight above.
        std::fill(gains, gains + count, blend(1.0f / std::sqrt(static_cast<float>(count))));
    }
    else
    {
        std::fill(gains, gains + count, blend(0.0f));
    }
    return nullptr;
}

} // namespace

void Spatializer::computePointGains(const glm::vec3& direction, float* gains) const
{
    glm::vec3 p;
    if (unitDirectionOf(direction, p))
        writePointGains(*this, p, gains);
    else
        std::fill(gains, gains + directions.size(), 0.0f);
}

void Spatializer::computeSpreadGains(const glm::vec3& direction, float spreadRadians, float* gains) const
{
    const int count = static_cast<int>(directions.size());
    glm::vec3 p;
    if (! unitDirectionOf(direction, p))
    {
        std::fill(gains, gains + count, 0.0f);
        return;
    }
    if (! (spreadRadians >= 0.01f)) // also a NaN spread
    {
        writePointGains(*this, p, gains);
        return;
    }

    const float w = std::min(spreadRadians, 1.5707964f);
    // The ring is oriented by the vertical axis, so it turns smoothly with the source's
    // azimuth everywhere except at the poles themselves, where no orientation can be smooth.
    // Changing to another axis above some elevation would turn the ring abruptly there, and
    // every source crossing that elevation would jump in its gains.
    glm::vec3 across = glm::cross(p, glm::vec3(0.0f, 1.0f, 0.0f));
    if (! (lengthOf(across) > 1e-6f))
        across = glm::cross(p, glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::vec3 u = glm::normalize(across);
    const glm::vec3 v = glm::cross(p, u);

    writePointGains(*this, p, gains);

    const float cosW = std::cos(w);
    const float sinW = std::sin(w);
    float ring[maxDirections];
    for (int k = 0; k < 8; ++k)
    {
        const glm::vec3 t = u * ringAngles.cosine[k] + v * ringAngles.sine[k];
        const glm::vec3 q = glm::normalize(p * cosW + t * sinW);
        const Triangle* sparse = writePointGains(*this, q, ring, false);
        if (sparse != nullptr)
        {
            // Adding the zeros elsewhere would change nothing.
            gains[sparse->i0] += ring[sparse->i0];
            gains[sparse->i1] += ring[sparse->i1];
            gains[sparse->i2] += ring[sparse->i2];
        }
        else
        {
            for (int i = 0; i < count; ++i)
                gains[i] += ring[i];
        }
    }

    normalisePower(gains, count);
}

} // namespace orv::engine
