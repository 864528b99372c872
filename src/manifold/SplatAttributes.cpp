/*
 * Turns one splat into thirteen values in 0..1, indexed by SplatAttribute: its stored attributes
 * clamped, its hub as a fraction of the hub range, and direction measures of its rotated position.
 * attributeName and attributeFromName convert between those indices and their stored names, and
 * boundValue maps a bound attribute onto a parameter's low..high range.
 */
#include "manifold/SplatAttributes.h"

#include <cmath>
#include <cstring>

namespace orv::params
{
namespace
{
constexpr const char* attributeNames[numSplatAttributes] = {
    "none", "density", "eccentricity", "shColor", "curvature", "hub", "random",
    "facing", "azimuth", "elevation", "leftRight", "frontBack", "height",
};

constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
} // namespace

const char* attributeName(SplatAttribute attribute)
{
    const auto index = static_cast<int>(attribute);
    // An out-of-range enum value reads as "none" rather than indexing past the table.
    return index >= 0 && index < numSplatAttributes ? attributeNames[index] : attributeNames[0];
}

SplatAttribute attributeFromName(const char* name)
{
    if (name != nullptr)
        for (int i = 0; i < numSplatAttributes; ++i)
            if (std::strcmp(name, attributeNames[i]) == 0)
                return static_cast<SplatAttribute>(i);
    return SplatAttribute::none;
}

void computeAttributes(const manifold::GaussianSplat& splat, const glm::mat3& m, int hubCount, AttributeValues& a)
{
    const glm::vec3& p = splat.position;
    const glm::vec3& n = splat.normal;
    float rotated[3];
    for (int r = 0; r < 3; ++r)
        rotated[r] = std::fma(m[2][r], p.z, std::fma(m[0][r], p.x, m[1][r] * p.y));
    // Only the rotated normal's z is needed, for facing.
    const float normalZ = std::fma(m[2][2], n.z, std::fma(m[0][2], n.x, m[1][2] * n.y));
    const float x = rotated[0], y = rotated[1], z = rotated[2];

    a[0] = 0.0f;
    a[1] = clamp01(splat.density);
    a[2] = clamp01(splat.eccentricity);
    a[3] = clamp01(splat.shColor);
    a[4] = clamp01(splat.curvature);
    // A fraction of the hub range: hubIndex 3 of 4 hubs gives 3/3 = 1; with one hub the divisor
    // would be zero, so the value is 0.
    a[5] = hubCount >= 2 ? clamp01(static_cast<float>(splat.hubIndex) / static_cast<float>(hubCount - 1)) : 0.0f;
    a[6] = clamp01(splat.random);
    // Normal z of -1 gives 1, and +1 gives 0.
    a[7] = clamp01((1.0f - normalZ) * 0.5f);
    // A point at x = 0, z = -1 gives atan2(0, 1) = 0, so 0.5.
    a[8] = clamp01((std::atan2(-x, -z) + pi) / twoPi);
    // y is clamped so that rounding past 1 cannot make asin undefined; y = 1 gives 1, y = 0 gives
    // 0.5.
    a[9] = clamp01(std::asin(std::fmax(-1.0f, std::fmin(1.0f, y))) / pi + 0.5f);
    a[10] = clamp01((x + 1.0f) * 0.5f);
    a[11] = clamp01((1.0f - z) * 0.5f);
    a[12] = clamp01((y + 1.0f) * 0.5f);
}

AttributeValues computeAttributes(const manifold::GaussianSplat& splat, const glm::mat3& rotation, int hubCount)
{
    AttributeValues values {};
    computeAttributes(splat, rotation, hubCount, values);
    return values;
}

float boundValue(float manualValue, const ParamBinding& binding, const AttributeValues& attributes)
{
    float x = manualValue;
    const auto index = static_cast<int>(binding.attribute);
    if (index > 0 && index < numSplatAttributes)
    {
        float t = attributes[static_cast<size_t>(index)];
        if (binding.invert)
            t = 1.0f - t;
        // Index 0 (none) keeps the manual value. Otherwise t = 0.25 with low 0.2 and high 0.6
        // gives 0.3; a low above high maps downward.
        x = clamp01(std::fma(t, binding.high - binding.low, binding.low));
    }
    return clamp01(x);
}

} // namespace orv::params
