#pragma once

// Delay: a feedback echo of up to one second. A change of time glides (50 ms time constant)
// instead of clicking, and a one-pole low-pass in the feedback path darkens every repeat.

#include "effects/EffectProcessor.h"

#include <vector>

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

private:
    void updateDampCoefficient();
    float maxDelaySamples() const;

    std::vector<float> buffer; // ceil(sample rate) + 4 samples after prepare
    int writeIndex = 0;
    float sampleRate = 44100.0f;
    float targetDelay = 11025.0f;  // samples, set by "time"
    float currentDelay = 11025.0f; // samples, gliding towards the target
    float glideRemaining = 0.0f;   // target - current, the glide's own state (see process)
    float glideCoeff = 0.001f;
    float feedback = 0.35f;
    float mix = 0.35f;
    float tone = 8000.0f; // Hz
    float dampCoeff = 1.0f;
    float dampState = 0.0f;
};

} // namespace orv::engine::effects
