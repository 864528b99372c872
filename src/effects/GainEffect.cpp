#include "effects/GainEffect.h"

#include <cmath>

namespace orv::engine::effects
{

EffectDescriptor GainEffect::describe()
{
    return { "gain", "Gain", "Utility", "Level control. Bind it to shape the loudness contour of the manifold.",
        { { "gain", "Gain", -60.0f, 12.0f, 0.0f, 2.0f, "dB", {}, {} } } };
}

void GainEffect::prepare(double, int) { }

// A new voice starts at its target, with no ramp up from unity.
void GainEffect::reset() { currentGain = targetGain; }

void GainEffect::setParameter(int index, float valueDb)
{
    if (index != 0)
        return;
    if (! (valueDb > silenceAtOrBelowDb)) // also not-a-number
    {
        targetGain = 0.0f;
        return;
    }
    const float gain = std::pow(10.0f, 0.05f * valueDb);
    if (std::isfinite(gain)) // an infinite level would poison the voice; keep the last target
        targetGain = gain;
}

void GainEffect::process(float* samples, int numSamples)
{
    if (numSamples >= 1)
    {
        if (currentGain == targetGain)
        {
            const float gain = currentGain;
            for (int i = 0; i < numSamples; ++i)
                samples[i] *= gain;
        }
        else
        {
            // One linear ramp over the block: the first sample is already a step on its way and
            // the last one gets exactly the target, so rounding never builds up over blocks.
            const float step = (targetGain - currentGain) / static_cast<float>(numSamples);
            float gain = currentGain;
            for (int i = 0; i < numSamples - 1; ++i)
            {
                gain += step;
                samples[i] *= gain;
            }
            samples[numSamples - 1] *= targetGain;
        }
    }
    currentGain = targetGain;
}

} // namespace orv::engine::effects
