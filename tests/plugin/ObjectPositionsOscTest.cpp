#include "app_support/JuceTestEnvironment.h"
#include "app_support/ManualClock.h"
#include "app_support/OscTestReceivers.h"
#include "app_support/ProcessorHarness.h"
#include "engine/AtmosObjects.h"
#include "plugin/OrvAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

using orv::test::ReceivedOscMessage;
using orv::test::setParameter;

namespace
{

constexpr int modeSpeakers = 0;
constexpr int modeAmbisonics = 1;
constexpr int modeDirect = 2;
constexpr int modeDolbyAtmos = 3;
constexpr double pi = 3.14159265358979323846;

struct Vec
{
    double x = 0.0, y = 0.0, z = 0.0;
};

double length(const Vec& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The frame's direction of an azimuth (positive to the left) and an elevation, in degrees.
Vec directionOf(double azimuthDeg, double elevationDeg)
{
    const double a = azimuthDeg * pi / 180.0, e = elevationDeg * pi / 180.0;
    return { -std::sin(a) * std::cos(e), std::sin(e), -std::cos(a) * std::cos(e) };
}

// Ry(yaw) Rx(pitch) Rz(roll) applied to v, written out in double precision.
Vec rotate(Vec v, double yawDeg, double pitchDeg, double rollDeg)
{
    const double r = rollDeg * pi / 180.0, p = pitchDeg * pi / 180.0, y = yawDeg * pi / 180.0;
    v = { v.x * std::cos(r) - v.y * std::sin(r), v.x * std::sin(r) + v.y * std::cos(r), v.z };
    v = { v.x, v.y * std::cos(p) - v.z * std::sin(p), v.y * std::sin(p) + v.z * std::cos(p) };
    return { v.x * std::cos(y) + v.z * std::sin(y), v.y, -v.x * std::sin(y) + v.z * std::cos(y) };
}

// What an object renderer should be told for each channel: the normalised sum of the rotated
// hubs that feed it, lifted onto the horizon for object output; zero for a channel without hubs.
std::vector<Vec> expectedDirections(const orv::manifold::GaussianManifold& manifold, int channels, bool dome,
    double yawDeg, double pitchDeg, bool liftOntoHorizon)
{
    const auto table = orv::engine::AtmosObjects::groupHubs(manifold, channels, dome);
    std::vector<Vec> sums(static_cast<size_t>(channels));
    for (size_t h = 0; h < manifold.hubCentres.size(); ++h)
    {
        const auto& c = manifold.hubCentres[h];
        const Vec turned = rotate({ c.x, c.y, c.z }, yawDeg, pitchDeg, 0.0);
        auto& sum = sums[static_cast<size_t>(table[h])];
        sum = { sum.x + turned.x, sum.y + turned.y, sum.z + turned.z };
    }
    for (auto& v : sums)
    {
        const double l = length(v);
        v = l > 1e-6 ? Vec { v.x / l, v.y / l, v.z / l } : Vec {};
        if (liftOntoHorizon && v.y < 0.0 && l > 1e-6)
        {
            const double h = std::sqrt(v.x * v.x + v.z * v.z);
            v = h > 1e-4 ? Vec { v.x / h, 0.0, v.z / h } : Vec { 0.0, 0.0, -1.0 };
        }
    }
    return sums;
}

double azimuthOf(const Vec& v)
{
    return std::atan2(-v.x, -v.z) * 180.0 / pi;
}

double elevationOf(const Vec& v)
{
    return std::asin(std::clamp(v.y, -1.0, 1.0)) * 180.0 / pi;
}

// Room coordinates of a panner: x 0 left .. 1 right, y 0 front .. 1 back, z 0 floor .. 1 ceiling.
Vec roomOf(const Vec& v)
{
    const double up = std::max(v.y, 0.0);
    const double k = std::max({ std::abs(v.x), up, std::abs(v.z) });
    return { (v.x / k + 1.0) / 2.0, (v.z / k + 1.0) / 2.0, std::min(up / k, 1.0) };
}

double angleDifference(double a, double b)
{
    return std::abs(std::remainder(a - b, 360.0));
}

int objectNumber(const std::string& address, const std::string& prefix, const std::string& suffix)
{
    if (address.rfind(prefix, 0) != 0 || address.size() <= prefix.size() + suffix.size()
        || address.compare(address.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    return std::stoi(address.substr(prefix.size(), address.size() - prefix.size() - suffix.size()));
}

// A processor in Dolby Atmos mode on 16 outputs ("channels" 16), with the OSC receivers at hand.
class ObjectPositionsOsc : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OrvAudioProcessor>();
        setOutputChannels(16);
        setParameter(*processor, "channels", 16.0f);
        setParameter(*processor, "mode", static_cast<float>(modeDolbyAtmos));
        ASSERT_TRUE(receiver.isListening());
    }

    void setOutputChannels(int count)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::stereo());
        layout.outputBuses.add(juce::AudioChannelSet::discreteChannels(count));
        ASSERT_TRUE(processor->setBusesLayout(layout));
        ASSERT_EQ(processor->getTotalNumOutputChannels(), count);
    }

    void useManifold(uint32_t shape, int hubs)
    {
        orv::manifold::GeneratorConfig config;
        config.shape = shape;
        config.hubs = hubs;
        processor->setManifoldConfig(config);
    }

    std::shared_ptr<const orv::manifold::GaussianManifold> currentManifold()
    {
        const juce::ScopedLock lock(processor->chainLock);
        return processor->manifold;
    }

    // One hub on a sphere sits straight ahead; yaw and pitch then move its object to any
    // azimuth and elevation.
    void pointTheOneObject(float azimuthDeg, float elevationDeg)
    {
        setParameter(*processor, "yaw", azimuthDeg);
        setParameter(*processor, "pitch", elevationDeg);
    }

    AtmosOscSender::Settings sendTo(int port, int format)
    {
        AtmosOscSender::Settings settings;
        settings.enabled = true;
        settings.port = port;
        settings.format = format;
        return settings;
    }

    // One run of the timer routine, as the 33 ms timer makes it.
    void tick() { processor->timerCallback(); }

    std::unique_ptr<OrvAudioProcessor> processor;
    orv::test::LoopbackOscReceiver receiver;
};

struct AdmCase
{
    float yaw, pitch;   // the one hub's rotation
    double az, el;      // what the renderer must be told
};

// ADM-OSC: azimuth -180..180 degrees, 0 ahead, positive to the left; elevation -90..90,
// positive up; distance 0..1. Objects below the horizon are lifted onto it.
const AdmCase admCases[] = {
    { 0.0f, 0.0f, 0.0, 0.0 },       // straight ahead
    { 90.0f, 0.0f, 90.0, 0.0 },     // left
    { -90.0f, 0.0f, -90.0, 0.0 },   // right
    { 180.0f, 0.0f, 180.0, 0.0 },   // behind
    { 30.0f, 20.0f, 30.0, 20.0 },
    { -135.0f, 60.0f, -135.0, 60.0 },
    { 0.0f, 45.0f, 0.0, 45.0 },
    { 60.0f, -30.0f, 60.0, 0.0 },   // below the horizon: lifted, same azimuth
    { 0.0f, -90.0f, 0.0, 0.0 },     // straight down: straight ahead
};

void expectAdmMessage(const ReceivedOscMessage& m, const AdmCase& c, double tolerance)
{
    EXPECT_EQ(m.address, "/adm/obj/1/aed");
    EXPECT_EQ(m.types, "fff");
    ASSERT_EQ(m.floats.size(), 3u);
    EXPECT_LE(angleDifference(m.floats[0], c.az), tolerance) << m.floats[0];
    EXPECT_GE(m.floats[0], -180.0f);
    EXPECT_LE(m.floats[0], 180.0f);
    EXPECT_NEAR(m.floats[1], c.el, tolerance);
    EXPECT_GE(m.floats[1], 0.0f);
    EXPECT_EQ(m.floats[2], 1.0f);
}

} // namespace

TEST_F(ObjectPositionsOsc, AdmOscAzimuthElevationDistanceReachJuceReceiver)
{
    useManifold(0, 1);
    processor->oscSender.setSettings(sendTo(receiver.port(), 0));
    ASSERT_TRUE(processor->oscSender.connected);
    for (const auto& c : admCases)
    {
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch);
        receiver.clear();
        pointTheOneObject(c.yaw, c.pitch);
        tick();
        const auto received = receiver.waitForMessages(1, orv::test::hangGuardMs);
        ASSERT_EQ(received.size(), 1u);
        expectAdmMessage(received[0], c, 1e-3);
    }
    EXPECT_EQ(processor->oscSender.sentCount, static_cast<int>(std::size(admCases)));
}

TEST_F(ObjectPositionsOsc, AdmOscMessagesAreReadByOscdump)
{
    orv::test::OscDumpProcess oscdump;
    ASSERT_TRUE(oscdump.isListening()) << oscdump.problem();
    useManifold(0, 1);
    processor->oscSender.setSettings(sendTo(oscdump.port(), 0));
    ASSERT_TRUE(processor->oscSender.connected);
    size_t expected = 0;
    for (const auto& c : admCases)
    {
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch);
        pointTheOneObject(c.yaw, c.pitch);
        tick();
        const auto received = oscdump.waitForMessages(++expected, orv::test::hangGuardMs);
        ASSERT_EQ(received.size(), expected);
        expectAdmMessage(received.back(), c, 2e-3); // oscdump prints six decimals
    }
}

TEST_F(ObjectPositionsOsc, XyzRoomCoordinatesReachBothReceivers)
{
    struct Case
    {
        float yaw, pitch;
        float x, y, z;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.5f, 0.0f, 0.0f },    // ahead on the horizon: front wall, floor height
        { 0.0f, 90.0f, 0.5f, 0.5f, 1.0f },   // straight up: middle of the ceiling
        { 0.0f, 45.0f, 0.5f, 0.0f, 1.0f },   // 45 degrees up in front: top of the front wall
        { 90.0f, 0.0f, 0.0f, 0.5f, 0.0f },   // left wall
        { -90.0f, 0.0f, 1.0f, 0.5f, 0.0f },  // right wall
        { 180.0f, 0.0f, 0.5f, 1.0f, 0.0f },  // back wall
        { -45.0f, 0.0f, 1.0f, 0.0f, 0.0f },  // front right corner
    };
    orv::test::OscDumpProcess oscdump;
    ASSERT_TRUE(oscdump.isListening()) << oscdump.problem();
    useManifold(0, 1);

    auto checkAll = [&](auto&& receive, int port, double tolerance)
    {
        processor->oscSender.setSettings(sendTo(port, 2));
        ASSERT_TRUE(processor->oscSender.connected);
        size_t expected = 0;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "port " << port << " yaw " << c.yaw << " pitch " << c.pitch);
            pointTheOneObject(c.yaw, c.pitch);
            tick();
            const auto received = receive(++expected);
            ASSERT_EQ(received.size(), expected);
            const auto& m = received.back();
            EXPECT_EQ(m.address, "/orv/obj/1/xyz");
            EXPECT_EQ(m.types, "fff");
            ASSERT_EQ(m.floats.size(), 3u);
            EXPECT_NEAR(m.floats[0], c.x, tolerance);
            EXPECT_NEAR(m.floats[1], c.y, tolerance);
            EXPECT_NEAR(m.floats[2], c.z, tolerance);
        }
    };
    checkAll([&](size_t n) { return receiver.waitForMessages(n, orv::test::hangGuardMs); }, receiver.port(), 1e-5);
    checkAll([&](size_t n) { return oscdump.waitForMessages(n, orv::test::hangGuardMs); }, oscdump.port(), 2e-6);
}

TEST_F(ObjectPositionsOsc, TrackParameterMessagesCarryXyzInOrder)
{
    struct Case
    {
        int firstTrack, fxIndex, xParam, yParam, zParam;
        float yaw, pitch;
    };
    const Case cases[] = {
        { 1, 2, 1, 2, 3, 0.0f, 0.0f },
        { 1, 2, 1, 2, 3, -45.0f, 30.0f },
        { 3, 1, 7, 5, 6, 120.0f, 10.0f },
    };
    orv::test::OscDumpProcess oscdump;
    ASSERT_TRUE(oscdump.isListening()) << oscdump.problem();
    useManifold(0, 1);

    for (const bool outside : { false, true })
    {
        size_t expected = 0;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << (outside ? "oscdump" : "juce") << " track " << c.firstTrack
                                            << " yaw " << c.yaw << " pitch " << c.pitch);
            auto settings = sendTo(outside ? oscdump.port() : receiver.port(), 1);
            settings.firstTrack = c.firstTrack;
            settings.fxIndex = c.fxIndex;
            settings.xParam = c.xParam;
            settings.yParam = c.yParam;
            settings.zParam = c.zParam;
            processor->oscSender.setSettings(settings);
            ASSERT_TRUE(processor->oscSender.connected);
            pointTheOneObject(c.yaw, c.pitch);
            tick();
            expected += 3;
            const auto received = outside ? oscdump.waitForMessages(expected, orv::test::hangGuardMs) : receiver.waitForMessages(expected, orv::test::hangGuardMs);
            ASSERT_EQ(received.size(), expected);

            const Vec room = roomOf(directionOf(c.yaw, c.pitch));
            const std::string prefix = "/track/" + std::to_string(c.firstTrack) + "/fx/" + std::to_string(c.fxIndex) + "/fxparam/";
            const std::pair<int, double> parts[] = { { c.xParam, room.x }, { c.yParam, room.y }, { c.zParam, room.z } };
            for (size_t k = 0; k < 3; ++k)
            {
                const auto& m = received[expected - 3 + k];
                EXPECT_EQ(m.address, prefix + std::to_string(parts[k].first) + "/value");
                EXPECT_EQ(m.types, "f");
                ASSERT_EQ(m.floats.size(), 1u);
                EXPECT_NEAR(m.floats[0], parts[k].second, 1e-5);
            }
        }
    }
    EXPECT_EQ(processor->oscSender.sentCount, 3 * static_cast<int>(std::size(cases)));
}

// Every output channel is one object; with the default 64 hubs on 16 outputs each object
// stands for the hubs grouped over the upper hemisphere, turned by the shown rotation.
TEST_F(ObjectPositionsOsc, EveryFedObjectIsSentOncePerTickAtItsGroupDirection)
{
    setParameter(*processor, "yaw", 37.0f);
    setParameter(*processor, "pitch", -20.0f);
    auto settings = sendTo(receiver.port(), 0);
    settings.firstObject = 3;
    processor->oscSender.setSettings(settings);
    const auto expected = expectedDirections(*currentManifold(), 16, true, 37.0, -20.0, true);
    const auto fed = static_cast<size_t>(std::count_if(expected.begin(), expected.end(), [](const Vec& d) { return length(d) > 0.5; }));
    EXPECT_EQ(fed, 16u); // the grouping leaves no channel of the default manifold empty
    tick();
    const auto received = receiver.waitForMessages(fed, orv::test::hangGuardMs);
    ASSERT_TRUE(receiver.catchUp(orv::test::hangGuardMs)); // nothing more may come
    ASSERT_EQ(receiver.messages().size(), fed);

    std::set<int> seen;
    for (const auto& m : received)
    {
        const int object = objectNumber(m.address, "/adm/obj/", "/aed");
        ASSERT_GE(object, 3) << m.address;
        ASSERT_LE(object, 18) << m.address;
        EXPECT_TRUE(seen.insert(object).second) << "sent twice: " << m.address;
        ASSERT_EQ(m.floats.size(), 3u);
        const Vec& d = expected[static_cast<size_t>(object - 3)];
        EXPECT_LE(angleDifference(m.floats[0], azimuthOf(d)), 1e-3) << m.address;
        EXPECT_NEAR(m.floats[1], elevationOf(d), 1e-3) << m.address;
        EXPECT_GE(m.floats[1], 0.0f);
        EXPECT_EQ(m.floats[2], 1.0f);
    }
    EXPECT_EQ(processor->oscSender.sentCount, static_cast<int>(fed));
}

// Eight hubs on sixteen outputs: channels 8..15 carry no hub, so objects 9..16 have no position
// and are never sent, in any format.
TEST_F(ObjectPositionsOsc, ObjectsWithoutHubsAreNeverSent)
{
    useManifold(0, 8);
    const auto directions = processor->getObjectDirections();
    ASSERT_EQ(directions.size(), 16u);
    for (size_t c = 8; c < 16; ++c)
        EXPECT_EQ(directions[c], (std::array<float, 3> { 0.0f, 0.0f, 0.0f })) << c;

    struct Case
    {
        int format;
        const char* prefix;
        const char* suffix;
        int messagesPerObject;
    };
    for (const auto& c : { Case { 0, "/adm/obj/", "/aed", 1 }, Case { 2, "/orv/obj/", "/xyz", 1 },
             Case { 1, "/track/", "/fx/1/fxparam/", 3 } })
    {
        SCOPED_TRACE(c.format);
        receiver.clear();
        processor->oscSender.setSettings(sendTo(receiver.port(), c.format)); // same socket, new format
        const int countBefore = processor->oscSender.sentCount;
        tick();
        const auto received = receiver.waitForMessages(static_cast<size_t>(8 * c.messagesPerObject), orv::test::hangGuardMs);
        ASSERT_TRUE(receiver.catchUp(orv::test::hangGuardMs));
        ASSERT_EQ(receiver.messages().size(), static_cast<size_t>(8 * c.messagesPerObject));
        std::map<int, int> perObject;
        for (const auto& m : received)
        {
            std::string address = m.address;
            if (c.format == 1)
                address = address.substr(0, address.find("/fx/") + std::string(c.suffix).size());
            ++perObject[objectNumber(address, c.prefix, c.suffix)];
        }
        std::map<int, int> expected;
        for (int object = 1; object <= 8; ++object)
            expected[object] = c.messagesPerObject;
        EXPECT_EQ(perObject, expected);
        EXPECT_EQ(processor->oscSender.sentCount - countBefore, 8 * c.messagesPerObject);
    }
}

// The first object and track numbers can be any int (the OSC panel only asks for at least 1, a
// saved state may hold anything): the numbers counted on from the top of the range keep
// counting up, as a receiver reads them, instead of wrapping to negative ones.
TEST_F(ObjectPositionsOsc, NumbersCountOnPastTheTopOfTheIntRange)
{
    orv::test::OscDumpProcess oscdump;
    ASSERT_TRUE(oscdump.isListening()) << oscdump.problem();
    constexpr long long top = 2147483647;

    struct Case
    {
        int format;
        const char* prefix;
        const char* suffix;
        int messagesPerObject;
    };
    size_t expected = 0;
    for (const auto& c : { Case { 0, "/adm/obj/", "/aed", 1 }, Case { 2, "/orv/obj/", "/xyz", 1 },
             Case { 1, "/track/", "/fx/1/fxparam/1/value", 3 } })
    {
        SCOPED_TRACE(c.format);
        // Through the saved state, as a state file brings them; 8 hubs feed objects 1..8.
        juce::XmlElement root("ORVState");
        root.setAttribute("version", 2);
        auto* manifold = root.createNewChildElement("Manifold");
        manifold->setAttribute("hubs", 8);
        auto* osc = root.createNewChildElement("AtmosOsc");
        osc->setAttribute("enabled", 1);
        osc->setAttribute("port", oscdump.port());
        osc->setAttribute("format", c.format);
        osc->setAttribute("firstObject", "2147483644");
        osc->setAttribute("firstTrack", "2147483644");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(root, block);
        processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        ASSERT_EQ(processor->oscSender.settings.firstObject, 2147483644);
        ASSERT_TRUE(processor->oscSender.connected);

        tick();
        expected += static_cast<size_t>(8 * c.messagesPerObject);
        const auto received = oscdump.waitForMessages(expected, orv::test::hangGuardMs);
        ASSERT_EQ(received.size(), expected);
        std::vector<std::string> addresses;
        for (auto m = received.end() - 8 * c.messagesPerObject; m != received.end(); m += c.messagesPerObject)
            addresses.push_back(m->address);
        std::vector<std::string> wanted;
        for (long long object = top - 3; object <= top + 4; ++object)
            wanted.push_back(c.prefix + std::to_string(object) + c.suffix);
        EXPECT_EQ(addresses, wanted);
    }
}

TEST_F(ObjectPositionsOsc, NothingIsSentOutsideDolbyAtmosOrWithoutAConnection)
{
    struct Case
    {
        const char* what;
        int mode;
        bool enabled;
        const char* host;
        int format;
    };
    const Case cases[] = {
        { "default settings (disabled)", modeDolbyAtmos, false, "127.0.0.1", 0 },
        { "Direct mode", modeDirect, true, "127.0.0.1", 0 },
        { "Speakers mode", modeSpeakers, true, "127.0.0.1", 0 },
        { "Ambisonics mode", modeAmbisonics, true, "127.0.0.1", 0 },
        { "unresolvable host", modeDolbyAtmos, true, "orvanel-no-such-host.invalid", 0 },
        { "unknown format", modeDolbyAtmos, true, "127.0.0.1", 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setParameter(*processor, "mode", static_cast<float>(c.mode));
        auto settings = sendTo(receiver.port(), c.format);
        settings.enabled = c.enabled;
        settings.host = c.host;
        processor->oscSender.setSettings(settings);
        tick();
        tick();
        ASSERT_TRUE(receiver.catchUp(orv::test::hangGuardMs));
        EXPECT_TRUE(receiver.messages().empty());
        EXPECT_EQ(processor->oscSender.sentCount, 0);
    }

    // The same receiver hears the ticks once the conditions hold.
    setParameter(*processor, "mode", static_cast<float>(modeDolbyAtmos));
    processor->oscSender.setSettings(sendTo(receiver.port(), 0));
    tick();
    EXPECT_EQ(receiver.waitForMessages(16, orv::test::hangGuardMs).size(), 16u);
}

TEST_F(ObjectPositionsOsc, DirectionsExistInDirectAndObjectModesOnly)
{
    for (const int mode : { modeSpeakers, modeAmbisonics })
    {
        setParameter(*processor, "mode", static_cast<float>(mode));
        EXPECT_TRUE(processor->getObjectDirections().empty()) << mode;
    }

    // Direct mode groups a sphere's hubs over the whole sphere and leaves lower objects where
    // they are; Dolby Atmos groups over the upper hemisphere and lifts what is still below.
    struct Case
    {
        int mode;
        uint32_t shape;
        bool dome, lift;
    };
    for (const auto& c : { Case { modeDirect, 0, false, false }, Case { modeDirect, 1, true, false },
             Case { modeDolbyAtmos, 0, true, true }, Case { modeDolbyAtmos, 1, true, true } })
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " shape " << c.shape);
        setParameter(*processor, "mode", static_cast<float>(c.mode));
        useManifold(c.shape, 64);
        setParameter(*processor, "pitch", 25.0f);
        const auto directions = processor->getObjectDirections();
        const auto expected = expectedDirections(*currentManifold(), 16, c.dome, 0.0, 25.0, c.lift);
        ASSERT_EQ(directions.size(), expected.size());
        for (size_t i = 0; i < directions.size(); ++i)
        {
            EXPECT_NEAR(directions[i][0], expected[i].x, 1e-5) << i;
            EXPECT_NEAR(directions[i][1], expected[i].y, 1e-5) << i;
            EXPECT_NEAR(directions[i][2], expected[i].z, 1e-5) << i;
            if (c.lift)
            {
                EXPECT_GE(directions[i][1], 0.0f) << i;
            }
        }
        // The pitch tips some groups below the horizon, so the lift has work to do.
        const auto unlifted = expectedDirections(*currentManifold(), 16, c.dome, 0.0, 25.0, false);
        EXPECT_TRUE(std::any_of(unlifted.begin(), unlifted.end(), [](const Vec& d) { return d.y < -0.05; }));
    }
}

TEST_F(ObjectPositionsOsc, ObjectCountIsTheSmallerOfOutputsAndRequest)
{
    setOutputChannels(8);
    EXPECT_EQ(processor->getObjectDirections().size(), 8u);
    setOutputChannels(24);
    EXPECT_EQ(processor->getObjectDirections().size(), 16u);
    setParameter(*processor, "channels", 20.0f);
    EXPECT_EQ(processor->getObjectDirections().size(), 20u);
}

// While audio runs, objects follow the rotation the audio thread last used (spin included);
// once it is older than 299 ms (a processor never prepared knows no device period to wait for
// besides) the parameters are the rotation again.
TEST_F(ObjectPositionsOsc, ShownRotationIsTheAudioThreadsWhileItIsFresh)
{
    orv::test::ManualClock::drive(*processor);
    useManifold(0, 1);
    pointTheOneObject(0.0f, 0.0f);
    processor->currentRotation.yaw = 90.0f;
    processor->currentRotation.pitch = 30.0f;
    processor->currentRotation.roll = 0.0f;

    struct Case
    {
        uint32_t ageMs;
        double az, el;
    };
    for (const auto& c : { Case { 0, 90.0, 30.0 }, Case { 250, 90.0, 30.0 }, Case { 299, 90.0, 30.0 }, Case { 300, 0.0, 0.0 },
             Case { 400, 0.0, 0.0 }, Case { 5000, 0.0, 0.0 } })
    {
        SCOPED_TRACE(c.ageMs);
        processor->rotationStampMs = orv::test::ManualClock::read() - c.ageMs;
        const auto directions = processor->getObjectDirections();
        ASSERT_EQ(directions.size(), 16u);
        const Vec d { directions[0][0], directions[0][1], directions[0][2] };
        EXPECT_LE(angleDifference(azimuthOf(d), c.az), 1e-3);
        EXPECT_NEAR(elevationOf(d), c.el, 1e-3);
    }
}

// The same through the real audio path: a block publishes the spun rotation it rendered with,
// and the objects follow it rather than the unspun parameters until audio has been still for
// longer than a device period and a late wake-up.
TEST(ObjectPositionsWithAudio, ObjectsFollowTheRotationTheAudioLastRendered)
{
    orv::test::HarnessSetup setup;
    setup.outputs = 16;
    setup.beforePrepare = [](OrvAudioProcessor& p)
    {
        orv::test::ManualClock::drive(p); // stands still while the blocks run: no stall ages them
        setParameter(p, "mode", static_cast<float>(modeDolbyAtmos));
        setParameter(p, "channels", 16.0f);
        orv::manifold::GeneratorConfig oneHub;
        oneHub.hubs = 1;
        p.setManifoldConfig(oneHub);
    };
    orv::test::ProcessorHarness harness(setup);
    setParameter(harness.processor(), "yawRate", 120.0f);
    for (int block = 0; block < 24; ++block) // half a second: about 60 degrees of spin
        harness.processSilence(1000);
    setParameter(harness.processor(), "yawRate", 0.0f);

    const float published = harness->currentRotation.yaw.load();
    ASSERT_GT(std::abs(published), 30.0f);
    auto azimuthNow = [&]
    {
        const auto directions = harness->getObjectDirections();
        return directions.empty() ? 1000.0 : azimuthOf({ directions[0][0], directions[0][1], directions[0][2] });
    };
    EXPECT_LE(angleDifference(azimuthNow(), published), 1e-3);

    // Prepared for 512 samples at 48 kHz, delivered in blocks of 1000.
    orv::test::ManualClock::advance(orv::test::oldestRunningBlockAgeMs(48000.0, 512, 1000));
    EXPECT_LE(angleDifference(azimuthNow(), published), 1e-3);
    orv::test::ManualClock::advance(1);
    EXPECT_LE(angleDifference(azimuthNow(), 0.0), 1e-3); // the "yaw" parameter itself
}

// The processor's own timer runs every 33 ms, and each of its ticks sends every fed object once,
// in object order. The one bound on real time here is that ticks come no more often than the
// period allows.
TEST_F(ObjectPositionsOsc, TheTimerSendsEveryObjectOnceEvery33Ms)
{
    EXPECT_EQ(processor->getTimerInterval(), 33);

    constexpr int objects = 4;
    constexpr int ticks = 15;
    useManifold(0, objects);
    processor->oscSender.setSettings(sendTo(receiver.port(), 0));
    ASSERT_TRUE(processor->oscSender.connected);
    ASSERT_EQ(processor->oscSender.sentCount, 0);

    // The timer runs on this thread's message loop: between two dispatches no tick is half done.
    const double start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return processor->oscSender.sentCount >= ticks * objects; }, 60000))
        << "the timer sent " << processor->oscSender.sentCount << " messages"; // a hang guard only
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    const int sent = processor->oscSender.sentCount;
    ASSERT_EQ(sent % objects, 0) << "a tick sent only some of the objects";
    const int ticksSeen = sent / objects;
    // JUCE posts a tick no sooner than a period (counted in whole milliseconds) after the last
    // one and lets at most two wait in the queue; a loaded machine only makes ticks rarer.
    EXPECT_LE(ticksSeen, elapsed / 32.0 + 3.0) << "ticks came faster than every 33 ms";

    const auto received = receiver.waitForMessages(static_cast<size_t>(sent), 60000);
    ASSERT_EQ(received.size(), static_cast<size_t>(sent));
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(received[i].address, "/adm/obj/" + std::to_string(i % objects + 1) + "/aed") << i;
}
