#pragma once

// Pieces shared by the compressor and the expander/gate: both measure the level in decibels,
// compute a target level and smooth the gain reduction with separate attack and release.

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

} // namespace orv::engine::effects::detail
