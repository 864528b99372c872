#pragma once

// Spectral shimmer: stochastic spectral freeze, magnitude shift and random bin removal.
// Stub: passes the signal through unchanged until its processing is written.

#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

class ShimmerEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setVoiceSeed(uint32_t seed) override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;
    int getLatencySamples() const override;
};

} // namespace orv::engine::effects
