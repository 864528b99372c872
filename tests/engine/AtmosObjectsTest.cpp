#include "engine/AtmosObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using namespace orv::engine;
using orv::manifold::GaussianManifold;
using orv::manifold::GeneratorConfig;
using orv::manifold::ManifoldGenerator;

namespace
{

GaussianManifold manifoldOf(int hubs, bool dome)
{
    GeneratorConfig config;
    config.hubs = hubs;
    config.shape = dome ? 1u : 0u;
    return ManifoldGenerator::generate(config);
}

// The channel directions written out independently, in double precision.
glm::dvec3 channelDirection(int i, int n, bool dome)
{
    const double t = n != 1 ? static_cast<double>(i) / (n - 1) : 0.5;
    const double y = dome ? 1.0 - t : 1.0 - 2.0 * t;
    const double r = std::sqrt(std::max(1.0 - y * y, 0.0));
    const double theta = i * 2.3999631;
    return { std::sin(theta) * r, y, -r * std::cos(theta) };
}

struct GroupingCase
{
    int hubs;
    int channels;
    bool dome;
};

class HubGrouping : public ::testing::TestWithParam<GroupingCase>
{
};

} // namespace

TEST_P(HubGrouping, EveryHubFeedsTheNearestChannelDirection)
{
    const auto [hubs, channels, dome] = GetParam();
    const auto manifold = manifoldOf(hubs, dome);
    const auto grouping = AtmosObjects::groupHubs(manifold, channels, dome);
    ASSERT_EQ(grouping.size(), static_cast<size_t>(hubs));

    std::set<int> used;
    for (int h = 0; h < hubs; ++h)
    {
        SCOPED_TRACE("hub " + std::to_string(h));
        const int c = grouping[static_cast<size_t>(h)];
        ASSERT_GE(c, 0);
        ASSERT_LT(c, channels);
        used.insert(c);
        const glm::dvec3 hub = manifold.hubCentres[static_cast<size_t>(h)];
        const double chosen = glm::dot(hub, channelDirection(c, channels, dome));
        for (int other = 0; other < channels; ++other)
            EXPECT_GE(chosen, glm::dot(hub, channelDirection(other, channels, dome)) - 1e-5) << "channel " << other << " is nearer";
    }
    // Channels laid out like the hubs: every channel gets at least one hub nearby.
    EXPECT_EQ(used.size(), static_cast<size_t>(channels));
}

INSTANTIATE_TEST_SUITE_P(AtmosObjects, HubGrouping,
                         ::testing::Values(GroupingCase { 64, 8, false }, GroupingCase { 64, 16, false },
                                           GroupingCase { 64, 16, true }, GroupingCase { 256, 64, false },
                                           GroupingCase { 64, 1, false }, GroupingCase { 2, 1, true }),
                         [](const auto& info) {
                             return std::to_string(info.param.hubs) + "HubsOn" + std::to_string(info.param.channels)
                                    + (info.param.dome ? "Dome" : "Sphere");
                         });

TEST(AtmosObjects, AsManyChannelsAsHubsOrMoreIsTheIdentity)
{
    const auto manifold = manifoldOf(64, false);
    for (int channels : { 64, 65, 100 })
    {
        const auto grouping = AtmosObjects::groupHubs(manifold, channels, false);
        ASSERT_EQ(grouping.size(), 64u);
        for (int h = 0; h < 64; ++h)
            EXPECT_EQ(grouping[static_cast<size_t>(h)], h);
    }
}

TEST(AtmosObjects, NoChannelsSendsEveryHubToChannelZero)
{
    const auto manifold = manifoldOf(64, false);
    for (int channels : { 0, -3 })
        EXPECT_EQ(AtmosObjects::groupHubs(manifold, channels, false), std::vector<int32_t>(64, 0));
    EXPECT_TRUE(AtmosObjects::groupHubs(GaussianManifold {}, 8, false).empty());
}

TEST(AtmosObjects, ATieGoesToTheLowerChannel)
{
    // Two channels on a sphere sit at the poles; a hub on the equator is as near to both.
    GaussianManifold manifold;
    manifold.hubCentres = { { 1.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, -1.0f }, { 0.0f, 1.0f, 0.0f } };
    const auto grouping = AtmosObjects::groupHubs(manifold, 2, false);
    EXPECT_EQ(grouping, (std::vector<int32_t> { 0, 0, 0 }));
    manifold.hubCentres[2] = { 0.0f, -1.0f, 0.0f };
    EXPECT_EQ(AtmosObjects::groupHubs(manifold, 2, false)[2], 1);
}

TEST(AtmosObjects, DomeFlagLaysTheChannelsOverTheUpperHemisphere)
{
    // Two channels: on a sphere the poles, on a dome the zenith and a point on the horizon
    // (behind and to the right). A hub slightly up and behind joins the zenith on a sphere but
    // the horizon channel on a dome.
    GaussianManifold manifold;
    manifold.hubCentres = { glm::normalize(glm::vec3(0.0f, 0.3f, 0.954f)), { 0.0f, 1.0f, 0.0f }, { 0.0f, 1.0f, 0.0f } };
    EXPECT_EQ(AtmosObjects::groupHubs(manifold, 2, false)[0], 0);
    EXPECT_EQ(AtmosObjects::groupHubs(manifold, 2, true)[0], 1);
}
