#pragma once

// Ring modulator: the signal times a bipolar carrier mixed with a constant,
// x ((1 - depth) + depth c); at depth 1 a true ring modulation.

#include "effects/EffectProcessor.h"
#include "effects/LfoShapes.h"

namespace orv::engine::effects
{

class RingModEffect : public EffectProcessor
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
    float rate = 10.0f;       // Hz, the carrier
    int shape = 0;            // index into detail::lfoShapes()
};

} // namespace orv::engine::effects
