#pragma once

// Wah-wah: a resonant peaking filter (Q 4, +8 dB) whose centre moves logarithmically between
// 400 and 1200 Hz with a pedal position or a sine LFO, refreshed every 16 samples.

#include "effects/Biquad.h"
#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

class WahEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;

private:
    void updateCoefficients(float position);

    // Fixed by construction, so their logarithms and the peak's amplitude are worked out once
    // rather than at every refresh.
    struct Sweep
    {
        float logMin, logRange, peakAmplitude;
    };
    Sweep sweep() const;

    int mode = 0; // 0 pedal, 1 LFO: the value process reads
    detail::Biquad biquad;
    double sampleRate = 44100.0;
    float minFrequency = 400.0f;
    float maxFrequency = 1200.0f;
    float q = 4.0f;
    float peakGainDb = 8.0f;
    float depth = 1.0f;
    float position = 0.0f;
    float rate = 1.0f;        // Hz
    float lfoPhase = 0.0f;    // cycles, 0..1
    float phaseOffset = 0.0f; // "phase", fractional part
    int updateCountdown = 0;
    bool lfoMode = true;
    Sweep fixed = sweep();
};

} // namespace orv::engine::effects
