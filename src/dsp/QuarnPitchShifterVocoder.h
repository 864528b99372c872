#pragma once

// Phase-vocoder pitch shifter: each bin's true frequency is estimated from its phase advance
// over one hop, the bins are moved to k * ratio carrying their frequencies times the ratio,
// and each target bin's phase is accumulated from its new frequency.

#include "dsp/QuarnPhaseVocoder.h"

class QuarnPitchShifterVocoder : public QuarnPhaseVocoder
{
public:
    // Frequency ratio, 2^(semitones / 12); not limited (targets beyond bin N/2 are dropped).
    float pitchRatio = 1.0f;

protected:
    void modification() override;
};
