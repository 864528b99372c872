#pragma once

// Vibrato: pitch modulation through a delay swept between 0 and the depth by a sine
// oscillator, heard alone (no dry signal, no feedback).

#include "effects/EffectProcessor.h"

#include <vector>

namespace orv::engine::effects
{

class VibratoEffect : public EffectProcessor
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
    float rate = 5.0f;        // Hz
    float depthSamples = 10.0f;
    float sampleRateFloat = 44100.0f;
};

} // namespace orv::engine::effects
