#pragma once

// Pieces shared by the compressor and the expander/gate: both measure the level in decibels,
// compute a target level and smooth the gain reduction with separate attack and release.

#include "effects/EffectProcessor.h"

#include <cmath>

namespace orv::engine::effects::detail
{

// Level of one sample in dB; near-silence reads as -120 dB instead of minus infinity.
inline float levelDb(float x)
{
    const float magnitude = std::abs(x);
    return magnitude < 1.0e-6f ? -120.0f : 20.0f * std::log10(magnitude);
}

// One-pole coefficient of a time constant. Without a sample rate the coefficient stays as it
// was; a time that gives no finite coefficient leaves the detector instantaneous.
inline float smoothingCoefficient(float timeMs, float sampleRate, float previous)
{
    if (! (sampleRate > 0.0f))
        return previous;
    const float coefficient = std::exp(-1.0f / (timeMs * 0.001f * sampleRate));
    return std::isfinite(coefficient) ? coefficient : 0.0f;
}

// Attack governs growing attenuation, release shrinking attenuation. A reduction that is not
// finite (a NaN or infinite input sample) falls back to no reduction, so that one bad sample
// cannot leave the voice stuck until its graph is rebuilt.
inline float smoothGainReduction(float reductionDb, float targetDb, float attackCoeff, float releaseCoeff)
{
    const float c = targetDb > reductionDb ? attackCoeff : releaseCoeff;
    const float next = c * reductionDb + (1.0f - c) * targetDb;
    return std::isfinite(next) ? next : 0.0f;
}

// Linear gain of a level in dB.
inline float gainFromDb(float db) { return std::pow(10.0f, db / 20.0f); }

// The detector, parameters and sample loop of the compressor and the expander/gate. Parameters
// 0..3 are the threshold (dB), the ratio, the attack and the release (ms); parameter 4 and the
// static curve belong to the Curve type:
//
//     struct Curve
//     {
//         void setOwnParameter(float value);                  // parameter 4, in dB
//         Law forBlock(float thresholdDb, float ratio) const; // the curve as one block uses it
//     };
//     struct Law
//     {
//         float targetDb(float levelDb) const;      // the level aimed at
//         // The output gain for a smoothed reduction; staticGainDb is what the curve alone
//         // gives this sample (its target minus its level).
//         float gainDb(float reductionDb, float staticGainDb) const;
//     };
template <typename Curve> class DynamicsProcessor : public EffectProcessor
{
public:
    void prepare(double newSampleRate, int) override
    {
        sampleRate = static_cast<float>(newSampleRate);
        updateCoefficients();
    }

    void reset() override { gainReductionDb = 0.0f; }

    void setParameter(int index, float value) override
    {
        // Values arrive inside their ranges; one that is not finite is ignored so that it
        // cannot reach the samples.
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
            curve.setOwnParameter(value);
            break;
        default:
            break;
        }
    }

    void process(float* samples, int numSamples) override
    {
        const auto law = curve.forBlock(thresholdDb, ratio);
        float reduction = gainReductionDb;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            const float level = levelDb(x);
            const float staticGain = law.targetDb(level) - level;
            reduction = smoothGainReduction(reduction, -staticGain, attackCoeff, releaseCoeff);
            samples[i] = x * gainFromDb(law.gainDb(reduction, staticGain));
        }
        gainReductionDb = reduction;
    }

private:
    void updateCoefficients()
    {
        attackCoeff = smoothingCoefficient(attackMs, sampleRate, attackCoeff);
        releaseCoeff = smoothingCoefficient(releaseMs, sampleRate, releaseCoeff);
    }

    float sampleRate = 44100.0f;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float attackCoeff = 0.0f; // while the gain reduction grows
    float releaseCoeff = 0.0f; // while it shrinks
    float thresholdDb = 0.0f;
    float ratio = 1.0f;
    Curve curve;
    float gainReductionDb = 0.0f; // smoothed, positive = attenuation
};

} // namespace orv::engine::effects::detail
