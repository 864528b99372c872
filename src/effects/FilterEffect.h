#pragma once

// Resonant second-order filter of five types (RBJ cookbook responses). New coefficients glide
// in over 4 ms from the start of the next block, so a parameter that jumps (one bound to
// azimuth wraps behind the listener) neither clicks nor rings.

#include "effects/Biquad.h"
#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

class FilterEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;

private:
    detail::Biquad biquad;
    double sampleRate = 44100.0;
    int type = 2; // "Low Pass", "High Pass", "Band Pass", "Notch", "Peak"
    float cutoff = 1200.0f; // Hz
    float resonance = 2.0f; // Q
    float gainDb = 9.0f;
    bool coefficientsDirty = true;
};

} // namespace orv::engine::effects
