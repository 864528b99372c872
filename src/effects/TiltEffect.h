#pragma once

// Tilt EQ: a low shelf cut and a high shelf boost of half the tilt each (or the reverse)
// around one pivot, so the pair stays at 0 dB at the pivot. New settings glide in over 4 ms
// from the start of the next block.

#include "effects/Biquad.h"
#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

class TiltEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;

private:
    detail::Biquad lowShelf;
    detail::Biquad highShelf;
    double sampleRate = 44100.0;
    float tiltDb = 0.0f;
    float pivot = 1000.0f; // Hz
    bool coefficientsDirty = true;
};

} // namespace orv::engine::effects
