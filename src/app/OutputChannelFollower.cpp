/*
 * Brings the current device's active outputs to the requested count, kept between 1 and the
 * device's outputs. The last attempt is remembered, so a request the device refused is not applied
 * again unchanged.
 */
#include "app/OutputChannelFollower.h"

namespace orv::app
{

bool OutputChannelFollower::follow(juce::AudioDeviceManager& deviceManager, int requestedOutputs)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return false;

    const int deviceOutputs = juce::jmax(1, device->getOutputChannelNames().size());
    // Example: asking for 6 on a 2-output device gives 2; asking for 0 gives 1.
    const int wanted = requestedOutputs < 1 ? 1 : juce::jmin(deviceOutputs, requestedOutputs);
    if (device->getActiveOutputChannels().countNumberOfSetBits() == wanted)
    {
        lastApplied.reset();
        return false;
    }

    const Attempt attempt { deviceManager.getCurrentAudioDeviceType(), device->getName(), wanted };
    if (lastApplied == attempt)
        return false; // asked once already and the device kept another count

    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputChannels.clear();
    setup.outputChannels.setRange(0, wanted, true);
    setup.useDefaultOutputChannels = false;
    deviceManager.setAudioDeviceSetup(setup, true);
    lastApplied = attempt;
    return true;
}

} // namespace orv::app
