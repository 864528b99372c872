#pragma once

// Ambisonics encoder in AmbiX form (ACN channel order, SN3D normalisation), orders 1 to 3,
// with an optional per-order weighting that widens the source.

#include <glm/vec3.hpp>

namespace orv::engine
{

struct AmbisonicEncoder
{
    static constexpr int maxOrder = 3;
    static constexpr int maxChannels = (maxOrder + 1) * (maxOrder + 1);

    static constexpr int channelsForOrder(int order) { return (order + 1) * (order + 1); }

    // Writes the gains of ACN channels 0 .. min((order + 1)^2, maxGains) - 1 for a source in
    // `direction` (x right, y up, z back; expected to be unit length). Order l is weighted by
    // exp(-l(l + 1) spread^2 / 2), so a spread of 0 gives the plain spherical harmonics.
    // `order` is clamped to 1..3. Returns the number of gains written. Allocation-free.
    static int encode(const glm::vec3& direction, int order, float spreadRadians, float* gains, int maxGains);
};

} // namespace orv::engine
