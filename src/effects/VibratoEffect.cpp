#include "effects/VibratoEffect.h"

#include "effects/LfoShapes.h"
#include "effects/SampleGuard.h"
#include "effects/SweptDelay.h"

#include <algorithm>
#include <cmath>

namespace orv::engine::effects
{

EffectDescriptor VibratoEffect::describe()
{
    return { "vibrato", "Vibrato", "Modulation", "Pitch modulation through a swept delay line.",
        {
            { "rate", "Rate", 0.1f, 15.0f, 5.0f, 0.5f, "Hz", {}, {} },
            { "depth", "Depth", 0.05f, 10.0f, 1.5f, 0.5f, "ms", {}, {} },
            { "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {},
                { params::SplatAttribute::azimuth, false, 0.0f, 1.0f } },
        } };
}

void VibratoEffect::prepare(double newSampleRate, int)
{
    sampleRate = detail::usableSampleRate(newSampleRate);
    sampleRateFloat = static_cast<float>(sampleRate);
    length = static_cast<int>(std::ceil(0.012 * sampleRate)) + 4;
    buffer.resize(static_cast<size_t>(length), 0.0f);
    writeIndex = 0;
    lfoPhase = 0.0f;
}

void VibratoEffect::reset()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    lfoPhase = 0.0f;
}

void VibratoEffect::setParameter(int index, float value)
{
    if (! std::isfinite(value))
        return;
    switch (index)
    {
        case 0: rate = value; break;
        case 1: depthSamples = value * 0.001f * sampleRateFloat; break;
        case 2: phaseOffset = value - std::floor(value); break;
        default: break;
    }
}

void VibratoEffect::process(float* samples, int numSamples)
{
    if (length < 5 || numSamples < 1)
        return;

    detail::sanitizeBlock(samples, numSamples);

    float* const ring = buffer.data();
    const float increment = rate / static_cast<float>(sampleRate);
    int w = writeIndex;

    for (int start = 0; start < numSamples; start += detail::lfoChunk)
    {
        const int count = std::min(detail::lfoChunk, numSamples - start);
        // The delay of every sample of the chunk first: between 0 and the depth.
        alignas(32) float delays[detail::lfoChunk];
        lfoPhase = detail::sweepPhases(delays, count, lfoPhase, phaseOffset, increment);
        detail::sinesOfCycles(delays);
        for (int i = 0; i < detail::lfoChunk; ++i)
            delays[i] = depthSamples * (0.5f * delays[i] + 0.5f);

        float* const block = samples + start;
        for (int i = 0; i < count; ++i)
        {
            // Written first, so at a delay of 0 the read returns the current input.
            ring[w] = block[i];
            block[i] = detail::readSwept(ring, length, w, delays[i]);
            w = w + 1 == length ? 0 : w + 1;
        }
    }

    writeIndex = w;
}

} // namespace orv::engine::effects
