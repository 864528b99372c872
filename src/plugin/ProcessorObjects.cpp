#include "plugin/OrvAudioProcessor.h"

std::vector<std::array<float, 3>> OrvAudioProcessor::getObjectDirections() const { return {}; }
void OrvAudioProcessor::sendObjectPositions() {}
