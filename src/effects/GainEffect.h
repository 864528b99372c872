#pragma once

// Gain: a level control with a click-free ramp over each block.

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
};

} // namespace orv::engine::effects
