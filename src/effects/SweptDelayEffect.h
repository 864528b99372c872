#pragma once

// What the flanger and the vibrato share: one delay line of ceil(0.012 x sample rate) + 4
// samples, a sine oscillator with rate and phase, and the chunked loop that works out every
// sample's delay first and then runs the line. They differ in the delay range and in how a
// sample is written to and read from the line, which a Tap supplies:
//
//     struct Tap
//     {
//         float delayOf(float sine) const; // delay in samples for the oscillator's value, -1..1
//         // Writes ring[w] and returns the output sample for the input x.
//         float step(float* ring, int length, int w, float delay, float x) const;
//     };

#include "dsp/SampleGuard.h"
#include "effects/EffectProcessor.h"
#include "effects/LfoShapes.h"
#include "effects/SweptDelay.h"

#include <algorithm>
#include <vector>

namespace orv::engine::effects::detail
{

class SweptDelayEffect : public EffectProcessor
{
public:
    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;

protected:
    explicit SweptDelayEffect(float initialRate) : rate(initialRate) { }

    // The input is sanitized and run through the line in place. False, with the samples left
    // as they were, when there is nothing to do: no samples, or no line before prepare.
    template <typename Tap> bool sweep(float* samples, int numSamples, const Tap tap)
    {
        if (length < 5 || numSamples < 1)
            return false;

        sanitizeBlock(samples, numSamples);

        float* const ring = buffer.data();
        const float increment = rate / static_cast<float>(sampleRate);
        int w = writeIndex;

        for (int start = 0; start < numSamples; start += lfoChunk)
        {
            const int count = std::min(lfoChunk, numSamples - start);
            // The delay of every sample of the chunk first.
            alignas(32) float delays[lfoChunk];
            lfoPhase = sweepPhases(delays, count, lfoPhase, phaseOffset, increment);
            sinesOfCycles(delays);
            for (int i = 0; i < lfoChunk; ++i)
                delays[i] = tap.delayOf(delays[i]);

            float* const block = samples + start;
            for (int i = 0; i < count; ++i)
            {
                block[i] = tap.step(ring, length, w, delays[i], block[i]);
                w = w + 1 == length ? 0 : w + 1;
            }
        }

        writeIndex = w;
        return true;
    }

    // A time parameter in samples at the prepared rate.
    float samplesOfMs(float ms) const { return ms * 0.001f * sampleRateFloat; }

    std::vector<float> buffer;
    int length = 0; // ceil(0.012 x sample rate) + 4 after prepare
    int writeIndex = 0;
    double sampleRate = 44100.0;
    float lfoPhase = 0.0f;    // cycles, 0..1
    float phaseOffset = 0.0f; // "phase", fractional part
    float rate;               // Hz
    float sampleRateFloat = 44100.0f;
};

} // namespace orv::engine::effects::detail
