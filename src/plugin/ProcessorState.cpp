#include "plugin/OrvAudioProcessor.h"

void OrvAudioProcessor::getStateInformation(juce::MemoryBlock&) {}
void OrvAudioProcessor::setStateInformation(const void*, int) {}
