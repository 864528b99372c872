#include "effects/CompressorEffect.h"

#include "effects/DynamicsDetail.h"

#include <cmath>

namespace orv::engine::effects
{

EffectDescriptor CompressorEffect::describe()
{
    return { "compressor", "Compressor", "Dynamics", "Feed-forward log-domain compressor (Vantle & Brasker Ch. 7).",
        {
            { "threshold", "Threshold", -60.0f, 0.0f, -18.0f, 1.0f, "dB", {}, {} },
            { "ratio", "Ratio", 1.0f, 20.0f, 4.0f, 0.4f, ":1", {}, {} },
            { "attack", "Attack", 0.1f, 200.0f, 10.0f, 0.35f, "ms", {}, {} },
            { "release", "Release", 10.0f, 1000.0f, 120.0f, 0.4f, "ms", {}, {} },
            { "makeup", "Makeup", 0.0f, 24.0f, 0.0f, 1.0f, "dB", {}, {} },
        } };
}

void CompressorEffect::prepare(double newSampleRate, int)
{
    sampleRate = static_cast<float>(newSampleRate);
    updateCoefficients();
}

void CompressorEffect::reset() { gainReductionDb = 0.0f; }

void CompressorEffect::updateCoefficients()
{
    attackCoeff = detail::smoothingCoefficient(attackMs, sampleRate, attackCoeff);
    releaseCoeff = detail::smoothingCoefficient(releaseMs, sampleRate, releaseCoeff);
}

void CompressorEffect::setParameter(int index, float value)
{
    // Values arrive inside their ranges; one that is not finite is ignored so that it cannot
    // reach the samples.
    if (! std::isfinite(value))
        return;
    switch (index)
    {
    case 0:
        thresholdDb = value;
        break;
    case 1:
        ratio = value;
        break;
    case 2:
        attackMs = value;
        updateCoefficients();
        break;
    case 3:
        releaseMs = value;
        updateCoefficients();
        break;
    case 4:
        makeupDb = value;
        break;
    default:
        break;
    }
}

void CompressorEffect::process(float* samples, int numSamples)
{
    const float threshold = thresholdDb;
    const float slope = ratio;
    const float makeup = makeupDb;
    float reduction = gainReductionDb;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float level = detail::levelDb(x);
        const float target = level < threshold ? level : threshold + (level - threshold) / slope;
        reduction = detail::smoothGainReduction(reduction, level - target, attackCoeff, releaseCoeff);
        samples[i] = x * detail::gainFromDb(makeup - reduction);
    }
    gainReductionDb = reduction;
}

} // namespace orv::engine::effects
