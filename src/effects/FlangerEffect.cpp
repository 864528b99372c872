#include "effects/FlangerEffect.h"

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

void FlangerEffect::setParameter(int index, float value)
{
    if (! std::isfinite(value))
        return;
    switch (index)
    {
        case 0: rate = value; break;
        case 1: sweepSamples = samplesOfMs(value); break;
        case 2: depth = value; break;
        case 3: feedback = value; break;
        case 4: phaseOffset = value - std::floor(value); break;
        default: break;
    }
}

namespace
{
// Between 1 and 1 + sweep samples; the line is read before it is written, and what is written
// back is the input plus the fed-back delayed sample.
struct FlangerTap
{
    float sweepSamples, depth, feedback;

    float delayOf(float sine) const { return 1.0f + sweepSamples * (0.5f * sine + 0.5f); }

    float step(float* ring, int length, int w, float delay, float x) const
    {
        const float delayed = detail::readSwept(ring, length, w, delay);
        // Only finite, audible values enter the ring: an overflow must not recirculate.
        ring[w] = detail::sanitize(x + feedback * delayed);
        return x + depth * delayed;
    }
};
} // namespace

void FlangerEffect::process(float* samples, int numSamples)
{
    if (sweep(samples, numSamples, FlangerTap { sweepSamples, depth, feedback }))
        detail::sanitizeBlock(samples, numSamples);
}

} // namespace orv::engine::effects
