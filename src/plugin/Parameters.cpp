#include "plugin/OrvAudioProcessor.h"

// Placeholder layout with the 15 ids; replaced by the full parameter definitions.
juce::AudioProcessorValueTreeState::ParameterLayout OrvAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto* id : { "inputGain", "outputGain", "yaw", "pitch", "roll", "yawRate", "pitchRate", "occlusion",
             "spread", "mode", "layout", "ambiOrder", "channels", "reference", "source" })
        layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, 1 }, id,
            juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f));
    return layout;
}
