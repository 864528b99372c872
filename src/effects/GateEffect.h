#pragma once

// Downward expander / gate: the compressor's twin. Below the threshold the level falls R times
// faster, but the level it aims at never drops below threshold + floor.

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

private:
    void updateCoefficients();

    float sampleRate = 44100.0f;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float attackCoeff = 0.0f; // while the gain reduction grows
    float releaseCoeff = 0.0f; // while it shrinks
    float thresholdDb = 0.0f;
    float ratio = 1.0f;
    float floorDb = -80.0f; // lowest target level, relative to the threshold
    float gainReductionDb = 0.0f; // smoothed, positive = attenuation
};

} // namespace orv::engine::effects
