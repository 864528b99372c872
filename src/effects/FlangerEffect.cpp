#include "effects/FlangerEffect.h"

#include "effects/LfoShapes.h"
#include "effects/SampleGuard.h"
#include "effects/SweptDelay.h"

#include <algorithm>
#include <cmath>

namespace orv::engine::effects
{

EffectDescriptor FlangerEffect::describe()
{
    return { "flanger", "Flanger", "Modulation", "Short swept delay with feedback.",
        {
            { "rate", "Rate", 0.05f, 5.0f, 0.25f, 0.5f, "Hz", {}, {} },
            { "sweep", "Sweep", 0.1f, 10.0f, 2.0f, 0.5f, "ms", {}, {} },
            { "depth", "Depth", 0.0f, 1.0f, 0.7f, 1.0f, "", {}, {} },
            { "feedback", "Feedback", 0.0f, 0.95f, 0.5f, 1.0f, "", {}, {} },
            { "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {},
                { params::SplatAttribute::azimuth, false, 0.0f, 1.0f } },
        } };
}

void FlangerEffect::prepare(double newSampleRate, int)
{
    sampleRate = detail::usableSampleRate(newSampleRate);
    sampleRateFloat = static_cast<float>(sampleRate);
    length = static_cast<int>(std::ceil(0.012 * sampleRate)) + 4;
    buffer.resize(static_cast<size_t>(length), 0.0f);
    writeIndex = 0;
    lfoPhase = 0.0f;
}

void FlangerEffect::reset()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    lfoPhase = 0.0f;
}

void FlangerEffect::setParameter(int index, float value)
{
    if (! std::isfinite(value))
        return;
    switch (index)
    {
        case 0: rate = value; break;
        case 1: sweepSamples = value * 0.001f * sampleRateFloat; break;
        case 2: depth = value; break;
        case 3: feedback = value; break;
        case 4: phaseOffset = value - std::floor(value); break;
        default: break;
    }
}

void FlangerEffect::process(float* samples, int numSamples)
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
        // The delay of every sample of the chunk first: between 1 and 1 + sweep samples.
        alignas(32) float delays[detail::lfoChunk];
        lfoPhase = detail::sweepPhases(delays, count, lfoPhase, phaseOffset, increment);
        detail::sinesOfCycles(delays);
        for (int i = 0; i < detail::lfoChunk; ++i)
            delays[i] = 1.0f + sweepSamples * (0.5f * delays[i] + 0.5f);

        float* const block = samples + start;
        for (int i = 0; i < count; ++i)
        {
            const float x = block[i];
            const float delayed = detail::readSwept(ring, length, w, delays[i]);
            // Only finite, audible values enter the ring: an overflow must not recirculate.
            ring[w] = detail::sanitize(x + feedback * delayed);
            w = w + 1 == length ? 0 : w + 1;
            block[i] = x + depth * delayed;
        }
    }

    writeIndex = w;
    detail::sanitizeBlock(samples, numSamples);
}

} // namespace orv::engine::effects
