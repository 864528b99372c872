#include "effects/GateEffect.h"

#include "effects/DynamicsDetail.h"

#include <cmath>

namespace orv::engine::effects
{

EffectDescriptor GateEffect::describe()
{
    return { "gate", "Expander / Gate", "Dynamics", "Downward expander with a gain floor (Vantle & Brasker Ch. 7).",
        {
            { "threshold", "Threshold", -80.0f, 0.0f, -40.0f, 1.0f, "dB", {}, {} },
            { "ratio", "Ratio", 1.0f, 10.0f, 4.0f, 0.5f, ":1", {}, {} },
            { "attack", "Attack", 0.1f, 200.0f, 5.0f, 0.35f, "ms", {}, {} },
            { "release", "Release", 10.0f, 1000.0f, 150.0f, 0.4f, "ms", {}, {} },
            { "floor", "Floor", -80.0f, 0.0f, -60.0f, 1.0f, "dB", {}, {} },
        } };
}

void GateEffect::prepare(double newSampleRate, int)
{
    sampleRate = static_cast<float>(newSampleRate);
    updateCoefficients();
}

void GateEffect::reset() { gainReductionDb = 0.0f; }

void GateEffect::updateCoefficients()
{
    attackCoeff = detail::smoothingCoefficient(attackMs, sampleRate, attackCoeff);
    releaseCoeff = detail::smoothingCoefficient(releaseMs, sampleRate, releaseCoeff);
}

void GateEffect::setParameter(int index, float value)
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
        floorDb = value;
        break;
    default:
        break;
    }
}

void GateEffect::process(float* samples, int numSamples)
{
    const float threshold = thresholdDb;
    const float slope = ratio;
    // The floor bounds the level aimed at, not the gain: a sample quieter than this is raised.
    const float lowestTarget = threshold + floorDb;
    float reduction = gainReductionDb;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float level = detail::levelDb(x);
        float target = level >= threshold ? level : threshold + (level - threshold) * slope;
        if (target < lowestTarget)
            target = lowestTarget;
        reduction = detail::smoothGainReduction(reduction, level - target, attackCoeff, releaseCoeff);
        samples[i] = x * detail::gainFromDb(-reduction);
    }
    gainReductionDb = reduction;
}

} // namespace orv::engine::effects
