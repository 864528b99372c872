#pragma once

// Downward expander / gate: the compressor's twin, aiming no lower than threshold plus floor.

#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

class GateEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;
};

} // namespace orv::engine::effects
