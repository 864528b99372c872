#pragma once

// Distortion: five waveshapers with drive, output level and dry/wet mix.

#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

class DistortionEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;
};

} // namespace orv::engine::effects
