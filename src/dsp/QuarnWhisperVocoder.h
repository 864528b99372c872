#pragma once

// Whisperise: every bin keeps its magnitude and takes a random phase, which removes pitch.
// The phases come from the instance's own generator, so a voice's sequence follows from its
// seed.

#include "dsp/QuarnPhaseVocoder.h"

class QuarnWhisperVocoder : public QuarnPhaseVocoder
{
public:
    // Default-constructed: seeded from the system until a voice seed arrives.
    juce::Random random;

protected:
    void modification() override;

private:
    // One frame's random phases, drawn before the vectorised synthesis (N/2 + 1 entries).
    std::array<float, numBins> drawnPhase {};
    std::array<float, numBins> magnitude {};
};
