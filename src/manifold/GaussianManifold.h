#pragma once

// The Gaussian manifold: hubs on a Fibonacci sphere or dome, each with a small Gaussian
// cluster of splats. Generation is a pure function of the configuration, because only the
// configuration is saved and a splat's index is its voice's index in the render graph.

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace orv::manifold
{

struct GeneratorConfig
{
    // The values of `shape` (stored as "sphere" and "dome").
    enum Shape : uint32_t
    {
        sphere = 0,
        dome = 1 // the upper hemisphere
    };

    uint32_t shape = sphere;
    int32_t hubs = 64;        // 1..256
    int32_t pointsPerHub = 1; // 1..16, then at most floor(256 / hubs)
    float spread = 0.2f;      // cluster standard deviation on the unit sphere, 0.01..1
    uint32_t seed = 1;

    static constexpr float defaultSpread = 0.2f;
    static constexpr int maxSplats = 256;
};

struct GaussianSplat
{
    glm::vec3 position { 0.0f };
    float density = 0.0f;
    float eccentricity = 0.0f;
    float shColor = 0.0f;
    float curvature = 0.0f;
    glm::vec3 normal { 0.0f };
    glm::vec3 scale { 0.0f };
    int32_t hubIndex = 0;
    float random = 0.0f;
};

// Fifteen 32-bit words in a fixed order: views and tests index them as such.
static_assert(sizeof(glm::vec3) == 12);
static_assert(sizeof(GaussianSplat) == 15 * 4);
static_assert(offsetof(GaussianSplat, position) == 0 * 4);
static_assert(offsetof(GaussianSplat, density) == 3 * 4);
static_assert(offsetof(GaussianSplat, eccentricity) == 4 * 4);
static_assert(offsetof(GaussianSplat, shColor) == 5 * 4);
static_assert(offsetof(GaussianSplat, curvature) == 6 * 4);
static_assert(offsetof(GaussianSplat, normal) == 7 * 4);
static_assert(offsetof(GaussianSplat, scale) == 10 * 4);
static_assert(offsetof(GaussianSplat, hubIndex) == 13 * 4);
static_assert(offsetof(GaussianSplat, random) == 14 * 4);
static_assert(std::is_standard_layout_v<GaussianSplat>);

struct GaussianManifold
{
    std::vector<GaussianSplat> splats; // hub by hub; index = voice index
    std::vector<glm::vec3> hubCentres; // unit vectors in hub order
};

// pi/180 in single precision: the one factor by which the program's angles in degrees (rotation
// parameters, speaker positions, spread) become radians.
inline constexpr float radiansPerDegree = 0.017453292f;

struct RotationAngles
{
    float yaw = 0.0f;   // radians
    float pitch = 0.0f; // radians
    float roll = 0.0f;  // radians

    static RotationAngles fromDegrees(float yawDeg, float pitchDeg, float rollDeg)
    {
        return { yawDeg * radiansPerDegree, pitchDeg * radiansPerDegree, rollDeg * radiansPerDegree };
    }
};

struct ManifoldGenerator
{
    // Clamps every field into range; a non-finite spread (a damaged saved state) becomes
    // the default spread rather than slipping through the comparisons.
    static GeneratorConfig sanitise(const GeneratorConfig& config);

    static GaussianManifold generate(const GeneratorConfig& config);

    // Centre of hub `index` of `hubCount` on the Fibonacci sphere (or the upper hemisphere
    // when `dome` is set). Hub grouping lays out its channel directions with the same rule.
    static glm::vec3 hubCentre(int index, int hubCount, bool dome);
};

struct ManifoldRotator
{
    // Ry(yaw) * Rx(pitch) * Rz(roll), column-major; p' = M p.
    static glm::mat3 matrix(const RotationAngles& angles);
};

} // namespace orv::manifold
