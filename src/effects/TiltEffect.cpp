#include "effects/TiltEffect.h"

#include "dsp/SampleGuard.h"

#include <cmath>

namespace orv::engine::effects
{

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
    detail::sanitizeBlock(samples, numSamples);
    lowShelf.process(samples, numSamples);
    highShelf.process(samples, numSamples);
    detail::sanitizeBlock(samples, numSamples);
}

} // namespace orv::engine::effects
