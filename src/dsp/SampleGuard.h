#pragma once

// Guards shared by the processing loops of the effects and of the signal-processing classes
// beneath them. A NaN or infinity arriving in a block, or an overflow inside a feedback path,
// must never settle in a delay line or filter state (it would recirculate for ever), and values
// far below audibility are dropped before they decay into denormals, which cost many times the
// work of normal numbers on threads without flush-to-zero.

#include <cmath>
#include <limits>

namespace orv::engine::effects::detail
{

// About -400 dBFS: far below anything audible, far above the denormal range (~1e-38).
constexpr float negligibleLevel = 1.0e-20f;

// v when it is finite and not negligible, otherwise 0.
inline float sanitize(float v) noexcept
{
    const float magnitude = std::abs(v);
    return (magnitude >= negligibleLevel && magnitude <= std::numeric_limits<float>::max()) ? v : 0.0f;
}

// Sanitizes a block in place; a plain loop the compiler vectorises.
inline void sanitizeBlock(float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = sanitize(samples[i]);
}

// A sample rate the effects can size buffers from: a non-finite or non-positive rate falls
// back to 44100 Hz, and absurdly high rates are capped rather than allocating gigabytes.
inline double usableSampleRate(double sampleRate) noexcept
{
    if (! (sampleRate > 0.0) || ! std::isfinite(sampleRate))
        return 44100.0;
    return sampleRate < 1.0e6 ? sampleRate : 1.0e6;
}

} // namespace orv::engine::effects::detail
