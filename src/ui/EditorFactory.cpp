#include "plugin/OrvAudioProcessor.h"

// JUCE's generic editor stands in until the editor window exists.
juce::AudioProcessorEditor* OrvAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}
