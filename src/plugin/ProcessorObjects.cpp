#include "plugin/OrvAudioProcessor.h"

#include "engine/AtmosObjects.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int maxObjects = 64;

// Room coordinates of a direction for the object panners: the direction pushed out onto the
// walls of a cube, x 0 left to 1 right, y 0 front to 1 back, z 0 floor to 1 ceiling.
struct RoomPosition
{
    float x, y, z;
};

RoomPosition roomPosition(const std::array<float, 3>& direction)
{
    float x = direction[0];
    float up = std::max(direction[1], 0.0f);
    float z = direction[2];
    const float k = std::max({ std::abs(x), up, std::abs(z) });
    if (k > 1.0e-6f)
    {
        x /= k;
        up /= k;
        z /= k;
    }
    return { (x + 1.0f) * 0.5f, (z + 1.0f) * 0.5f, std::min(up, 1.0f) };
}

} // namespace

std::vector<std::array<float, 3>> OrvAudioProcessor::getObjectDirections() const
{
    const auto mode = outputMode();
    if (mode != OutputMode::direct && mode != OutputMode::dolbyAtmos)
        return {};

    // Grouped as the render graph groups them: Dolby Atmos objects over the upper hemisphere,
    // direct channels like the manifold's own hubs.
    std::shared_ptr<const orv::manifold::GaussianManifold> hubs;
    bool dome = mode == OutputMode::dolbyAtmos;
    {
        const juce::ScopedLock lock(chainLock);
        hubs = manifold;
        if (mode == OutputMode::direct)
            dome = manifoldConfig.shape == orv::manifold::GeneratorConfig::dome;
    }

    const int n = juce::jlimit(0, maxObjects, std::min(getTotalNumOutputChannels(), getRequestedOutputs()));
    std::vector<std::array<float, 3>> directions(static_cast<size_t>(n), std::array<float, 3> { 0.0f, 0.0f, 0.0f });
    if (n < 1 || hubs == nullptr)
        return directions;

    const auto table = orv::engine::AtmosObjects::groupHubs(*hubs, n, dome);

    const glm::mat3 rotation = getShownRotationMatrix();

    std::vector<glm::vec3> sums(static_cast<size_t>(n), glm::vec3(0.0f));
    const size_t hubCount = std::min(hubs->hubCentres.size(), table.size());
    for (size_t h = 0; h < hubCount; ++h)
    {
        const int channel = table[h];
        if (channel >= 0 && channel < n)
            sums[static_cast<size_t>(channel)] += rotation * hubs->hubCentres[h];
    }

    for (size_t c = 0; c < sums.size(); ++c)
    {
        glm::vec3 d = sums[c];
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = length > 1.0e-6f ? d / length : glm::vec3(0.0f);

        // Object panners place nothing below the listener: such an object goes to the
        // horizon in its own direction, or straight ahead when it points straight down.
        if (mode == OutputMode::dolbyAtmos && d.y < 0.0f && std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > 0.5f)
        {
            const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
            d = horizontal > 0.0001f ? glm::vec3(d.x / horizontal, 0.0f, d.z / horizontal) : glm::vec3(0.0f, 0.0f, -1.0f);
        }
        directions[c] = { d.x, d.y, d.z };
    }
    return directions;
}

void OrvAudioProcessor::sendObjectPositions()
{
    if (outputMode() != OutputMode::dolbyAtmos || ! oscSender.settings.enabled
        || ! oscSender.connected)
        return;

    const auto directions = getObjectDirections();
    const auto& settings = oscSender.settings;
    int sent = 0;
    const auto send = [this, &sent](const juce::String& address, auto... values)
    {
        if (oscSender.sender.send(juce::OSCMessage(juce::OSCAddressPattern(address), values...)))
            ++sent;
    };

    for (size_t i = 0; i < directions.size(); ++i)
    {
        const auto& d = directions[i];
        // A channel that no hub feeds has no position; its number stays reserved for it.
        if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) < 0.5f)
            continue;
        // Object and track numbers count on from any int the user or a state sets, so they are
        // added in 64 bits: the number after 2147483647 is 2147483648, not a negative one.
        const auto numberFrom = [i](int first) { return juce::String(static_cast<juce::int64>(first) + static_cast<juce::int64>(i)); };

        if (settings.format == 0)
        {
            const float azimuth = std::atan2(-d[0], -d[2]) / orv::manifold::radiansPerDegree;
            const float elevation = std::asin(juce::jlimit(-1.0f, 1.0f, d[1])) / orv::manifold::radiansPerDegree;
            send("/adm/obj/" + numberFrom(settings.firstObject) + "/aed", azimuth, elevation, 1.0f);
        }
        else if (settings.format == 1)
        {
            const auto room = roomPosition(d);
            const auto prefix = "/track/" + numberFrom(settings.firstTrack) + "/fx/"
                                + juce::String(settings.fxIndex) + "/fxparam/";
            send(prefix + juce::String(settings.xParam) + "/value", room.x);
            send(prefix + juce::String(settings.yParam) + "/value", room.y);
            send(prefix + juce::String(settings.zParam) + "/value", room.z);
        }
        else if (settings.format == 2)
        {
            const auto room = roomPosition(d);
            send("/orv/obj/" + numberFrom(settings.firstObject) + "/xyz", room.x, room.y, room.z);
        }
    }
    // Wraps instead of overflowing after days of sending at 30 ticks a second.
    oscSender.sentCount = static_cast<int32_t>(static_cast<uint32_t>(oscSender.sentCount) + static_cast<uint32_t>(sent));
}
