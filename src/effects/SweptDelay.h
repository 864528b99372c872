#pragma once

// The interpolated ring reads of the delay-line effects: the swept read of the flanger, the
// chorus voices and the vibrato, and the delay's read. Both find the two neighbouring samples
// the same way; they blend them by two formulas that round differently, (1 - f) a + f b for the
// swept read and a + f (b - a) for the delay, and each effect's output keeps the one it has
// always had.

namespace orv::engine::effects::detail
{

// The two ring samples around a fractional read position and the weight of the second.
struct RingTap
{
    int i0;
    int i1;
    float f;
};

// The position delaySamples behind writePosition in a ring of ringLength samples, for a delay
// of 0..ringLength - 1 samples.
inline RingTap ringTap(int ringLength, int writePosition, float delaySamples) noexcept
{
    const float length = static_cast<float>(ringLength);
    float p = static_cast<float>(writePosition) - delaySamples;
    if (p < 0.0f)
        p += length;
    // A tiny negative p plus the length can round up to exactly the length (e.g. 48004 -
    // 0.0009765625 in single precision): that position is index 0.
    if (p >= length)
        p -= length;
    const int i0 = static_cast<int>(p);
    return { i0, i0 + 1 == ringLength ? 0 : i0 + 1, p - static_cast<float>(i0) };
}

// The value delaySamples behind writePosition in a ring of ringLength (at least 2) samples, by
// linear interpolation. The delay is clamped to 0..ringLength - 2 first (a not-a-number delay
// reads at 0), so the read never leaves the ring and never reaches the sample about to be
// overwritten.
inline float readSwept(const float* ring, int ringLength, int writePosition, float delaySamples) noexcept
{
    const float maxDelay = static_cast<float>(ringLength - 2);
    const float d = delaySamples > 0.0f ? (delaySamples < maxDelay ? delaySamples : maxDelay) : 0.0f;
    const auto tap = ringTap(ringLength, writePosition, d);
    return (1.0f - tap.f) * ring[tap.i0] + tap.f * ring[tap.i1];
}

// The delay's read: the delay is already limited to 1..ringLength - 3 samples by its setter.
inline float readDelayed(const float* ring, int ringLength, int writePosition, float delaySamples) noexcept
{
    const auto tap = ringTap(ringLength, writePosition, delaySamples);
    return ring[tap.i0] + tap.f * (ring[tap.i1] - ring[tap.i0]);
}

} // namespace orv::engine::effects::detail
