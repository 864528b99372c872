#include "plugin/OrvAudioProcessor.h"

int OrvAudioProcessor::getRequestedOutputs() const { return 12; }
orv::engine::SpeakerList OrvAudioProcessor::getCurrentSpeakers() const { return {}; }
juce::String OrvAudioProcessor::describeOutput() const { return {}; }
bool OrvAudioProcessor::isBusesLayoutSupported(const BusesLayout&) const { return true; }
