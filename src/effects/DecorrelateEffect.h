#pragma once

// Decorrelator: a seeded allpass cascade that makes splats differ without colouring them.
// Stub: passes the signal through unchanged until its processing is written.

#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

class DecorrelateEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setVoiceSeed(uint32_t seed) override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;
};

} // namespace orv::engine::effects
