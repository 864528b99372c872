#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <optional>

namespace orv::app
{

// Keeps an audio device's active output channels equal to the number the processor asks for:
// at least 1, at most the device's outputs, always the device's first channels.
//
// A device that will not open the wanted count (it insists on a fixed set of channels) is
// asked once: re-applying the same set-up would restart it, and silence it for a moment, at
// every tick for ever. It is asked again when the wanted count or the device changes.
class OutputChannelFollower
{
public:
    // One step of the follow-up; true when a new set-up was applied (which restarts the device).
    bool follow(juce::AudioDeviceManager& deviceManager, int requestedOutputs);

private:
    struct Attempt
    {
        juce::String deviceType;
        juce::String deviceName;
        int wanted = 0;

        bool operator==(const Attempt& other) const
        {
            return wanted == other.wanted && deviceType == other.deviceType && deviceName == other.deviceName;
        }
    };

    // The last set-up applied, kept until the device shows the count it asked for.
    std::optional<Attempt> lastApplied;
};

} // namespace orv::app
