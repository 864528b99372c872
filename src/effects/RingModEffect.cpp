#include "effects/RingModEffect.h"

#include "effects/SampleGuard.h"

#include <algorithm>
#include <cmath>

namespace orv::engine::effects
{

EffectDescriptor RingModEffect::describe()
{
    return { "ringmod", "Ring Mod", "Modulation", "Multiplies the signal by a carrier oscillator.",
        {
            { "carrier", "Carrier", 1.0f, 5000.0f, 120.0f, 0.25f, "Hz", {}, {} },
            { "depth", "Depth", 0.0f, 1.0f, 1.0f, 1.0f, "", {}, {} },
            { "shape", "Shape", 0.0f, 3.0f, 0.0f, 1.0f, "", detail::lfoShapes(), {} },
            { "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {},
                { params::SplatAttribute::azimuth, false, 0.0f, 1.0f } },
        } };
}

void RingModEffect::prepare(double newSampleRate, int)
{
    sampleRate = static_cast<float>(detail::usableSampleRate(newSampleRate));
    inverseSampleRate = 1.0f / sampleRate;
}

void RingModEffect::reset()
{
    lfoPhase = 0.0f;
}

void RingModEffect::setParameter(int index, float value)
{
    if (! std::isfinite(value))
        return;
    switch (index)
    {
        case 0: rate = value; break;
        case 1: depth = value; break;
        case 2: shape = static_cast<int>(detail::lfoShapeFromValue(value)); break;
        case 3: phaseOffset = value - std::floor(value); break;
        default: break;
    }
}

template <detail::LfoShape S> void RingModEffect::processShape(float* samples, int numSamples)
{
    for (int start = 0; start < numSamples; start += detail::lfoChunk)
    {
        const int count = std::min(detail::lfoChunk, numSamples - start);
        alignas(32) float carrier[detail::lfoChunk];
        lfoPhase = detail::wrappedPhases(carrier, count, lfoPhase, phaseOffset, rate, inverseSampleRate);
        detail::bipolarWaves<S>(carrier);
        float* const x = samples + start;
        for (int i = 0; i < count; ++i)
            x[i] = x[i] * ((1.0f - depth) + depth * carrier[i]);
    }
}

void RingModEffect::process(float* samples, int numSamples)
{
    if (numSamples < 1)
        return;
    detail::sanitizeBlock(samples, numSamples);
    // The shape is read once per block; each shape has its own loop.
    switch (static_cast<detail::LfoShape>(shape))
    {
        case detail::LfoShape::sine: processShape<detail::LfoShape::sine>(samples, numSamples); break;
        case detail::LfoShape::triangle: processShape<detail::LfoShape::triangle>(samples, numSamples); break;
        case detail::LfoShape::square: processShape<detail::LfoShape::square>(samples, numSamples); break;
        case detail::LfoShape::softSquare: processShape<detail::LfoShape::softSquare>(samples, numSamples); break;
    }
    detail::sanitizeBlock(samples, numSamples);
}

} // namespace orv::engine::effects
