#pragma once

// Delay: feedback delay with damping and a gliding delay time.
// Stub: passes the signal through unchanged until its processing is written.

#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

class DelayEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;
};

} // namespace orv::engine::effects
