#pragma once

// Chorus: three delay voices swept by sine oscillators a third of a cycle apart, their mean
// mixed with the input.

#include "effects/EffectProcessor.h"

#include <vector>

namespace orv::engine::effects
{

class ChorusEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;

private:
    int numVoices = 0; // 3 after prepare
    std::vector<std::vector<float>> buffers; // one ring per voice, ceil(0.055 x rate) + 4 samples
    std::vector<int> writeIndices;
    std::vector<float> lfoPhases; // cycles, 0..1
    double sampleRate = 44100.0;
    float rate = 0.5f;        // Hz
    float phaseOffset = 0.0f; // "phase", fractional part
    float baseDelaySamples = 882.0f;
    float sweepSamples = 220.5f;
    float depth = 0.7f;
    float sampleRateFloat = 44100.0f;
};

} // namespace orv::engine::effects
