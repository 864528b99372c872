#pragma once

// Gain: a level control with a click-free linear ramp over the block in which a change arrives.
// Meant to be bound to a splat attribute so that loudness varies over the manifold.

#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

class GainEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;

    // The lowest tenth of a decibel of the control is silence.
    static constexpr float silenceAtOrBelowDb = -59.9f;

private:
    float currentGain = 1.0f; // linear gain reached at the end of the last block
    float targetGain = 1.0f; // linear gain set by the parameter
};

} // namespace orv::engine::effects
