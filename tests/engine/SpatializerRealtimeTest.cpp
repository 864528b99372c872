/*
 * Checks that point and spread gain calls on stereo, 7.1.4 and dome layouts cause no violation of
 * the allocation guard; configuration runs before the guard exists, so only the gain calls are
 * watched.
 */
#include "engine/Spatializer.h"
#include "engine/SpeakerLayouts.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace orv::engine;

// The gains are computed for every voice on every block, on the audio thread and the workers.
TEST(SpatializerRealtime, GainsNeitherAllocateNorLock)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    for (const auto preset : { LayoutPreset::stereo, LayoutPreset::surround714, LayoutPreset::dome })
    {
        Spatializer spatializer;
        const auto speakers = SpeakerLayouts::create(preset, 16);
        spatializer.configureSpeakers(speakers, static_cast<int>(speakers.size()));
        std::array<float, Spatializer::maxDirections> gains {};

        orv::test::AllocationGuard guard;
        for (int i = 0; i < 64; ++i)
        {
            // Azimuth sweeps from 0 to 6.3 radians, about one turn, while elevation climbs from
            // -0.6 to 0.66, so directions below and above the horizon are both tried.
            const float az = 0.1f * static_cast<float>(i), el = 0.02f * static_cast<float>(i) - 0.6f;
            const glm::vec3 direction(-std::sin(az) * std::cos(el), std::sin(el), -std::cos(az) * std::cos(el));
            spatializer.computePointGains(direction, gains.data());
            spatializer.computeSpreadGains(direction, 0.5f, gains.data());
        }
        EXPECT_FALSE(guard.violations().any());
    }
}
