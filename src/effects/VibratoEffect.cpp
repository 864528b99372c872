/*
 * Gives the vibrato its parameters and its Tap for the shared swept-delay loop. setParameter takes
 * rate, depth and phase by index, in the order describe lists them. process hands sweep a
 * VibratoTap holding the current depth in samples.
 */
#include "effects/VibratoEffect.h"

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

void VibratoEffect::setParameter(int index, float value)
{
    if (! std::isfinite(value))
        return;
    switch (index)
    {
        case 0: rate = value; break;
        // Converted at the rate of the last prepare, or at 44.1 kHz before any prepare. For
        // example, 1.5 ms becomes 66.15 samples.
        case 1: depthSamples = samplesOfMs(value); break;
        // Only the fractional part is kept: 1.25 and -0.75 both become 0.25.
        case 2: phaseOffset = value - std::floor(value); break;
        default: break;
    }
}

namespace
{
// Between 0 and the depth; the input is written first, so at a delay of 0 the read returns it.
struct VibratoTap
{
    float depthSamples;

    // The sine's range of -1..1 maps onto 0..depth, so at the sine's peak the delay is the full
    // depth.
    float delayOf(float sine) const { return depthSamples * (0.5f * sine + 0.5f); }

    float step(float* ring, int length, int w, float delay, float x) const
    {
        ring[w] = x;
        return detail::readSwept(ring, length, w, delay);
    }
};
} // namespace

void VibratoEffect::process(float* samples, int numSamples)
{
    sweep(samples, numSamples, VibratoTap { depthSamples });
}

} // namespace orv::engine::effects
