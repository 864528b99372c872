#include "ui/OrvAudioProcessorEditor.h"

// Defined with the editor so that the processor's own sources never include the editor's.
juce::AudioProcessorEditor* OrvAudioProcessor::createEditor()
{
    return new OrvAudioProcessorEditor(*this);
}
