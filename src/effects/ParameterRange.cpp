/*
 * Maps parameter values between normalised 0..1 and real units, clamping the normalised side.
 * convertTo0to1 undoes convertFrom0to1 for in-range values.
 */
#include "effects/ParameterRange.h"

#include "manifold/SplatAttributes.h"

#include <cmath>

namespace orv::params
{

float ParameterRange::convertFrom0to1(float normalised) const
{
    float p = clamp01(normalised);
    // Zero is skipped because log(0) is undefined. With skew 0.5, a normalised 0.5 becomes 0.25.
    if (skew != 1.0f && p > 0.0f)
        p = std::exp(std::log(p) / skew);
    return std::fma(end - start, p, start);
}

float ParameterRange::convertTo0to1(float real) const
{
    const float p = clamp01((real - start) / (end - start));
    return skew == 1.0f ? p : std::pow(p, skew);
}

float ParameterRange::snapToLegalValue(float v) const
{
    // Rounds to the nearest step counted from start, then clamps: with start 0.5, interval 0.5 and
    // v 1.3, 1.6 + 0.5 floors to 2, giving 1.5.
    if (interval > 0.0f)
        v = start + interval * std::floor((v - start) / interval + 0.5f);
    if (v <= start)
        return start;
    if (v >= end)
        return end;
    return v;
}

} // namespace orv::params
