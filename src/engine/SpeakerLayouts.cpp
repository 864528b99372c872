/*
 * Turns a layout choice, a host channel set or a bare channel count into a speaker list whose
 * order is the output channel order. Named presets are built as JUCE channel sets and pass through
 * fromChannelSet. That function looks up each channel type's fixed position in placementOf and
 * rejects the whole set if any type lacks one. Rings and domes come from the count alone: rings
 * spread speakers evenly around the horizon, and domes place them on a spiral that runs from the
 * zenith down to the horizon.
 */
#include "engine/SpeakerLayouts.h"

#include "manifold/GaussianManifold.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orv::engine
{
namespace
{

// One channel type's fixed position, in the Speaker conventions: azimuth positive to the left and
// elevation positive up.
struct Placement
{
    float azimuthDeg;
    float elevationDeg;
    bool lfe;
};

// Where each named channel type sits. Surrounds sit at +-110 (ITU 5.1); the quadraphonic set
// is the one exception and puts them at +-135.
std::optional<Placement> placementOf(juce::AudioChannelSet::ChannelType type, bool quadraphonic)
{
    using CS = juce::AudioChannelSet;
    switch (type)
    {
        case CS::left:              return Placement { 30.0f, 0.0f, false };
        case CS::right:             return Placement { -30.0f, 0.0f, false };
        case CS::centre:            return Placement { 0.0f, 0.0f, false };
        // The LFE channels get a position but carry the lfe flag, so they keep their channel
        // without taking part in panning.
        case CS::LFE:               return Placement { 0.0f, 0.0f, true };
        case CS::leftSurround:      return Placement { quadraphonic ? 135.0f : 110.0f, 0.0f, false };
        case CS::rightSurround:     return Placement { quadraphonic ? -135.0f : -110.0f, 0.0f, false };
        case CS::leftCentre:        return Placement { 15.0f, 0.0f, false };
        case CS::rightCentre:       return Placement { -15.0f, 0.0f, false };
        case CS::centreSurround:    return Placement { 180.0f, 0.0f, false };
        case CS::leftSurroundSide:  return Placement { 90.0f, 0.0f, false };
        case CS::rightSurroundSide: return Placement { -90.0f, 0.0f, false };
        case CS::topMiddle:         return Placement { 0.0f, 90.0f, false };
        case CS::topFrontLeft:      return Placement { 45.0f, 45.0f, false };
        case CS::topFrontCentre:    return Placement { 0.0f, 45.0f, false };
        case CS::topFrontRight:     return Placement { -45.0f, 45.0f, false };
        case CS::topRearLeft:       return Placement { 135.0f, 45.0f, false };
        case CS::topRearCentre:     return Placement { 180.0f, 45.0f, false };
        case CS::topRearRight:      return Placement { -135.0f, 45.0f, false };
        case CS::LFE2:              return Placement { 0.0f, 0.0f, true };
        case CS::leftSurroundRear:  return Placement { 150.0f, 0.0f, false };
        case CS::rightSurroundRear: return Placement { -150.0f, 0.0f, false };
        case CS::wideLeft:          return Placement { 60.0f, 0.0f, false };
        case CS::wideRight:         return Placement { -60.0f, 0.0f, false };
        case CS::topSideLeft:       return Placement { 90.0f, 45.0f, false };
        case CS::topSideRight:      return Placement { -90.0f, 45.0f, false };
        case CS::bottomFrontLeft:   return Placement { 45.0f, -30.0f, false };
        case CS::bottomFrontCentre: return Placement { 0.0f, -30.0f, false };
        case CS::bottomFrontRight:  return Placement { -45.0f, -30.0f, false };
        case CS::proximityLeft:     return Placement { 30.0f, 0.0f, false };
        case CS::proximityRight:    return Placement { -30.0f, 0.0f, false };
        case CS::bottomSideLeft:    return Placement { 90.0f, -30.0f, false };
        case CS::bottomSideRight:   return Placement { -90.0f, -30.0f, false };
        case CS::bottomRearLeft:    return Placement { 135.0f, -30.0f, false };
        case CS::bottomRearCentre:  return Placement { 180.0f, -30.0f, false };
        case CS::bottomRearRight:   return Placement { -135.0f, -30.0f, false };
        default:                    return std::nullopt; // undefined, ambisonic and discrete types
    }
}

SpeakerList ringOf(int channels)
{
    // A count below one still yields one speaker, so a count of 0 gives a single speaker "1"
    // straight ahead.
    const int n = std::max(channels, 1);
    SpeakerList speakers;
    speakers.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        // Azimuth falls by 360/n per speaker, so channel 1 sits in front and the ring turns toward
        // the right.
        float azimuth = (static_cast<float>(i) * -360.0f) / static_cast<float>(n);
        // This wraps the azimuth into (-180, 180]. With n = 4 the raw values 0, -90, -180 and -270
        // become 0, -90, 180 and 90.
        if (azimuth <= -180.0f)
            azimuth += 360.0f;
        // The names are 1-based indices, and generated speakers are never LFE.
        speakers.push_back({ juce::String(i + 1), azimuth, 0.0f, false });
    }
    return speakers;
}

// The same points as the hubs of a dome manifold: the first at the zenith, the last on the horizon.
SpeakerList domeOf(int channels)
{
    const int n = std::max(channels, 1);
    SpeakerList speakers;
    speakers.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        // Height falls linearly from 1 at the first speaker to 0 at the last. A single speaker
        // takes y = 0.5, which puts it at an elevation of asin(0.5) = 30 degrees.
        const float y = n > 1 ? 1.0f - static_cast<float>(i) / static_cast<float>(n - 1) : 0.5f;
        // The max guards the square root against a slightly negative argument from rounding when y
        // is at 1.
        const float r = std::sqrt(std::max(1.0f - y * y, 0.0f));
        const float theta = static_cast<float>(i) * 2.3999631f;
        // The sine is negated so that the azimuth equals minus theta, wrapped, and the spiral
        // turns right like the ring. The zenith speaker has r = 0, so its azimuth comes out as
        // zero.
        const float azimuth = std::atan2(-(r * std::sin(theta)), std::cos(theta) * r) / manifold::radiansPerDegree;
        const float elevation = std::asin(std::clamp(y, -1.0f, 1.0f)) / manifold::radiansPerDegree;
        speakers.push_back({ juce::String(i + 1), azimuth, elevation, false });
    }
    return speakers;
}

} // namespace

SpeakerList SpeakerLayouts::create(LayoutPreset preset, int channels)
{
    using CS = juce::AudioChannelSet;
    switch (preset)
    {
        case LayoutPreset::mono:        return fromChannelSet(CS::mono());
        case LayoutPreset::stereo:      return fromChannelSet(CS::stereo());
        case LayoutPreset::quad:        return fromChannelSet(CS::quadraphonic());
        case LayoutPreset::surround51:  return fromChannelSet(CS::create5point1());
        case LayoutPreset::surround71:  return fromChannelSet(CS::create7point1());
        case LayoutPreset::surround714: return fromChannelSet(CS::create7point1point4());
        case LayoutPreset::surround916: return fromChannelSet(CS::create9point1point6());
        case LayoutPreset::atmosBed712: return fromChannelSet(CS::create7point1point2());
        case LayoutPreset::dome:        return domeOf(channels);
        // Ring, Auto and any value outside the enum all build a ring of `channels` speakers.
        case LayoutPreset::ring:
        case LayoutPreset::autoFromBus:
        default:                        return ringOf(channels);
    }
}

SpeakerList SpeakerLayouts::fromChannelSet(const juce::AudioChannelSet& channelSet)
{
    // Discrete and ambisonic sets describe no speaker positions, so they give an empty list.
    if (channelSet.isDiscreteLayout() || channelSet.getAmbisonicOrder() >= 0)
        return {};

    // Only an exact match with the quadraphonic set moves the surrounds to +-135. Any other set
    // that holds surround channels places them at +-110.
    const bool quadraphonic = channelSet == juce::AudioChannelSet::quadraphonic();

    SpeakerList speakers;
    for (const auto type : channelSet.getChannelTypes())
    {
        const auto placement = placementOf(type, quadraphonic);
        if (! placement.has_value())
            return {}; // no partial layouts: a channel without a place would shift every later one
        // Named layouts take JUCE's abbreviated channel type name as the speaker name.
        speakers.push_back({ juce::AudioChannelSet::getAbbreviatedChannelTypeName(type),
                             placement->azimuthDeg, placement->elevationDeg, placement->lfe });
    }
    return speakers;
}

} // namespace orv::engine
