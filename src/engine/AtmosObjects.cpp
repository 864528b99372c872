/*
 * Maps every hub to an output channel. It compares each hub centre with channel directions built
 * by the same layout that places hubs. With enough channels the mapping is the identity. Otherwise
 * each hub takes the channel with the largest dot product, which is the smallest angle for unit
 * vectors.
 */
#include "engine/AtmosObjects.h"

namespace orv::engine
{

std::vector<int32_t> AtmosObjects::groupHubs(const orv::manifold::GaussianManifold& manifold, int numChannels, bool dome)
{
    const auto& hubs = manifold.hubCentres;
    const int hubCount = static_cast<int>(hubs.size());
    // Zero-filled, so the early return below sends every hub to channel 0.
    std::vector<int32_t> channels(hubs.size(), 0);
    if (numChannels < 1)
        return channels;

    if (numChannels >= hubCount)
    {
        for (int h = 0; h < hubCount; ++h)
            channels[static_cast<size_t>(h)] = h;
        return channels;
    }

    std::vector<glm::vec3> directions;
    directions.reserve(static_cast<size_t>(numChannels));
    for (int i = 0; i < numChannels; ++i)
        directions.push_back(orv::manifold::ManifoldGenerator::hubCentre(i, numChannels, dome));

    for (int h = 0; h < hubCount; ++h)
    {
        const glm::vec3 hub = hubs[static_cast<size_t>(h)];
        // Below any dot product of unit vectors, so channel 0 is replaced by the first real
        // comparison.
        float best = -2.0f;
        int bestChannel = 0;
        for (int c = 0; c < numChannels; ++c)
        {
            const glm::vec3 d = directions[static_cast<size_t>(c)];
            const float dot = (hub.x * d.x + hub.y * d.y) + hub.z * d.z;
            if (dot > best) // strictly larger: a tie stays with the lower channel
            {
                best = dot;
                bestChannel = c;
            }
        }
        channels[static_cast<size_t>(h)] = bestChannel;
    }
    return channels;
}

} // namespace orv::engine
