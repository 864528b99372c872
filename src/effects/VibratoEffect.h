#pragma once

// Vibrato: pitch modulation through a delay swept between 0 and the depth by a sine
// oscillator, heard alone (no dry signal, no feedback).

#include "effects/SweptDelayEffect.h"

namespace orv::engine::effects
{

class VibratoEffect : public detail::SweptDelayEffect
{
public:
    VibratoEffect() : SweptDelayEffect(5.0f) { }

    static EffectDescriptor describe();

    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;

private:
    float depthSamples = 10.0f;
};

} // namespace orv::engine::effects
