#pragma once

// Compressor: feed-forward, hard knee, gain computer and smoothing in decibels.

#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

class CompressorEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;
};

} // namespace orv::engine::effects
