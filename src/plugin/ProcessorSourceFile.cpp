#include "plugin/OrvAudioProcessor.h"

bool OrvAudioProcessor::loadAudioFile(const juce::File&)
{
    return false;
}
