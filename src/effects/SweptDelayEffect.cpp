/*
 * Sizes and clears the delay line shared by the flanger and the vibrato. At 44.1 kHz the line
 * holds ceil(529.2) + 4 = 534 samples.
 */
#include "effects/SweptDelayEffect.h"

#include <cmath>

namespace orv::engine::effects::detail
{

void SweptDelayEffect::prepare(double newSampleRate, int)
{
    sampleRate = usableSampleRate(newSampleRate);
    sampleRateFloat = static_cast<float>(sampleRate);
    length = static_cast<int>(std::ceil(0.012 * sampleRate)) + 4;
    buffer.assign(static_cast<size_t>(length), 0.0f); // a second prepare must not replay old audio
    writeIndex = 0;
    lfoPhase = 0.0f;
}

// Keeps the line's size and clears only its contents, the write position and the oscillator phase.
void SweptDelayEffect::reset()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    lfoPhase = 0.0f;
}

} // namespace orv::engine::effects::detail
