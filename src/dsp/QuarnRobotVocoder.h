#pragma once

// Robotise: every bin keeps its magnitude and loses its phase. Each frame then restarts all
// partials at phase zero, which imposes a pitch at the frame rate (sample rate / 256).
// The frame is not centred first, so its zero-phase resynthesis piles up at the frame's
// edges where the synthesis window is small: the level drops (see the effect's tests).

#include "dsp/QuarnPhaseVocoder.h"

class QuarnRobotVocoder : public QuarnPhaseVocoder
{
protected:
    void modification() override;
};
