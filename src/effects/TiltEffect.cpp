#include "effects/TiltEffect.h"

#include "dsp/SampleGuard.h"

#include <algorithm>
#include <cmath>

namespace orv::engine::effects
{

namespace
{
using detail::Biquad;

// A shelf's coefficients, glide step and state, copied into locals for a run of samples.
struct RunningSection
{
    Biquad::Coefficients c, step;
    float s1, s2;
};

RunningSection runningFrom(const Biquad& section)
{
    return { section.coefficients, section.step, section.s1, section.s2 };
}

// The two shelves one sample after the other, over samples [begin, end): each shelf's recursion
// is a chain of dependent multiply-adds, and interleaving the two lets one chain's latency
// hide behind the other's work instead of paying both in turn over the block. The input and
// output guards run in the same pass. Per sample, the operations and their order are those of
// the sections run one after the other over the whole block, so the result is bit for bit the
// same.
template <bool lowGlides, bool highGlides>
void runShelves(float* samples, int begin, int end, RunningSection& lowRun, RunningSection& highRun) noexcept
{
    RunningSection low = lowRun, high = highRun;
    for (int i = begin; i < end; ++i)
    {
        const float lowOut = detail::stepSection(low.c, low.s1, low.s2, detail::sanitize(samples[i]));
        if constexpr (lowGlides)
            detail::advanceGlide(low.c, low.step);
        const float highOut = detail::stepSection(high.c, high.s1, high.s2, lowOut);
        if constexpr (highGlides)
            detail::advanceGlide(high.c, high.step);
        samples[i] = detail::sanitize(highOut);
    }
    lowRun = low;
    highRun = high;
}

// A glide that ends within the block lands exactly on its target at its last sample.
void landIfGlideEnds(RunningSection& run, const Biquad& section, int numSamples)
{
    if (section.glideRemaining > 0 && section.glideRemaining <= numSamples)
        run.c = section.target;
}

// Hands a run's coefficients and state back to its section after `glided` samples of glide.
void storeRun(Biquad& section, const RunningSection& run, int glided)
{
    section.coefficients = run.c;
    section.glideRemaining -= glided;
    // A decay that has fallen below audibility is ended before it turns into denormals.
    section.s1 = detail::sanitize(run.s1);
    section.s2 = detail::sanitize(run.s2);
}
} // namespace

EffectDescriptor TiltEffect::describe()
{
    return { "tilt", "Tilt EQ", "Tone", "Spectral tilt around a pivot: a low and a high shelf in opposition.",
        {
            { "tilt", "Tilt", -12.0f, 12.0f, 0.0f, 1.0f, "dB", {}, {} },
            { "pivot", "Pivot", 200.0f, 5000.0f, 1000.0f, 0.4f, "Hz", {}, {} },
        } };
}

void TiltEffect::prepare(double newSampleRate, int)
{
    sampleRate = detail::usableSampleRate(newSampleRate);
    lowShelf.prepare(sampleRate);
    highShelf.prepare(sampleRate);
    coefficientsDirty = true;
}

void TiltEffect::reset()
{
    lowShelf.reset();
    highShelf.reset();
}

void TiltEffect::setParameter(int index, float value)
{
    // Any call marks the coefficients, whatever the index.
    coefficientsDirty = true;
    if (! std::isfinite(value))
        return;
    if (index == 0)
        tiltDb = value;
    else if (index == 1)
        pivot = value;
}

void TiltEffect::process(float* samples, int numSamples)
{
    if (coefficientsDirty)
    {
        coefficientsDirty = false;
        const float fc = detail::limitFilterFrequency(pivot, sampleRate);
        const int glide = detail::coefficientGlideSamples(sampleRate);
        lowShelf.setCoefficients(detail::Biquad::Kind::lowShelf, fc, 0.5f, -tiltDb / 2.0f, glide);
        highShelf.setCoefficients(detail::Biquad::Kind::highShelf, fc, 0.5f, tiltDb / 2.0f, glide);
    }
    if (numSamples < 1)
        return;

    // Each shelf may be gliding for part of the block, for different lengths (a shelf at rest
    // takes new coefficients at once): runs where both glide, where only the longer glide goes
    // on, and where neither does.
    RunningSection low = runningFrom(lowShelf), high = runningFrom(highShelf);
    const int lowGlide = std::min(lowShelf.glideRemaining, numSamples);
    const int highGlide = std::min(highShelf.glideRemaining, numSamples);
    const int bothGlide = std::min(lowGlide, highGlide);
    runShelves<true, true>(samples, 0, bothGlide, low, high);
    if (lowGlide < highGlide)
    {
        landIfGlideEnds(low, lowShelf, numSamples);
        runShelves<false, true>(samples, lowGlide, highGlide, low, high);
        landIfGlideEnds(high, highShelf, numSamples);
    }
    else
    {
        landIfGlideEnds(high, highShelf, numSamples);
        runShelves<true, false>(samples, highGlide, lowGlide, low, high);
        landIfGlideEnds(low, lowShelf, numSamples);
    }
    runShelves<false, false>(samples, std::max(lowGlide, highGlide), numSamples, low, high);
    storeRun(lowShelf, low, lowGlide);
    storeRun(highShelf, high, highGlide);
}

} // namespace orv::engine::effects
