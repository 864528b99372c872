#pragma once

// The interpolated read shared by the swept delay lines (flanger, chorus voices, vibrato).

namespace orv::engine::effects::detail
{

// The value delaySamples behind writePosition in a ring of ringLength (at least 2) samples, by
// linear interpolation. The delay is clamped to 0..ringLength - 2 first (a not-a-number delay
// reads at 0), so the read never leaves the ring and never reaches the sample about to be
// overwritten.
inline float readSwept(const float* ring, int ringLength, int writePosition, float delaySamples) noexcept
{
    const float maxDelay = static_cast<float>(ringLength - 2);
    const float d = delaySamples > 0.0f ? (delaySamples < maxDelay ? delaySamples : maxDelay) : 0.0f;
    const float length = static_cast<float>(ringLength);
    float p = static_cast<float>(writePosition) - d;
    if (p < 0.0f)
        p += length;
    // A tiny negative p plus the length can round up to exactly the length.
    if (p >= length)
        p -= length;
    const int i0 = static_cast<int>(p);
    const float f = p - static_cast<float>(i0);
    const int i1 = i0 + 1 == ringLength ? 0 : i0 + 1;
    return (1.0f - f) * ring[i0] + f * ring[i1];
}

} // namespace orv::engine::effects::detail
