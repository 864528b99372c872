#pragma once

// What the tremolo and the ring modulator share: one oscillator with rate, depth, shape and
// phase (parameters 0..3 in that order), its phase advance, and the shape chosen once per
// block with a loop of its own for each shape. They differ only in the law that turns the
// depth and the oscillator's value into the sample's gain, which a Law type supplies:
//
//     struct Law
//     {
//         static constexpr float initialRate;                  // Hz, before the first setParameter
//         template <LfoShape S> static void waves(float* values); // lfoChunk phases -> waveform, in place
//         static float gain(float depth, float wave);
//     };

#include "dsp/SampleGuard.h"
#include "effects/EffectProcessor.h"
#include "effects/LfoShapes.h"

#include <algorithm>
#include <cmath>

namespace orv::engine::effects::detail
{

template <typename Law> class AmplitudeModulator : public EffectProcessor
{
public:
    void prepare(double newSampleRate, int) override
    {
        sampleRate = static_cast<float>(usableSampleRate(newSampleRate));
        inverseSampleRate = 1.0f / sampleRate;
    }

    void reset() override { lfoPhase = 0.0f; }

    void setParameter(int index, float value) override
    {
        if (! std::isfinite(value))
            return;
        switch (index)
        {
            case 0: rate = value; break;
            case 1: depth = value; break;
            case 2: shape = static_cast<int>(lfoShapeFromValue(value)); break;
            case 3: phaseOffset = value - std::floor(value); break;
            default: break;
        }
    }

    void process(float* samples, int numSamples) override
    {
        if (numSamples < 1)
            return;
        sanitizeBlock(samples, numSamples);
        // The shape is read once per block; each shape has its own loop.
        switch (static_cast<LfoShape>(shape))
        {
            case LfoShape::sine: processShape<LfoShape::sine>(samples, numSamples); break;
            case LfoShape::triangle: processShape<LfoShape::triangle>(samples, numSamples); break;
            case LfoShape::square: processShape<LfoShape::square>(samples, numSamples); break;
            case LfoShape::softSquare: processShape<LfoShape::softSquare>(samples, numSamples); break;
        }
        sanitizeBlock(samples, numSamples);
    }

private:
    template <LfoShape S> void processShape(float* samples, int numSamples)
    {
        for (int start = 0; start < numSamples; start += lfoChunk)
        {
            const int count = std::min(lfoChunk, numSamples - start);
            alignas(32) float wave[lfoChunk];
            lfoPhase = wrappedPhases(wave, count, lfoPhase, phaseOffset, rate, inverseSampleRate);
            Law::template waves<S>(wave);
            float* const x = samples + start;
            for (int i = 0; i < count; ++i)
                x[i] = x[i] * Law::gain(depth, wave[i]);
        }
    }

    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    float lfoPhase = 0.0f;    // cycles, 0..1
    float phaseOffset = 0.0f; // "phase", fractional part
    float depth = 0.0f;
    float rate = Law::initialRate; // Hz
    int shape = 0;            // index into lfoShapes()
};

} // namespace orv::engine::effects::detail
