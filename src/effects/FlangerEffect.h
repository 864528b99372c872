#pragma once

// Flanger: a short delay swept between 1 and 1 + sweep samples by a sine oscillator, with
// feedback; the wet signal is added to the dry one.

#include "effects/SweptDelayEffect.h"

namespace orv::engine::effects
{

class FlangerEffect : public detail::SweptDelayEffect
{
public:
    FlangerEffect() : SweptDelayEffect(0.25f) { }

    static EffectDescriptor describe();

    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;

private:
    float sweepSamples = 10.0f;
    float depth = 0.7f;
    float feedback = 0.5f;
};

} // namespace orv::engine::effects
