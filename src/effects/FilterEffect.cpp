/*
 * Biquad filter effect. prepare and setParameter only store values and mark the coefficients
 * stale. The next process call turns the stored type, cutoff, resonance and gain into new
 * coefficients, so that work happens at most once per block.
 */
#include "effects/FilterEffect.h"

#include "dsp/SampleGuard.h"

#include <cmath>

namespace orv::engine::effects
{

EffectDescriptor FilterEffect::describe()
{
    return { "filter", "Filter", "Tone", "Resonant biquad filter (RBJ cookbook).",
        {
            { "type", "Type", 0.0f, 4.0f, 2.0f, 1.0f, "", { "Low Pass", "High Pass", "Band Pass", "Notch", "Peak" },
                {} },
            { "cutoff", "Cutoff", 20.0f, 20000.0f, 1200.0f, 0.25f, "Hz", {}, {} },
            { "resonance", "Resonance", 0.3f, 16.0f, 2.0f, 0.4f, "Q", {}, {} },
            { "gain", "Peak Gain", -24.0f, 24.0f, 9.0f, 1.0f, "dB", {}, {} },
        } };
}

void FilterEffect::prepare(double newSampleRate, int)
{
    sampleRate = detail::usableSampleRate(newSampleRate);
    biquad.prepare(sampleRate);
    // A new rate changes every coefficient, so they are rebuilt on the next block.
    coefficientsDirty = true;
}

void FilterEffect::reset()
{
    biquad.reset();
}

void FilterEffect::setParameter(int index, float value)
{
    if (! std::isfinite(value))
        return;
    switch (index)
    {
        case 0: type = choiceIndex(static_cast<double>(value), 5); break;
        case 1: cutoff = value; break;
        case 2: resonance = value; break;
        case 3: gainDb = value; break;
        // An unknown index returns before the flag is set, so it triggers no recalculation.
        default: return;
    }
    coefficientsDirty = true;
}

void FilterEffect::process(float* samples, int numSamples)
{
    if (coefficientsDirty)
    {
        coefficientsDirty = false;
        // Same order as the type choices; type is clamped to 0..4, so the lookup stays inside the
        // table.
        static constexpr detail::Biquad::Kind kinds[] = { detail::Biquad::Kind::lowPass,
            detail::Biquad::Kind::highPass, detail::Biquad::Kind::bandPass, detail::Biquad::Kind::notch,
            detail::Biquad::Kind::peak };
        biquad.setCoefficients(kinds[type], detail::limitFilterFrequency(cutoff, sampleRate), resonance, gainDb,
                               detail::coefficientGlideSamples(sampleRate));
    }
    // Coefficients are updated even for an empty block; only the filtering is skipped.
    if (numSamples < 1)
        return;
    detail::sanitizeBlock(samples, numSamples);
    biquad.process(samples, numSamples);
    detail::sanitizeBlock(samples, numSamples);
}

} // namespace orv::engine::effects
