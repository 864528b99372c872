#include "plugin/OrvAudioProcessor.h"

void OrvAudioProcessor::rebuildGraph(bool) {}

void OrvAudioProcessor::timerCallback()
{
    sendObjectPositions();
}

void OrvAudioProcessor::processorLayoutsChanged()
{
    requestGraphRebuild(false);
}

void OrvAudioProcessor::setManifoldConfig(const orv::manifold::GeneratorConfig&) {}

std::vector<std::shared_ptr<orv::engine::EffectSlot>> OrvAudioProcessor::getSlots() const
{
    const juce::ScopedLock lock(chainLock);
    return chain.slots;
}
