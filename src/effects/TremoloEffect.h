#pragma once

// Tremolo: amplitude modulation by a unipolar low-frequency oscillator, x (1 - depth u).

#include "effects/EffectProcessor.h"
#include "effects/LfoShapes.h"

namespace orv::engine::effects
{

class TremoloEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;

private:
    template <detail::LfoShape S> void processShape(float* samples, int numSamples);

    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    float lfoPhase = 0.0f;    // cycles, 0..1
    float phaseOffset = 0.0f; // "phase", fractional part
    float depth = 0.0f;
    float rate = 5.0f;        // Hz
    int shape = 0;            // index into detail::lfoShapes()
};

} // namespace orv::engine::effects
