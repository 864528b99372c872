#pragma once

// Flanger: a short delay swept between 1 and 1 + sweep samples by a sine oscillator, with
// feedback; the wet signal is added to the dry one.

#include "effects/EffectProcessor.h"

#include <vector>

namespace orv::engine::effects
{

class FlangerEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;

private:
    std::vector<float> buffer;
    int length = 0; // ceil(0.012 x sample rate) + 4 after prepare
    int writeIndex = 0;
    double sampleRate = 44100.0;
    float lfoPhase = 0.0f;    // cycles, 0..1
    float phaseOffset = 0.0f; // "phase", fractional part
    float rate = 0.25f;       // Hz
    float sweepSamples = 10.0f;
    float depth = 0.7f;
    float feedback = 0.5f;
    float sampleRateFloat = 44100.0f;
};

} // namespace orv::engine::effects
