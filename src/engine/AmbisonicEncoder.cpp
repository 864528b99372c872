/*
 * Computes real spherical-harmonic gains up to third order for one direction. It first converts
 * the engine's axes to AmbiX axes, then scales each order by a weight that shrinks with the
 * spread. All sixteen harmonics are evaluated on every call and only the first count are copied
 * out.
 */
#include "engine/AmbisonicEncoder.h"

#include <algorithm>
#include <cmath>

namespace orv::engine
{

int AmbisonicEncoder::encode(const glm::vec3& direction, int order, float spreadRadians, float* gains, int maxGains)
{
    order = std::clamp(order, 1, maxOrder);
    // A small maxGains truncates the output: order 3 with maxGains 9 writes only 9 gains. A
    // maxGains of zero or less writes none.
    const int count = std::min(channelsForOrder(order), maxGains);
    if (count <= 0)
        return 0;

    // AmbiX axes: X front, Y left, Z up.
    const float x = -direction.z;
    const float y = -direction.x;
    const float z = direction.y;

    constexpr float sqrt3 = 1.7320508f;
    constexpr float sqrt3Half = 0.8660254f;
    constexpr float sqrt5Over8 = 0.7905694f;
    constexpr float sqrt15 = 3.8729833f;
    constexpr float sqrt15Half = 1.9364917f;
    constexpr float sqrt3Over8 = 0.6123724f;

    float harmonics[maxChannels];
    harmonics[0] = 1.0f;
    harmonics[1] = y;
    harmonics[2] = z;
    harmonics[3] = x;
    harmonics[4] = sqrt3 * x * y;
    harmonics[5] = sqrt3 * y * z;
    harmonics[6] = (3.0f * z * z - 1.0f) * 0.5f;
    harmonics[7] = sqrt3 * x * z;
    harmonics[8] = sqrt3Half * (x * x - y * y);
    harmonics[9] = sqrt5Over8 * y * (3.0f * x * x - y * y);
    harmonics[10] = sqrt15 * x * y * z;
    harmonics[11] = sqrt3Over8 * y * (5.0f * z * z - 1.0f);
    harmonics[12] = (z * 0.5f) * (5.0f * z * z - 3.0f);
    harmonics[13] = sqrt3Over8 * x * (5.0f * z * z - 1.0f);
    harmonics[14] = sqrt15Half * z * (x * x - y * y);
    harmonics[15] = sqrt5Over8 * x * (x * x - 3.0f * y * y);

    // Weight of order l: exp(-l(l + 1) s^2 / 2), one exponential per order.
    float orderWeight[maxOrder + 1] = { 1.0f, 1.0f, 1.0f, 1.0f };
    for (int l = 1; l <= order; ++l)
        orderWeight[l] = std::exp(((static_cast<float>(l * (l + 1)) * -0.5f) * spreadRadians) * spreadRadians);

    for (int k = 0; k < count; ++k)
    {
        // ACN index k belongs to order floor(sqrt(k)). The small offset stops a perfect square
        // such as 9 from rounding down to order 2.
        const int l = static_cast<int>(std::sqrt(static_cast<float>(k)) + 0.0001f);
        gains[k] = harmonics[k] * orderWeight[l];
    }
    return count;
}

} // namespace orv::engine
