#include "plugin/OrvAudioProcessor.h"

void OrvAudioProcessor::prepareToPlay(double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlock = juce::jmax(samplesPerBlock, 16);
    prepared = true;
}

void OrvAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}
