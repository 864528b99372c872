#include "engine/Spatializer.h"
#include "engine/SpeakerLayouts.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orv::engine;
using CS = juce::AudioChannelSet;

namespace
{

constexpr double degrees = M_PI / 180.0;
constexpr float sentinel = 12345.0f;
constexpr size_t gainRoom = Spatializer::maxDirections + 8;

glm::dvec3 directionOf(double azimuthDeg, double elevationDeg)
{
    const double a = azimuthDeg * degrees;
    const double e = elevationDeg * degrees;
    return { -std::sin(a) * std::cos(e), std::sin(e), -std::cos(a) * std::cos(e) };
}

glm::vec3 toFloat(const glm::dvec3& v)
{
    return glm::vec3(glm::normalize(v));
}

Spatializer configured(const SpeakerList& speakers, int outputs = -1)
{
    Spatializer s;
    s.configureSpeakers(speakers, outputs < 0 ? static_cast<int>(speakers.size()) : outputs);
    return s;
}

// Runs a gain function into a padded array and checks that nothing past the directions is written.
template <typename Fn>
std::vector<float> gainsOf(const Spatializer& s, Fn&& fn)
{
    std::array<float, gainRoom> buffer;
    buffer.fill(sentinel);
    fn(buffer.data());
    for (size_t i = 0; i < s.directions.size(); ++i)
        EXPECT_NE(buffer[i], sentinel) << "gain " << i << " left unwritten";
    for (size_t i = s.directions.size(); i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], sentinel) << "written past the last direction, at " << i;
    return { buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(s.directions.size()) };
}

std::vector<float> pointGains(const Spatializer& s, const glm::vec3& p)
{
    return gainsOf(s, [&](float* g) { s.computePointGains(p, g); });
}

std::vector<float> spreadGains(const Spatializer& s, const glm::vec3& p, float spread)
{
    return gainsOf(s, [&](float* g) { s.computeSpreadGains(p, spread, g); });
}

// Gain per output channel, as the voice rendering maps them (virtual directions dropped).
std::vector<float> channelGains(const Spatializer& s, const std::vector<float>& perDirection)
{
    std::vector<float> result(static_cast<size_t>(std::max(s.numOutputs, 0)), 0.0f);
    for (size_t d = 0; d < perDirection.size(); ++d)
    {
        const int channel = s.directionChannels[d];
        if (channel >= 0 && channel < s.numOutputs)
            result[static_cast<size_t>(channel)] = perDirection[d];
    }
    return result;
}

double powerOf(const std::vector<float>& gains)
{
    double sum = 0.0;
    for (float g : gains)
        sum += static_cast<double>(g) * g;
    return sum;
}

int channelNamed(const SpeakerList& speakers, const char* name)
{
    for (size_t i = 0; i < speakers.size(); ++i)
        if (speakers[i].name == name)
            return static_cast<int>(i);
    ADD_FAILURE() << "no speaker " << name;
    return -1;
}

int directionOfChannel(const Spatializer& s, int channel)
{
    for (size_t d = 0; d < s.directionChannels.size(); ++d)
        if (s.directionChannels[d] == channel)
            return static_cast<int>(d);
    return -1;
}

// VBAP gains of p over three directions, solved in double precision (Pulkki 1997: g = L^-1 p).
glm::dvec3 vbap3(const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& c, const glm::dvec3& p)
{
    return glm::inverse(glm::dmat3(a, b, c)) * p;
}

std::vector<glm::vec3> randomDirections(int count, unsigned seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    std::vector<glm::vec3> result;
    while (static_cast<int>(result.size()) < count)
    {
        const glm::dvec3 v { normal(engine), normal(engine), normal(engine) };
        if (glm::length(v) > 1e-3)
            result.push_back(glm::vec3(glm::normalize(v)));
    }
    return result;
}

CS setOf(std::initializer_list<CS::ChannelType> types)
{
    CS set;
    for (auto type : types)
        set.addChannel(type);
    return set;
}

struct LayoutCase
{
    const char* label;
    SpeakerList speakers;
    bool threeDimensional;
    bool virtualBelow;
    bool open = false; // the triangles leave part of the sphere uncovered
};

std::vector<LayoutCase> layoutCases()
{
    return {
        { "Mono", SpeakerLayouts::create(LayoutPreset::mono, 1), false, false },
        { "Stereo", SpeakerLayouts::create(LayoutPreset::stereo, 2), false, false },
        { "Quad", SpeakerLayouts::create(LayoutPreset::quad, 4), false, false },
        { "Surround51", SpeakerLayouts::create(LayoutPreset::surround51, 6), false, false },
        { "Surround71", SpeakerLayouts::create(LayoutPreset::surround71, 8), false, false },
        { "AtmosBed712", SpeakerLayouts::create(LayoutPreset::atmosBed712, 10), true, true },
        { "Surround714", SpeakerLayouts::create(LayoutPreset::surround714, 12), true, true },
        { "Surround916", SpeakerLayouts::create(LayoutPreset::surround916, 16), true, true },
        { "Ring6", SpeakerLayouts::create(LayoutPreset::ring, 6), false, false },
        { "Ring64", SpeakerLayouts::create(LayoutPreset::ring, 64), false, false },
        { "Dome8", SpeakerLayouts::create(LayoutPreset::dome, 8), true, true },
        { "Dome64", SpeakerLayouts::create(LayoutPreset::dome, 64), true, true },
        // A rig with speakers below: no virtual speaker is needed.
        { "WithBottomLayer",
          SpeakerLayouts::fromChannelSet(setOf({ CS::left, CS::right, CS::centre, CS::LFE, CS::leftSurroundSide, CS::rightSurroundSide,
                                                 CS::leftSurroundRear, CS::rightSurroundRear, CS::topFrontLeft, CS::topFrontRight,
                                                 CS::topRearLeft, CS::topRearRight, CS::bottomFrontLeft, CS::bottomFrontRight,
                                                 CS::bottomRearLeft, CS::bottomRearRight })),
          true, false },
        // Proximity speakers sit exactly where L and R are: coincident directions.
        { "CoincidentSpeakers",
          SpeakerLayouts::fromChannelSet(setOf({ CS::left, CS::right, CS::centre, CS::leftSurroundSide, CS::rightSurroundSide,
                                                 CS::leftSurroundRear, CS::rightSurroundRear, CS::topFrontLeft, CS::topFrontRight,
                                                 CS::topRearLeft, CS::topRearRight, CS::proximityLeft, CS::proximityRight })),
          true, true },
        // Rigs whose triangles leave part of the sphere uncovered: all speakers in front...
        { "FrontOnly", SpeakerLayouts::fromChannelSet(setOf({ CS::left, CS::right, CS::centre, CS::topFrontLeft, CS::topFrontRight })),
          true, true, true },
        // ... a pair and a speaker overhead (every triangle with the zenith and the virtual
        // speaker below passes through the listener) ...
        { "LeftRightTopMiddle", SpeakerLayouts::fromChannelSet(setOf({ CS::left, CS::right, CS::topMiddle })), true, true, true },
        // ... speakers below and none above the horizon ...
        { "BottomWithoutTop",
          SpeakerLayouts::fromChannelSet(setOf({ CS::left, CS::right, CS::centre, CS::leftSurround, CS::rightSurround,
                                                 CS::bottomFrontLeft, CS::bottomFrontRight })),
          true, false, true },
        // ... and a dome of three.
        { "Dome3", SpeakerLayouts::create(LayoutPreset::dome, 3), true, true, true },
    };
}

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.label;
}

class EveryLayout : public ::testing::TestWithParam<LayoutCase>
{
protected:
    void SetUp() override { spatializer = configured(GetParam().speakers); }

    // True when p lies in a triangle with the virtual speaker, whose share goes to all its
    // neighbours (checked here in double precision from the triangle's own vertices).
    bool inVirtualTriangle(const glm::vec3& p) const
    {
        for (const auto& t : spatializer.triangles)
        {
            const int32_t v[3] = { t.i0, t.i1, t.i2 };
            if (spatializer.directionChannels[size_t(v[0])] >= 0 && spatializer.directionChannels[size_t(v[1])] >= 0
                && spatializer.directionChannels[size_t(v[2])] >= 0)
                continue;
            const glm::dvec3 g = vbap3(spatializer.directions[size_t(v[0])], spatializer.directions[size_t(v[1])],
                                       spatializer.directions[size_t(v[2])], glm::dvec3(p));
            if (std::min({ g.x, g.y, g.z }) >= -1e-4)
                return true;
        }
        return false;
    }

    // True when some triangle holds p (checked in double precision); in an open rig the
    // other directions are panned by the fallback for uncovered directions.
    bool heldByATriangle(const glm::vec3& p) const
    {
        for (const auto& t : spatializer.triangles)
        {
            const glm::dvec3 g = vbap3(spatializer.directions[size_t(t.i0)], spatializer.directions[size_t(t.i1)],
                                       spatializer.directions[size_t(t.i2)], glm::dvec3(p));
            if (std::min({ g.x, g.y, g.z }) >= -1e-6)
                return true;
        }
        return false;
    }

    Spatializer spatializer;
};

const float spreadsToCheck[] = { 0.0f, 0.2f, static_cast<float>(30.0 * degrees), static_cast<float>(90.0 * degrees), 4.0f };

} // namespace

TEST_P(EveryLayout, BuildsTheExpectedKindOfPanning)
{
    const auto& c = GetParam();
    EXPECT_EQ(spatializer.is3D, c.threeDimensional);
    const bool hasVirtual = std::count(spatializer.directionChannels.begin(), spatializer.directionChannels.end(), -1) > 0;
    EXPECT_EQ(hasVirtual, c.virtualBelow);
    EXPECT_EQ(spatializer.directions.size(), spatializer.directionChannels.size());
    for (size_t d = 0; d < spatializer.directions.size(); ++d)
    {
        const int channel = spatializer.directionChannels[d];
        if (channel >= 0)
        {
            EXPECT_FALSE(c.speakers[size_t(channel)].lfe) << "an LFE channel is panned to";
        }
    }
    if (c.threeDimensional)
        EXPECT_TRUE(spatializer.arcs.empty());
    else
        EXPECT_TRUE(spatializer.triangles.empty());
}

TEST_P(EveryLayout, GainsAreFiniteNonNegativeAndPowerNormalised)
{
    for (float spread : spreadsToCheck)
    {
        SCOPED_TRACE("spread " + std::to_string(spread));
        for (const auto& p : randomDirections(400, 3))
        {
            const auto gains = spreadGains(spatializer, p, spread);
            for (float g : gains)
            {
                ASSERT_TRUE(std::isfinite(g));
                ASSERT_GE(g, 0.0f);
            }
            ASSERT_NEAR(powerOf(channelGains(spatializer, gains)), 1.0, 1e-5) << p.x << " " << p.y << " " << p.z;
        }
    }
}

TEST_P(EveryLayout, ADirectionAtARealSpeakerGoesToThatSpeakerAlone)
{
    const auto& speakers = GetParam().speakers;
    for (size_t k = 0; k < speakers.size(); ++k)
    {
        if (speakers[k].lfe)
            continue;
        SCOPED_TRACE(speakers[k].name.toStdString());
        const glm::dvec3 at = directionOf(speakers[k].azimuthDeg, speakers[k].elevationDeg);
        const auto gains = channelGains(spatializer, pointGains(spatializer, toFloat(at)));
        // Coincident speakers may share it; every other speaker stays silent.
        double powerThere = 0.0;
        for (size_t j = 0; j < speakers.size(); ++j)
        {
            const bool sameSpot = ! speakers[j].lfe
                                  && glm::length(directionOf(speakers[j].azimuthDeg, speakers[j].elevationDeg) - at) < 1e-6;
            if (sameSpot)
                powerThere += double(gains[j]) * gains[j];
            else
                EXPECT_LT(gains[j], 1e-3f) << "leaks to " << speakers[j].name;
        }
        EXPECT_NEAR(powerThere, 1.0, 1e-5);
    }
}

TEST_P(EveryLayout, PointPanningUsesAtMostThreeSpeakersOrTwoOnTheHorizon)
{
    for (const auto& p : randomDirections(2000, 5))
    {
        const auto gains = pointGains(spatializer, p);
        const auto used = std::count_if(gains.begin(), gains.end(), [](float g) { return g > 1e-6f; });
        if (spatializer.is3D)
        {
            if (! inVirtualTriangle(p) && heldByATriangle(p))
            {
                EXPECT_LE(used, 3) << p.x << " " << p.y << " " << p.z;
            }
        }
        else
        {
            // Off the horizon the elevation blend reaches every speaker; on it, a pair at most.
            const glm::vec3 onHorizon = glm::normalize(glm::vec3(p.x, 0.0f, p.z));
            const auto flat = pointGains(spatializer, onHorizon);
            EXPECT_LE(std::count_if(flat.begin(), flat.end(), [](float g) { return g > 1e-6f; }), 2);
        }
    }
}

TEST_P(EveryLayout, SmallMovesNeverMakeLargeJumps)
{
    // Walk great circles in small steps: holes or overlaps between triangles, a ring that
    // turns abruptly under MDAP, or a fallback for uncovered directions that switches between
    // triangles or speakers, show up as a jump independent of the step.
    constexpr double step = 5e-4;
    constexpr float allowed = 0.02f; // a slope of 40 per radian, several times the steepest layout
    const int steps = static_cast<int>(2.0 * M_PI / step);
    // The open rigs get more circles: their fallback regions are what this walk is most
    // likely to miss.
    const int circles = GetParam().open ? 20 : 10;
    for (float spread : { 0.0f, static_cast<float>(30.0 * degrees) })
    {
        float worst = 0.0f;
        int audibleSteps = 0; // steps that move some gain by more than 0.05
        for (int circle = 0; circle < circles; ++circle)
        {
            const double a = 0.3 + circle * 0.61;
            const double b = circle * 1.37;
            const glm::dvec3 normal { std::sin(a) * std::cos(b), std::cos(a), std::sin(a) * std::sin(b) };
            const glm::dvec3 u = glm::normalize(glm::cross(normal, glm::dvec3(0.3, 0.5, 0.8)));
            const glm::dvec3 v = glm::cross(normal, u);
            std::vector<float> previous;
            for (int k = 0; k <= steps; ++k)
            {
                const glm::vec3 p = toFloat(u * std::cos(k * step) + v * std::sin(k * step));
                // No ring orientation is smooth through a pole itself: spread is checked away from them.
                const bool nearPole = spread > 0.0f && std::fabs(p.y) > 0.98f;
                auto gains = gainsOf(spatializer, [&](float* g) { spatializer.computeSpreadGains(p, spread, g); });
                if (! previous.empty() && ! nearPole)
                {
                    float jump = 0.0f;
                    for (size_t i = 0; i < gains.size(); ++i)
                        jump = std::max(jump, std::fabs(gains[i] - previous[i]));
                    worst = std::max(worst, jump);
                    audibleSteps += jump > 0.05f ? 1 : 0;
                }
                previous = nearPole ? std::vector<float> {} : std::move(gains);
            }
        }
        EXPECT_LT(worst, allowed) << "spread " << spread << ", " << audibleSteps << " steps above 0.05";
    }
}

TEST_P(EveryLayout, ASourceFromBelowIsSharedOutNeverLost)
{
    for (double elevation : { -90.0, -75.0, -50.0, -30.0, -15.0 })
    {
        for (double azimuth = -180.0; azimuth < 180.0; azimuth += 22.5)
        {
            const auto gains = channelGains(spatializer, pointGains(spatializer, toFloat(directionOf(azimuth, elevation))));
            EXPECT_NEAR(powerOf(gains), 1.0, 1e-5) << azimuth << "/" << elevation;
        }
    }
}

TEST_P(EveryLayout, PanningRegionsCoverEveryDirectionOnce)
{
    if (! spatializer.is3D)
    {
        // Arcs: consecutive around the circle, together exactly one turn (none with one speaker).
        const auto& arcs = spatializer.arcs;
        if (spatializer.directions.size() < 2)
        {
            EXPECT_TRUE(arcs.empty());
            return;
        }
        double total = 0.0;
        for (size_t i = 0; i < arcs.size(); ++i)
        {
            total += arcs[i].width;
            EXPECT_EQ(arcs[i].i1, arcs[(i + 1) % arcs.size()].i0);
            if (i > 0)
            {
                EXPECT_GT(arcs[i].start, arcs[i - 1].start);
            }
        }
        EXPECT_NEAR(total, 2.0 * M_PI, 1e-5);
        return;
    }

    // The accepted triangles close around the listener (except in the open rigs): no holes,
    // no overlaps.
    bool foundHole = false;
    for (const auto& p : randomDirections(3000, 9))
    {
        int holding = 0;
        int strictlyHolding = 0;
        for (const auto& t : spatializer.triangles)
        {
            const glm::dvec3 g = vbap3(spatializer.directions[size_t(t.i0)], spatializer.directions[size_t(t.i1)],
                                       spatializer.directions[size_t(t.i2)], glm::dvec3(p));
            const double smallest = std::min({ g.x, g.y, g.z });
            holding += smallest >= -1e-6 ? 1 : 0;
            strictlyHolding += smallest > 1e-4 ? 1 : 0;
        }
        if (! GetParam().open)
        {
            EXPECT_GE(holding, 1) << "hole at " << p.x << " " << p.y << " " << p.z;
        }
        foundHole = foundHole || holding == 0;
        EXPECT_LE(strictlyHolding, 1) << "overlap at " << p.x << " " << p.y << " " << p.z;
    }
    EXPECT_EQ(foundHole, GetParam().open);
}

TEST_P(EveryLayout, TrianglesStoreTheInverseOfTheirVertices)
{
    for (const auto& t : spatializer.triangles)
    {
        EXPECT_LT(t.i0, t.i1);
        EXPECT_LT(t.i1, t.i2);
        const glm::dmat3 product = glm::dmat3(t.inverse)
                                   * glm::dmat3(glm::dvec3(spatializer.directions[size_t(t.i0)]), glm::dvec3(spatializer.directions[size_t(t.i1)]),
                                                glm::dvec3(spatializer.directions[size_t(t.i2)]));
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(product[c][r], c == r ? 1.0 : 0.0, 1e-4);
    }
}

TEST_P(EveryLayout, CallsFromSeveralThreadsAgree)
{
    const auto directions = randomDirections(300, 11);
    const auto runAll = [&](std::vector<float>& out) {
        std::array<float, Spatializer::maxDirections> g {};
        for (const auto& p : directions)
        {
            spatializer.computeSpreadGains(p, 0.4f, g.data());
            out.insert(out.end(), g.begin(), g.begin() + static_cast<std::ptrdiff_t>(spatializer.directions.size()));
        }
    };
    std::vector<float> alone, first, second;
    runAll(alone);
    std::thread a([&] { runAll(first); });
    std::thread b([&] { runAll(second); });
    a.join();
    b.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}

INSTANTIATE_TEST_SUITE_P(Spatializer, EveryLayout, ::testing::ValuesIn(layoutCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------

TEST(Spatializer, StereoArcsAndTheirTwoLaws)
{
    const auto s = configured(SpeakerLayouts::create(LayoutPreset::stereo, 2));
    EXPECT_FALSE(s.is3D);
    ASSERT_EQ(s.arcs.size(), 2u);
    // Ascending start: L (30) around the back to R, then R (330) to L across the front.
    EXPECT_EQ(s.arcs[0].i0, 0);
    EXPECT_EQ(s.arcs[0].i1, 1);
    EXPECT_NEAR(s.arcs[0].start, 30.0 * degrees, 1e-6);
    EXPECT_NEAR(s.arcs[0].width, 300.0 * degrees, 1e-5);
    EXPECT_EQ(s.arcs[1].i0, 1);
    EXPECT_EQ(s.arcs[1].i1, 0);
    EXPECT_NEAR(s.arcs[1].start, 330.0 * degrees, 1e-5);
    EXPECT_NEAR(s.arcs[1].width, 60.0 * degrees, 1e-5);

    const auto front = pointGains(s, { 0.0f, 0.0f, -1.0f });
    EXPECT_NEAR(front[0], M_SQRT1_2, 1e-6);
    EXPECT_NEAR(front[1], M_SQRT1_2, 1e-6);

    // Behind, half way along the 300-degree arc: cos and sin of pi/4.
    const auto behind = pointGains(s, { 0.0f, 0.0f, 1.0f });
    EXPECT_NEAR(behind[0], std::cos(M_PI / 4), 1e-5);
    EXPECT_NEAR(behind[1], std::sin(M_PI / 4), 1e-5);

    // On the wide arc the cos/sin law follows the angle along the arc: 60 of its 300 degrees.
    const auto left90 = pointGains(s, toFloat(directionOf(90.0, 0.0)));
    EXPECT_NEAR(left90[0], std::cos(60.0 / 300.0 * M_PI / 2), 1e-5);
    EXPECT_NEAR(left90[1], std::sin(60.0 / 300.0 * M_PI / 2), 1e-5);
}

TEST(Spatializer, SurroundPairsMatchPulkkisTwoDimensionalFormula)
{
    const auto speakers = SpeakerLayouts::create(LayoutPreset::surround51, 6);
    const auto s = configured(speakers);
    ASSERT_FALSE(s.is3D);
    EXPECT_EQ(s.directions.size(), 5u);
    EXPECT_EQ(directionOfChannel(s, 3), -1) << "the LFE (place 4) gets no direction";

    // Five arcs, all narrower than pi: C->L, L->Ls, Ls->Rs, Rs->R, R->C.
    ASSERT_EQ(s.arcs.size(), 5u);
    const std::vector<std::pair<const char*, const char*>> expectedArcs { { "C", "L" }, { "L", "Ls" }, { "Ls", "Rs" }, { "Rs", "R" }, { "R", "C" } };
    for (size_t i = 0; i < expectedArcs.size(); ++i)
    {
        EXPECT_EQ(s.directionChannels[size_t(s.arcs[i].i0)], channelNamed(speakers, expectedArcs[i].first));
        EXPECT_EQ(s.directionChannels[size_t(s.arcs[i].i1)], channelNamed(speakers, expectedArcs[i].second));
        EXPECT_LT(s.arcs[i].width, M_PI);
    }

    struct Case
    {
        double azimuth;
        const char* a;
        const char* b;
    };
    for (const Case& c : { Case { 12.0, "C", "L" }, Case { 70.0, "L", "Ls" }, Case { 100.0, "L", "Ls" }, Case { 180.0, "Ls", "Rs" },
                           Case { 150.0, "Ls", "Rs" }, Case { -70.0, "R", "Rs" }, Case { -29.0, "R", "C" } })
    {
        SCOPED_TRACE(c.azimuth);
        const int ia = channelNamed(speakers, c.a);
        const int ib = channelNamed(speakers, c.b);
        // p = g1 l1 + g2 l2 in the horizontal plane, solved and normalised in double.
        const double pa = speakers[size_t(ia)].azimuthDeg * degrees;
        const double pb = speakers[size_t(ib)].azimuthDeg * degrees;
        const double phi = c.azimuth * degrees;
        const double det = std::cos(pa) * std::sin(pb) - std::sin(pa) * std::cos(pb);
        double ga = (std::cos(phi) * std::sin(pb) - std::sin(phi) * std::cos(pb)) / det;
        double gb = (std::cos(pa) * std::sin(phi) - std::sin(pa) * std::cos(phi)) / det;
        const double norm = std::hypot(ga, gb);
        ga /= norm;
        gb /= norm;

        const auto gains = channelGains(s, pointGains(s, toFloat(directionOf(c.azimuth, 0.0))));
        for (size_t k = 0; k < gains.size(); ++k)
        {
            const double expected = int(k) == ia ? ga : int(k) == ib ? gb : 0.0;
            EXPECT_NEAR(gains[k], expected, 2e-6) << speakers[k].name;
        }
    }
}

TEST(Spatializer, SevenOneFourTrianglesMatchPulkkisFormula)
{
    const auto speakers = SpeakerLayouts::create(LayoutPreset::surround714, 12);
    const auto s = configured(speakers);
    ASSERT_TRUE(s.is3D);
    EXPECT_EQ(s.directions.size(), 12u) << "eleven speakers and the virtual one";
    EXPECT_EQ(s.directionChannels.back(), -1);

    // Triangles that the geometry forces (faces of the speakers' hull with no fourth speaker
    // in their plane), and points inside them.
    struct Case
    {
        const char* a;
        const char* b;
        const char* c;
        glm::dvec3 weights;
    };
    for (const Case& c : { Case { "L", "C", "Tfl", { 0.5, 0.3, 0.2 } }, Case { "C", "Tfl", "Tfr", { 0.2, 0.5, 0.3 } },
                           Case { "L", "Lss", "Tfl", { 0.3, 0.3, 0.4 } }, Case { "Lss", "Tfl", "Trl", { 0.6, 0.1, 0.3 } },
                           Case { "R", "Rss", "Tfr", { 0.1, 0.1, 0.8 } } })
    {
        SCOPED_TRACE(std::string(c.a) + " " + c.b + " " + c.c);
        const int ia = channelNamed(speakers, c.a);
        const int ib = channelNamed(speakers, c.b);
        const int ic = channelNamed(speakers, c.c);
        const auto at = [&](int i) { return directionOf(speakers[size_t(i)].azimuthDeg, speakers[size_t(i)].elevationDeg); };
        const glm::dvec3 p = glm::normalize(c.weights.x * at(ia) + c.weights.y * at(ib) + c.weights.z * at(ic));
        glm::dvec3 expected = vbap3(at(ia), at(ib), at(ic), p);
        expected /= glm::length(expected);

        const auto gains = channelGains(s, pointGains(s, toFloat(p)));
        for (size_t k = 0; k < gains.size(); ++k)
        {
            const double want = int(k) == ia ? expected.x : int(k) == ib ? expected.y : int(k) == ic ? expected.z : 0.0;
            EXPECT_NEAR(gains[k], want, 2e-6) << speakers[k].name;
        }
    }
}

TEST(Spatializer, SevenOneFourSharesTheVirtualSpeakersPowerWithTheHorizon)
{
    const auto speakers = SpeakerLayouts::create(LayoutPreset::surround714, 12);
    const auto s = configured(speakers);
    const int virtualIndex = 11;
    ASSERT_EQ(s.directionChannels[size_t(virtualIndex)], -1);

    // Its neighbours are the seven speakers on the horizon.
    std::vector<std::string> names;
    for (int n : s.virtualNeighbours[size_t(virtualIndex)])
        names.push_back(speakers[size_t(s.directionChannels[size_t(n)])].name.toStdString());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "C", "L", "Lrs", "Lss", "R", "Rrs", "Rss" }));
    for (size_t d = 0; d + 1 < s.virtualNeighbours.size(); ++d)
        EXPECT_TRUE(s.virtualNeighbours[d].empty());

    // Straight below: equal shares, nothing left on the virtual speaker.
    const auto below = pointGains(s, { 0.0f, -1.0f, 0.0f });
    EXPECT_EQ(below[size_t(virtualIndex)], 0.0f);
    for (int n : s.virtualNeighbours[size_t(virtualIndex)])
        EXPECT_NEAR(below[size_t(n)], 1.0 / std::sqrt(7.0), 1e-6);

    // Below and between L and C: VBAP on (L, C, virtual), then the virtual share spread over
    // the seven, worked out in double precision.
    const glm::dvec3 p = glm::normalize(directionOf(12.0, -25.0));
    const auto at = [&](const char* name) {
        const auto& sp = speakers[size_t(channelNamed(speakers, name))];
        return directionOf(sp.azimuthDeg, sp.elevationDeg);
    };
    const glm::dvec3 g = vbap3(at("L"), at("C"), glm::dvec3(0.0, -1.0, 0.0), p);
    ASSERT_GT(std::min({ g.x, g.y, g.z }), 0.0);
    std::vector<double> expected(12, 0.0);
    expected[size_t(channelNamed(speakers, "L"))] = g.x * g.x;
    expected[size_t(channelNamed(speakers, "C"))] = g.y * g.y;
    for (const char* name : { "L", "C", "R", "Lss", "Rss", "Lrs", "Rrs" })
        expected[size_t(channelNamed(speakers, name))] += g.z * g.z / 7.0;
    double total = 0.0;
    for (double e : expected)
        total += e;
    const auto gains = channelGains(s, pointGains(s, toFloat(p)));
    for (size_t k = 0; k < 12; ++k)
        EXPECT_NEAR(gains[k], std::sqrt(expected[k] / total), 2e-6) << speakers[k].name;
}

TEST(Spatializer, ThreeDimensionalOnlyAboveFiveDegreesAndWithThreeDirections)
{
    const auto at = [](float azimuth, float elevation) { return Speaker { "x", azimuth, elevation, false }; };
    EXPECT_FALSE(configured({ at(30, 3), at(-30, -3), at(180, 3) }).is3D);
    EXPECT_FALSE(configured({ at(0, 0), at(90, 6) }).is3D);
    const auto threeUp = configured({ at(0, 0), at(120, 6), at(-120, 0) });
    EXPECT_TRUE(threeUp.is3D);
    EXPECT_EQ(threeUp.directions.size(), 4u) << "virtual speaker below";
    // A speaker at -10 or lower means no virtual speaker.
    EXPECT_EQ(configured({ at(0, 0), at(120, 30), at(-120, 0), at(180, -10) }).directions.size(), 4u);
}

TEST(Spatializer, OneDirectionTakesEverySource)
{
    for (const SpeakerList& speakers : { SpeakerList { { "C", 0, 0, false } }, SpeakerList { { "Lfe", 0, 0, true } },
                                         SpeakerList {}, SpeakerList { { "Tm", 0, 90, false } } })
    {
        const auto s = configured(speakers, 2);
        ASSERT_EQ(s.directions.size(), 1u);
        EXPECT_EQ(s.directionChannels[0], 0);
        for (const auto& p : randomDirections(50, 13))
        {
            EXPECT_EQ(pointGains(s, p)[0], 1.0f);
            EXPECT_EQ(spreadGains(s, p, 1.0f)[0], 1.0f);
        }
    }
    // Only an LFE: the front direction stands in for it on channel 0.
    const auto lfeOnly = configured({ { "Lfe", 0, 0, true } }, 1);
    EXPECT_EQ(lfeOnly.directions[0], glm::vec3(0.0f, 0.0f, -1.0f));
    // No outputs: nothing at all.
    const auto none = configured(SpeakerLayouts::create(LayoutPreset::stereo, 2), 0);
    EXPECT_TRUE(none.directions.empty());
    EXPECT_TRUE(pointGains(none, { 0.0f, 0.0f, -1.0f }).empty());
}

TEST(Spatializer, AtMostSeventyPanningSpeakersAndLfesDoNotCount)
{
    auto speakers = SpeakerLayouts::create(LayoutPreset::ring, 75);
    auto s = configured(speakers);
    ASSERT_EQ(s.directions.size(), 70u);
    EXPECT_EQ(s.directionChannels.back(), 69);

    speakers.insert(speakers.begin(), Speaker { "Lfe", 0, 0, true });
    s = configured(speakers);
    ASSERT_EQ(s.directions.size(), 70u);
    EXPECT_EQ(s.directionChannels.front(), 1);
    EXPECT_EQ(s.directionChannels.back(), 70);

    // A source at the 71st ring speaker's place still sounds, on its panning neighbours.
    const auto gains = pointGains(s, toFloat(directionOf(speakers[71].azimuthDeg, 0.0)));
    EXPECT_NEAR(powerOf(gains), 1.0, 1e-5);

    // Fewer outputs than speakers: only the first ones take part.
    const auto fewer = configured(SpeakerLayouts::create(LayoutPreset::surround714, 12), 6);
    EXPECT_EQ(fewer.directions.size(), 5u);
    EXPECT_FALSE(fewer.is3D);
}

TEST(Spatializer, StraightUpInTwoDimensionsReachesEverySpeakerEqually)
{
    for (int n : { 2, 5, 8, 64 })
    {
        const auto s = configured(SpeakerLayouts::create(LayoutPreset::ring, n));
        for (const auto& gains : { pointGains(s, { 0.0f, 1.0f, 0.0f }), pointGains(s, { 0.0f, -1.0f, 0.0f }) })
            for (float g : gains)
                EXPECT_NEAR(g, 1.0 / std::sqrt(double(n)), 1e-6);
        // Half way up: the pair keeps (1 - e) of its power, every speaker gets e / n.
        const double e = 0.5;
        const auto gains = pointGains(s, toFloat(directionOf(0.0, 45.0)));
        EXPECT_NEAR(gains[0], std::sqrt((1.0 - e) + e / n), 1e-5);
        EXPECT_NEAR(gains[1], std::sqrt(e / n), 1e-5);
    }
}

TEST(Spatializer, ALayoutWhoseTrianglesAllPassThroughTheListenerFallsBackToArcs)
{
    // Every speaker on the vertical great circle through front and back: no usable triangle.
    const SpeakerList speakers { { "F", 0, 0, false }, { "FU", 0, 60, false }, { "BU", 180, 60, false }, { "B", 180, 0, false } };
    const auto s = configured(speakers);
    EXPECT_FALSE(s.is3D);
    EXPECT_TRUE(s.triangles.empty());
    EXPECT_EQ(s.directions.size(), 4u) << "the virtual speaker is removed again";
    EXPECT_EQ(s.arcs.size(), 2u) << "speakers at the same azimuth make no arc between them";
    for (const auto& p : randomDirections(200, 17))
        EXPECT_NEAR(powerOf(pointGains(s, p)), 1.0, 1e-5);
}

TEST(Spatializer, SpeakersThatShareOneAzimuthStillCarryAHorizontalSource)
{
    // Two directions at the same azimuth leave no arc; a source on the horizon would vanish.
    const auto s = configured({ { "C", 0, 0, false }, { "Tfc", 0, 45, false } });
    EXPECT_TRUE(s.arcs.empty());
    const auto gains = pointGains(s, toFloat(directionOf(90.0, 0.0)));
    EXPECT_NEAR(gains[0], M_SQRT1_2, 1e-6);
    EXPECT_NEAR(gains[1], M_SQRT1_2, 1e-6);
}

TEST(Spatializer, ASourceBehindAFrontOnlyRigIsNotLost)
{
    // The triangles cover only the front (and, with the virtual speaker, below); behind, every
    // triangle's gains can be negative.
    const auto speakers = SpeakerLayouts::fromChannelSet(setOf({ CS::left, CS::right, CS::centre, CS::topFrontLeft, CS::topFrontRight }));
    const auto s = configured(speakers);
    ASSERT_TRUE(s.is3D);
    const int left = channelNamed(speakers, "L"), right = channelNamed(speakers, "R");
    const int topLeft = channelNamed(speakers, "Tfl"), topRight = channelNamed(speakers, "Tfr");
    for (const auto& p : randomDirections(2000, 19))
    {
        SCOPED_TRACE(std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z));
        const auto gains = channelGains(s, pointGains(s, p));
        EXPECT_NEAR(powerOf(gains), 1.0, 1e-5);

        // The rig is mirror-symmetric, and so is the panning of the uncovered directions.
        const auto mirrored = channelGains(s, pointGains(s, { -p.x, p.y, p.z }));
        EXPECT_NEAR(mirrored[size_t(left)], gains[size_t(right)], 1e-5);
        EXPECT_NEAR(mirrored[size_t(topLeft)], gains[size_t(topRight)], 1e-5);
        EXPECT_NEAR(mirrored[size_t(channelNamed(speakers, "C"))], gains[size_t(channelNamed(speakers, "C"))], 1e-5);

        // However long the vector, every gain is written and they are those of its direction.
        for (const float length : { 1e9f, 1e30f })
        {
            const auto far = channelGains(s, pointGains(s, p * length));
            for (size_t k = 0; k < far.size(); ++k)
                EXPECT_NEAR(far[k], gains[k], 1e-5f) << "length " << length;
        }
    }

    // Behind and high up the top speakers carry it, hard left mostly the left-hand ones.
    const auto highBehind = channelGains(s, pointGains(s, toFloat(directionOf(180.0, 60.0))));
    EXPECT_GT(highBehind[size_t(topLeft)], 0.6f);
    EXPECT_NEAR(highBehind[size_t(topLeft)], highBehind[size_t(topRight)], 1e-6f);
    const auto hardLeft = channelGains(s, pointGains(s, toFloat(directionOf(90.0, 0.0))));
    EXPECT_GT(hardLeft[size_t(left)] + hardLeft[size_t(topLeft)], 3.0f * (hardLeft[size_t(right)] + hardLeft[size_t(topRight)]));
}

TEST(Spatializer, SpreadBelowOneHundredthOfARadianIsThePointGains)
{
    const auto s = configured(SpeakerLayouts::create(LayoutPreset::surround916, 16));
    for (const auto& p : randomDirections(100, 23))
    {
        const auto point = pointGains(s, p);
        EXPECT_EQ(spreadGains(s, p, 0.0f), point);
        EXPECT_EQ(spreadGains(s, p, 0.0099f), point);
        EXPECT_EQ(spreadGains(s, p, -1.0f), point);
        EXPECT_EQ(spreadGains(s, p, std::nanf("")), point);
        EXPECT_NE(spreadGains(s, p, 0.01f), point);
        // The ring stops at 90 degrees from the source.
        EXPECT_EQ(spreadGains(s, p, 4.0f), spreadGains(s, p, static_cast<float>(M_PI / 2)));
        EXPECT_EQ(spreadGains(s, p, std::numeric_limits<float>::infinity()), spreadGains(s, p, static_cast<float>(M_PI / 2)));
    }
}

TEST(Spatializer, SpreadSumsTheCentreAndEightRingDirections)
{
    // MDAP rebuilt independently: a ring of 8 directions at the spread angle around p, starting
    // across the source's vertical plane, summed with the centre and power-normalised.
    const auto s = configured(SpeakerLayouts::create(LayoutPreset::dome, 64));
    for (const float spread : { 0.3f, 0.9f, 1.5707964f })
    {
        for (const auto& p : randomDirections(60, 29))
        {
            const glm::dvec3 pd(p);
            const glm::dvec3 u = glm::normalize(glm::cross(pd, glm::dvec3(0.0, 1.0, 0.0)));
            const glm::dvec3 v = glm::cross(pd, u);
            std::vector<double> sum(s.directions.size(), 0.0);
            for (int k = -1; k < 8; ++k)
            {
                const double phi = k * M_PI / 4;
                const glm::dvec3 q = k < 0 ? pd : pd * std::cos(double(spread)) + (u * std::cos(phi) + v * std::sin(phi)) * std::sin(double(spread));
                const auto g = pointGains(s, glm::vec3(glm::normalize(q)));
                for (size_t i = 0; i < g.size(); ++i)
                    sum[i] += g[i];
            }
            double power = 0.0;
            for (double x : sum)
                power += x * x;
            const auto gains = spreadGains(s, p, spread);
            for (size_t i = 0; i < gains.size(); ++i)
                EXPECT_NEAR(gains[i], sum[i] / std::sqrt(power), 2e-4);
        }
    }
}

TEST(Spatializer, SpreadWidensASourceSymmetrically)
{
    // A source at the front speaker of a 64-ring with 30 degrees of spread: the ring points to
    // either side reach the speakers near +-30 degrees, mirrored, and the front keeps the most.
    const auto s = configured(SpeakerLayouts::create(LayoutPreset::ring, 64));
    const auto gains = spreadGains(s, { 0.0f, 0.0f, -1.0f }, static_cast<float>(30.0 * degrees));
    const auto loudest = std::max_element(gains.begin(), gains.end()) - gains.begin();
    EXPECT_EQ(loudest, 0);
    for (int k = 1; k < 32; ++k)
        EXPECT_NEAR(gains[size_t(k)], gains[size_t(64 - k)], 1e-5) << k;
    EXPECT_GT(gains[5], 0.1f); // -28.1 degrees
    EXPECT_GT(gains[59], 0.1f);
    EXPECT_LT(gains[16], 0.35f); // at 90 degrees only the elevation blend of the upper and lower ring points
    const auto used = std::count_if(gains.begin(), gains.end(), [](float g) { return g > 1e-3f; });
    EXPECT_GT(used, 4);
}

TEST(Spatializer, SpreadCrossesHighElevationsWithoutAJump)
{
    // Walking up a meridian with spread through 64 degrees (|y| = 0.9) and on toward the zenith:
    // the ring keeps its orientation, so the gains move smoothly. (At the pole itself no ring
    // orientation can agree with every meridian.)
    const auto s = configured(SpeakerLayouts::create(LayoutPreset::dome, 64));
    for (double azimuth : { 0.0, 37.0, 101.0, -150.0 })
    {
        std::vector<float> previous;
        for (double elevation = 40.0; elevation < 89.9; elevation += 0.02)
        {
            const auto gains = spreadGains(s, toFloat(directionOf(azimuth, elevation)), static_cast<float>(30.0 * degrees));
            if (! previous.empty())
            {
                for (size_t i = 0; i < gains.size(); ++i)
                    ASSERT_LT(std::fabs(gains[i] - previous[i]), 0.01f) << azimuth << "/" << elevation;
            }
            previous = gains;
        }
    }
}

TEST_P(EveryLayout, DirectionsWithoutAUnitVectorGiveSilence)
{
    // Zero length, NaN or infinity: no direction to pan to, so nothing sounds.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const glm::vec3 p : { glm::vec3(0.0f), glm::vec3(-0.0f, 0.0f, -0.0f), glm::vec3(nan, 0.0f, -1.0f), glm::vec3(0.0f, inf, 0.0f),
                               glm::vec3(-inf, inf, 1.0f), glm::vec3(nan) })
    {
        for (float spread : { 0.0f, 0.5f, 2.0f })
        {
            SCOPED_TRACE(std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + ", spread "
                         + std::to_string(spread));
            for (float g : spreadGains(spatializer, p, spread))
                EXPECT_EQ(g, 0.0f);
        }
        for (float g : pointGains(spatializer, p))
            EXPECT_EQ(g, 0.0f);
    }
}

TEST_P(EveryLayout, ADirectionIsTakenByItsUnitVector)
{
    // Any finite non-zero length pans like the unit vector, and every gain is written (the
    // render graph reads the whole array).
    for (const auto& p : randomDirections(300, 31))
    {
        const auto point = pointGains(spatializer, p);
        const auto spread = spreadGains(spatializer, p, 0.5f);
        for (const float length : { 3.0f, 1e9f, 1e20f, 3e38f, 1e-6f, 1e-30f })
        {
            SCOPED_TRACE("length " + std::to_string(length) + " at " + std::to_string(p.x) + " " + std::to_string(p.y) + " "
                         + std::to_string(p.z));
            const glm::vec3 scaled = p * length;
            ASSERT_TRUE(std::isfinite(scaled.x) && std::isfinite(scaled.y) && std::isfinite(scaled.z));
            const auto scaledPoint = pointGains(spatializer, scaled);
            const auto scaledSpread = spreadGains(spatializer, scaled, 0.5f);
            for (size_t i = 0; i < point.size(); ++i)
            {
                ASSERT_NEAR(scaledPoint[i], point[i], 1e-5f) << i;
                ASSERT_NEAR(scaledSpread[i], spread[i], 1e-5f) << i;
            }
        }
    }
}

TEST_P(EveryLayout, InsideATriangleOfRealSpeakersTheGainsAreItsVbap)
{
    // Pulkki's gains over the one triangle that holds the direction, solved in double
    // precision; every other speaker silent.
    for (const auto& p : randomDirections(1500, 37))
    {
        for (const auto& t : spatializer.triangles)
        {
            const int32_t v[3] = { t.i0, t.i1, t.i2 };
            if (spatializer.directionChannels[size_t(v[0])] < 0 || spatializer.directionChannels[size_t(v[1])] < 0
                || spatializer.directionChannels[size_t(v[2])] < 0)
                continue;
            glm::dvec3 g = vbap3(spatializer.directions[size_t(v[0])], spatializer.directions[size_t(v[1])],
                                 spatializer.directions[size_t(v[2])], glm::dvec3(p));
            if (std::min({ g.x, g.y, g.z }) < 1e-3)
                continue;
            g /= glm::length(g);
            const auto gains = pointGains(spatializer, p);
            for (size_t d = 0; d < gains.size(); ++d)
            {
                const double want = int(d) == v[0] ? g.x : int(d) == v[1] ? g.y : int(d) == v[2] ? g.z : 0.0;
                ASSERT_NEAR(gains[d], want, 2e-5) << d << " at " << p.x << " " << p.y << " " << p.z;
            }
        }
    }
}

TEST(Spatializer, ASpeakerWithoutAFinitePlaceIsNotPannedTo)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto s = configured({ { "L", 30, 0, false }, { "?", nan, 0, false }, { "R", -30, 0, false } });
    ASSERT_EQ(s.directions.size(), 2u);
    EXPECT_EQ(s.directionChannels[1], 2);
}

TEST(Spatializer, ReconfiguringReplacesEveryTable)
{
    Spatializer s;
    s.configureSpeakers(SpeakerLayouts::create(LayoutPreset::surround916, 16), 16);
    ASSERT_TRUE(s.is3D);
    const auto stereo = SpeakerLayouts::create(LayoutPreset::stereo, 2);
    s.configureSpeakers(stereo, 2);
    EXPECT_FALSE(s.is3D);
    EXPECT_EQ(s.numOutputs, 2);
    EXPECT_EQ(s.speakers.size(), 2u);
    EXPECT_TRUE(s.triangles.empty());
    EXPECT_TRUE(s.triangleBlocks.empty());
    EXPECT_TRUE(s.virtualNeighbours.empty());
    EXPECT_EQ(s.directions.size(), 2u);
    EXPECT_EQ(s.arcs.size(), 2u);
    // Configuring from its own list works too.
    s.configureSpeakers(s.speakers, 2);
    EXPECT_EQ(s.directions.size(), 2u);
}
