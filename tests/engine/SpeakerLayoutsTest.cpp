/*
 * Checks that SpeakerLayouts turns named presets and JUCE channel sets into speaker lists whose
 * names, azimuths, elevations and LFE flags follow the host's channel order. Sets it cannot use
 * must give an empty list, not a partial one. Ring and dome presets are generated from a channel
 * count, and the dome is checked point by point against ManifoldGenerator::hubCentre. The Expected
 * table rows and expectSpeakers do the comparisons shared by most tests, with exact float
 * equality, because every tabled place is a whole number of degrees.
 */
#include "engine/SpeakerLayouts.h"
#include "manifold/GaussianManifold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace orv::engine;
using CS = juce::AudioChannelSet;

namespace
{

// One expected speaker, in degrees; positive azimuth is to the left, as L sits at 30 and R at -30.
struct Expected
{
    const char* name;
    float azimuth;
    float elevation;
    bool lfe;
};

// The size is asserted first so the loop below never indexes past either list; each mismatch is
// traced with its 1-based speaker number.
void expectSpeakers(const SpeakerList& actual, const std::vector<Expected>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE("speaker " + std::to_string(i + 1));
        EXPECT_EQ(actual[i].name, juce::String(expected[i].name));
        EXPECT_EQ(actual[i].azimuthDeg, expected[i].azimuth);
        EXPECT_EQ(actual[i].elevationDeg, expected[i].elevation);
        EXPECT_EQ(actual[i].lfe, expected[i].lfe);
    }
}

CS setOf(std::initializer_list<CS::ChannelType> types)
{
    CS set;
    for (auto type : types)
        set.addChannel(type);
    return set;
}

// The L, R, C, Lfe front that the 5.1, 7.1 and larger expected lists all start with.
const std::vector<Expected> front71 { { "L", 30, 0, false }, { "R", -30, 0, false }, { "C", 0, 0, false }, { "Lfe", 0, 0, true } };

// The first list is taken by value, so the shared constants such as front71 stay unchanged while
// the copy is extended.
std::vector<Expected> concat(std::vector<Expected> a, const std::vector<Expected>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct PresetCase
{
    const char* label;
    LayoutPreset preset;
    std::vector<Expected> speakers;
};

// 7.1 puts the side surrounds at +-90 and the rear surrounds at +-150.
const std::vector<Expected> list71 = concat(front71, { { "Lss", 90, 0, false }, { "Rss", -90, 0, false }, { "Lrs", 150, 0, false }, { "Rrs", -150, 0, false } });
// In 7.1.4 the four heights at 45 degrees come before the rear surrounds, the same order the bus
// test below checks.
const std::vector<Expected> list714 = concat(concat(front71, { { "Lss", 90, 0, false }, { "Rss", -90, 0, false } }),
                                             { { "Tfl", 45, 45, false }, { "Tfr", -45, 45, false }, { "Trl", 135, 45, false },
                                               { "Trr", -135, 45, false }, { "Lrs", 150, 0, false }, { "Rrs", -150, 0, false } });

// One case per named preset; each label also becomes the test name, via the lambda in the
// instantiation.
const PresetCase presetCases[] = {
    { "Mono", LayoutPreset::mono, { { "C", 0, 0, false } } },
    { "Stereo", LayoutPreset::stereo, { { "L", 30, 0, false }, { "R", -30, 0, false } } },
    { "Quad", LayoutPreset::quad, { { "L", 30, 0, false }, { "R", -30, 0, false }, { "Ls", 135, 0, false }, { "Rs", -135, 0, false } } },
    { "Surround51", LayoutPreset::surround51, concat(front71, { { "Ls", 110, 0, false }, { "Rs", -110, 0, false } }) },
    { "Surround71", LayoutPreset::surround71, list71 },
    { "AtmosBed712", LayoutPreset::atmosBed712, concat(list71, { { "Tsl", 90, 45, false }, { "Tsr", -90, 45, false } }) },
    { "Surround714", LayoutPreset::surround714, list714 },
    { "Surround916", LayoutPreset::surround916,
      concat(list714, { { "Wl", 60, 0, false }, { "Wr", -60, 0, false }, { "Tsl", 90, 45, false }, { "Tsr", -90, 45, false } }) },
};

class NamedPreset : public ::testing::TestWithParam<PresetCase>
{
};

} // namespace

// The same expected list must come back for a channel count of 1 and of 64, so the count cannot
// change a named preset.
TEST_P(NamedPreset, GivesTheHostChannelOrderWithItsPlaces)
{
    // The channel count only matters for rings and domes.
    expectSpeakers(SpeakerLayouts::create(GetParam().preset, 1), GetParam().speakers);
    expectSpeakers(SpeakerLayouts::create(GetParam().preset, 64), GetParam().speakers);
}

INSTANTIATE_TEST_SUITE_P(SpeakerLayouts, NamedPreset, ::testing::ValuesIn(presetCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Builds the layout from JUCE's own 7.1.4 set, not from a preset, so the order comes from the set.
TEST(SpeakerLayouts, SevenOneFourBusPutsTheHeightsBeforeTheRearSurrounds)
{
    const auto speakers = SpeakerLayouts::fromChannelSet(CS::create7point1point4());
    ASSERT_EQ(speakers.size(), 12u);
    // Places 7 to 10 (1-based) are the heights, 11 and 12 the rear surrounds: JUCE orders a
    // set's channels by type number, and the top types come before the rear surrounds.
    EXPECT_EQ(speakers[6].name, "Tfl");
    EXPECT_EQ(speakers[7].name, "Tfr");
    EXPECT_EQ(speakers[8].name, "Trl");
    EXPECT_EQ(speakers[9].name, "Trr");
    EXPECT_EQ(speakers[10].name, "Lrs");
    EXPECT_EQ(speakers[11].name, "Rrs");
    EXPECT_EQ(speakers[10].azimuthDeg, 150.0f);
    EXPECT_EQ(speakers[11].azimuthDeg, -150.0f);
}

// The +-135 surround places are used only when the set is exactly L, R, Ls, Rs; any extra channel,
// centre or LFE, moves the surrounds to +-110.
TEST(SpeakerLayouts, OnlyTheExactQuadraphonicSetHasSurroundsAt135)
{
    // JUCE compares channel sets by their channels, so a set built from exactly L, R, Ls and Rs
    // is the quadraphonic set.
    expectSpeakers(SpeakerLayouts::fromChannelSet(setOf({ CS::left, CS::right, CS::leftSurround, CS::rightSurround })),
                   { { "L", 30, 0, false }, { "R", -30, 0, false }, { "Ls", 135, 0, false }, { "Rs", -135, 0, false } });

    // The same four plus a centre is no longer quadraphonic.
    const auto withCentre = SpeakerLayouts::fromChannelSet(setOf({ CS::left, CS::right, CS::centre, CS::leftSurround, CS::rightSurround }));
    ASSERT_EQ(withCentre.size(), 5u);
    EXPECT_EQ(withCentre[3].azimuthDeg, 110.0f);
    EXPECT_EQ(withCentre[4].azimuthDeg, -110.0f);
    expectSpeakers(SpeakerLayouts::fromChannelSet(setOf({ CS::left, CS::right, CS::LFE, CS::leftSurround, CS::rightSurround })),
                   { { "L", 30, 0, false }, { "R", -30, 0, false }, { "Lfe", 0, 0, true }, { "Ls", 110, 0, false }, { "Rs", -110, 0, false } });

    // In JUCE's 5.1 set the LFE is the fourth channel and sits at 0, 0 with its flag set.
    const auto fiveOne = SpeakerLayouts::fromChannelSet(CS::create5point1());
    ASSERT_EQ(fiveOne.size(), 6u);
    EXPECT_TRUE(fiveOne[3].lfe);
    EXPECT_EQ(fiveOne[3].azimuthDeg, 0.0f);
    EXPECT_EQ(fiveOne[3].elevationDeg, 0.0f);
    EXPECT_EQ(fiveOne[4].azimuthDeg, 110.0f);
}

// Covers every named type the mapping knows, so a changed abbreviation or place in the mapping
// fails here.
TEST(SpeakerLayouts, EveryTableEntryKeepsJucesAbbreviationAndItsPlace)
{
    const std::vector<std::pair<CS::ChannelType, Expected>> table {
        { CS::left, { "L", 30, 0, false } },           { CS::right, { "R", -30, 0, false } },
        { CS::centre, { "C", 0, 0, false } },          { CS::LFE, { "Lfe", 0, 0, true } },
        { CS::leftSurround, { "Ls", 110, 0, false } }, { CS::rightSurround, { "Rs", -110, 0, false } },
        { CS::leftCentre, { "Lc", 15, 0, false } },    { CS::rightCentre, { "Rc", -15, 0, false } },
        { CS::centreSurround, { "Cs", 180, 0, false } }, { CS::leftSurroundSide, { "Lss", 90, 0, false } },
        { CS::rightSurroundSide, { "Rss", -90, 0, false } }, { CS::topMiddle, { "Tm", 0, 90, false } },
        { CS::topFrontLeft, { "Tfl", 45, 45, false } }, { CS::topFrontCentre, { "Tfc", 0, 45, false } },
        { CS::topFrontRight, { "Tfr", -45, 45, false } }, { CS::topRearLeft, { "Trl", 135, 45, false } },
        { CS::topRearCentre, { "Trc", 180, 45, false } }, { CS::topRearRight, { "Trr", -135, 45, false } },
        { CS::LFE2, { "Lfe2", 0, 0, true } },          { CS::leftSurroundRear, { "Lrs", 150, 0, false } },
        { CS::rightSurroundRear, { "Rrs", -150, 0, false } }, { CS::wideLeft, { "Wl", 60, 0, false } },
        { CS::wideRight, { "Wr", -60, 0, false } },    { CS::topSideLeft, { "Tsl", 90, 45, false } },
        { CS::topSideRight, { "Tsr", -90, 45, false } },
    };
    // One set holding all of these; it is not the quadraphonic set, so surrounds sit at +-110.
    CS all;
    // Adding the types one by one builds a single set of 25 channels, so the expected count equals
    // the table size.
    for (const auto& entry : table)
        all.addChannel(entry.first);
    const auto speakers = SpeakerLayouts::fromChannelSet(all);
    ASSERT_EQ(speakers.size(), table.size());
    // The set may hold its channels in a different order from the table, so each output place is
    // matched through the channel type the set reports at that index.
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto type = all.getTypeOfChannel(static_cast<int>(i));
        for (const auto& entry : table)
        {
            // Each type appears once in the table, so exactly one entry is checked per speaker.
            if (entry.first != type)
                continue;
            SCOPED_TRACE(entry.second.name);
            EXPECT_EQ(speakers[i].name, juce::String(entry.second.name));
            EXPECT_EQ(speakers[i].azimuthDeg, entry.second.azimuth);
            EXPECT_EQ(speakers[i].elevationDeg, entry.second.elevation);
            EXPECT_EQ(speakers[i].lfe, entry.second.lfe);
        }
    }
}

// Bottom types sit at -30 elevation, with azimuths mirroring the top ones; proximity channels sit
// level at +-30.
TEST(SpeakerLayouts, BottomAndProximityChannelsWithAKnownChannelHaveTheirPlaces)
{
    // Alone, JUCE 7 counts the bottom types as a discrete layout; beside a named channel they count.
    const auto speakers = SpeakerLayouts::fromChannelSet(setOf({ CS::centre, CS::bottomFrontLeft, CS::bottomFrontCentre,
                                                                 CS::bottomFrontRight, CS::proximityLeft, CS::proximityRight,
                                                                 CS::bottomSideLeft, CS::bottomSideRight, CS::bottomRearLeft,
                                                                 CS::bottomRearCentre, CS::bottomRearRight }));
    expectSpeakers(speakers, { { "C", 0, 0, false }, { "Bfl", 45, -30, false }, { "Bfc", 0, -30, false },
                               { "Bfr", -45, -30, false }, { "Pl", 30, 0, false }, { "Pr", -30, 0, false },
                               { "Bsl", 90, -30, false }, { "Bsr", -90, -30, false }, { "Brl", 135, -30, false },
                               { "Brc", 180, -30, false }, { "Brr", -135, -30, false } });
}

// A channel set for which fromChannelSet must return nothing, with a label used as the test name.
struct UnusableCase
{
    const char* label;
    CS set;
};

class UnusableSet : public ::testing::TestWithParam<UnusableCase>
{
};

// An empty list is expected even when some channels in the set, such as L and R, are known.
TEST_P(UnusableSet, GivesNoSpeakersAtAll)
{
    EXPECT_TRUE(SpeakerLayouts::fromChannelSet(GetParam().set).empty());
}

INSTANTIATE_TEST_SUITE_P(
    SpeakerLayouts, UnusableSet,
    ::testing::Values(UnusableCase { "Empty", CS() }, UnusableCase { "Discrete", CS::discreteChannels(4) },
                      UnusableCase { "FirstOrderAmbisonic", CS::ambisonic(1) },
                      UnusableCase { "ThirdOrderAmbisonic", CS::ambisonic(3) },
                      UnusableCase { "StereoPlusDiscrete", setOf({ CS::left, CS::right, static_cast<CS::ChannelType>(CS::discreteChannel0 + 2) }) },
                      UnusableCase { "StereoPlusUndefined", setOf({ CS::unknown, CS::left, CS::right }) },
                      UnusableCase { "StereoPlusAmbisonicChannel", setOf({ CS::left, CS::right, CS::ambisonicACN1 }) }),
    [](const auto& info) { return std::string(info.param.label); });

// A ring of n places speakers 360/n apart, starting at 0 and stepping negative. For n = 4 that
// gives 0, -90, 180, then 90, with the back reported as +180, not -180.
TEST(SpeakerLayouts, RingRunsClockwiseFromTheFront)
{
    const auto azimuthsOf = [](int n) {
        std::vector<float> result;
        for (const auto& s : SpeakerLayouts::create(LayoutPreset::ring, n))
            result.push_back(s.azimuthDeg);
        return result;
    };
    EXPECT_EQ(azimuthsOf(1), (std::vector<float> { 0.0f }));
    EXPECT_EQ(azimuthsOf(4), (std::vector<float> { 0.0f, -90.0f, 180.0f, 90.0f }));
    EXPECT_EQ(azimuthsOf(6), (std::vector<float> { 0.0f, -60.0f, -120.0f, 180.0f, 120.0f, 60.0f }));

    const auto ring = SpeakerLayouts::create(LayoutPreset::ring, 6);
    for (size_t i = 0; i < ring.size(); ++i)
    {
        // Ring speakers are named by their 1-based number, sit at elevation 0 and are never LFE.
        EXPECT_EQ(ring[i].name, juce::String(static_cast<int>(i) + 1));
        EXPECT_EQ(ring[i].elevationDeg, 0.0f);
        EXPECT_FALSE(ring[i].lfe);
    }

    // Auto and values outside the list make a ring too.
    EXPECT_EQ(SpeakerLayouts::create(LayoutPreset::autoFromBus, 5).size(), 5u);
    // A value outside the enum, like autoFromBus, still yields a ring of the requested count.
    EXPECT_EQ(SpeakerLayouts::create(static_cast<LayoutPreset>(42), 3).size(), 3u);
}

TEST(SpeakerLayouts, DomeOfOneAndOfTwo)
{
    // A dome of one speaker puts it at azimuth 0 and elevation 30.
    const auto one = SpeakerLayouts::create(LayoutPreset::dome, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "1");
    EXPECT_NEAR(one[0].azimuthDeg, 0.0f, 1e-5f);
    EXPECT_NEAR(one[0].elevationDeg, 30.0f, 1e-4f);

    // With two speakers the first is at the zenith and the second on the horizon. Its azimuth is
    // the golden angle of 2.3999631 radians mirrored through atan2(-sin, cos), which gives about
    // -137.5 degrees.
    const auto two = SpeakerLayouts::create(LayoutPreset::dome, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].name, "1");
    EXPECT_EQ(two[1].name, "2");
    EXPECT_NEAR(two[0].elevationDeg, 90.0f, 1e-4f);
    EXPECT_NEAR(two[1].elevationDeg, 0.0f, 1e-4f);
    const double golden = 2.3999631;
    EXPECT_NEAR(two[1].azimuthDeg, std::atan2(-std::sin(golden), std::cos(golden)) * 180.0 / M_PI, 1e-3);
    EXPECT_NEAR(two[1].azimuthDeg, -137.5f, 0.01f);
}

// A dome of n speakers must match the hubs of the dome manifold's layout for the same n, in the
// same order.
TEST(SpeakerLayouts, DomeSpeakersSitOnTheHubsOfADomeManifold)
{
    // The dome is the upper hemisphere of the dome manifold's Fibonacci layout: the same points.
    constexpr int n = 64;
    const auto dome = SpeakerLayouts::create(LayoutPreset::dome, n);
    ASSERT_EQ(dome.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        const auto& s = dome[static_cast<size_t>(i)];
        EXPECT_EQ(s.name, juce::String(i + 1));
        EXPECT_GE(s.elevationDeg, 0.0f);
        // Converting back uses x = -sin(a)cos(e), y = sin(e), z = -cos(a)cos(e). So azimuth 0 at
        // elevation 0 is (0, 0, -1), and a positive azimuth gives a negative x.
        const double a = s.azimuthDeg * M_PI / 180.0;
        const double e = s.elevationDeg * M_PI / 180.0;
        const glm::vec3 hub = orv::manifold::ManifoldGenerator::hubCentre(i, n, true);
        EXPECT_NEAR(-std::sin(a) * std::cos(e), hub.x, 2e-5);
        EXPECT_NEAR(std::sin(e), hub.y, 2e-5);
        EXPECT_NEAR(-std::cos(a) * std::cos(e), hub.z, 2e-5);
    }
    // Point 1 is at the zenith and point n on the horizon, so elevations never go below 0.
    EXPECT_NEAR(dome.front().elevationDeg, 90.0f, 1e-4f);
    EXPECT_NEAR(dome.back().elevationDeg, 0.0f, 1e-4f);
}
