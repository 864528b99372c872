#pragma once

// Loudspeaker layouts: named presets, host bus layouts, and generated rings and domes.
// A speaker's position in its list is its output channel.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace orv::engine
{

struct Speaker
{
    juce::String name;        // "L", "Tfl", ... for named layouts; "1", "2", ... for rings and domes
    float azimuthDeg = 0.0f;  // 0 in front, positive to the left, 180 behind
    float elevationDeg = 0.0f; // 0 on the horizon, positive up
    bool lfe = false;          // keeps its channel but is never panned to
};

using SpeakerList = std::vector<Speaker>;

// Values equal the choice index of the "layout" parameter.
enum class LayoutPreset : int
{
    autoFromBus = 0,
    mono = 1,
    stereo = 2,
    quad = 3,
    surround51 = 4,
    surround71 = 5,
    surround714 = 6,
    surround916 = 7,
    ring = 8,
    dome = 9,
    atmosBed712 = 10,
};

struct SpeakerLayouts
{
    // The channel count is used only by the ring and the dome (Auto and unknown values give a ring).
    static SpeakerList create(LayoutPreset preset, int channels);

    // The speakers of a host bus layout, in the host's channel order; empty when the layout
    // has no usable geometry (discrete, ambisonic, or any channel type without a known place).
    static SpeakerList fromChannelSet(const juce::AudioChannelSet& channelSet);
};

} // namespace orv::engine
