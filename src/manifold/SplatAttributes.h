#pragma once

// The two rules every user of effect parameters shares: per-splat attributes under a rotation,
// and attribute bindings. (The normalised <-> real value conversion is effects/ParameterRange.h.)

#include "manifold/GaussianManifold.h"

#include <array>
#include <cstdint>

namespace orv::params
{

enum class SplatAttribute : int32_t
{
    none = 0,
    density,
    eccentricity,
    shColor,
    curvature,
    hub,
    random,
    facing,
    azimuth,
    elevation,
    leftRight,
    frontBack,
    height
};

inline constexpr int numSplatAttributes = 13;

using AttributeValues = std::array<float, numSplatAttributes>;

// Stored names equal the enumerator names; an unknown name reads as none.
const char* attributeName(SplatAttribute attribute);
SplatAttribute attributeFromName(const char* name);

struct ParamBinding
{
    SplatAttribute attribute = SplatAttribute::none;
    bool invert = false;
    float low = 0.0f;
    float high = 1.0f;
};

// The 13 attribute values of one splat under rotation M with the manifold's hub count.
// Allocation-free; runs on the audio thread.
void computeAttributes(const manifold::GaussianSplat& splat, const glm::mat3& rotation, int hubCount,
                       AttributeValues& out);
AttributeValues computeAttributes(const manifold::GaussianSplat& splat, const glm::mat3& rotation, int hubCount);

inline float clamp01(float v)
{
    return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f); // NaN reads as 0
}

// Normalised value of a parameter for one voice: the bound attribute mapped onto
// low..high, or the manual value when unbound; always clamped to 0..1.
float boundValue(float manualValue, const ParamBinding& binding, const AttributeValues& attributes);

} // namespace orv::params
