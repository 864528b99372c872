#pragma once

// Grouping of the manifold's hubs onto output channels, for direct and Dolby Atmos object output.

#include "manifold/GaussianManifold.h"

#include <cstdint>
#include <vector>

namespace orv::engine
{

struct AtmosObjects
{
    // One output channel per hub, in hub order. With at least as many channels as hubs every
    // hub has its own channel; otherwise n channel directions are laid out like hubs (on the
    // upper hemisphere when `dome` is set) and each hub feeds the nearest one, a tie going to
    // the lower channel. Fewer than one channel: every hub feeds channel 0.
    static std::vector<int32_t> groupHubs(const orv::manifold::GaussianManifold& manifold, int numChannels, bool dome);
};

} // namespace orv::engine
