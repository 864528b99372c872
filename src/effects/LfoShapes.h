#pragma once

// The oscillator shapes shared by the modulation effects: the shape names shown in their
// "Shape" choices, the unipolar (0..1) and bipolar (-1..1) waveforms, and the sine that every
// low-frequency oscillator of the catalogue evaluates (tremolo, ring modulator, vibrato, chorus,
// flanger, wah-wah).

#include <juce_core/juce_core.h>

#include <cmath>

namespace orv::engine::effects::detail
{

// "Sine", "Triangle", "Square", "Soft Square"; a name's position is its shape index.
// Built once on first use, never changed.
const juce::StringArray& lfoShapes();

enum class LfoShape : int
{
    sine = 0,
    triangle = 1,
    square = 2,
    softSquare = 3
};

constexpr int lfoShapeCount = 4;

// sin(2 pi t) for a phase t in cycles. A polynomial instead of the library sine: the
// oscillators run once per sample per voice (three times in the chorus), and this is several
// times cheaper while staying within 2e-7 of the exact value for 0 <= t < 2, the oscillators'
// range (any finite t works; far from it the phase's own rounding dominates). It is evaluated as a
// cosine around the nearest peak, so the extremes come out as exactly +1 and -1 (a flanger at
// its oscillator minimum delays by exactly one sample).
inline float sineOfCycles(float t) noexcept
{
    // sin(2 pi t) = cos(2 pi q) with q = t - 1/4, reduced to -1/2..1/2; cosine is even.
    float q = t - 0.25f;
    q -= std::nearbyint(q);
    float a = std::abs(q);
    float sign = 1.0f;
    if (a > 0.25f)
    {
        a = 0.5f - a; // cos(2 pi a) = -cos(2 pi (1/2 - a))
        sign = -1.0f;
    }
    // Taylor series of cos(2 pi a) in z = a^2 for 0 <= a <= 1/4 (truncation below 7e-9).
    const float z = a * a;
    constexpr float c1 = 19.739208802178716f; // (2 pi)^2 / 2!
    constexpr float c2 = 64.93939402266828f;  // (2 pi)^4 / 4!
    constexpr float c3 = 85.45681720669371f;  // (2 pi)^6 / 6!
    constexpr float c4 = 60.24464137187664f;  // (2 pi)^8 / 8!
    constexpr float c5 = 26.426256783374388f; // (2 pi)^10 / 10!
    constexpr float c6 = 7.903536371318465f;  // (2 pi)^12 / 12!
    const float p = 1.0f - z * (c1 - z * (c2 - z * (c3 - z * (c4 - z * (c5 - z * c6)))));
    return sign * p;
}

// Unipolar waveform u(t), 0..1, for a phase t in 0..1.
inline float unipolarWave(LfoShape shape, float t) noexcept
{
    switch (shape)
    {
        case LfoShape::sine:
            return 0.5f + 0.5f * sineOfCycles(t);
        case LfoShape::triangle:
            if (t < 0.25f)
                return 0.5f + 2.0f * t;
            if (t < 0.75f)
                return 1.0f - 2.0f * (t - 0.25f);
            return 2.0f * (t - 0.75f);
        case LfoShape::square:
            return t < 0.5f ? 1.0f : 0.0f;
        case LfoShape::softSquare:
            // A square whose edges are linear ramps 0.02 cycle wide, so it never jumps.
            if (t < 0.48f)
                return 1.0f;
            if (t < 0.5f)
                return 1.0f - 50.0f * (t - 0.48f);
            if (t < 0.98f)
                return 0.0f;
            return 50.0f * (t - 0.98f);
    }
    return 0.0f;
}

// Bipolar waveform c(t) = 2 u(t) - 1, -1..1, written out per shape.
inline float bipolarWave(LfoShape shape, float t) noexcept
{
    switch (shape)
    {
        case LfoShape::sine:
            return sineOfCycles(t);
        case LfoShape::triangle:
            if (t < 0.25f)
                return 4.0f * t;
            if (t < 0.75f)
                return 2.0f - 4.0f * t;
            return 4.0f * t - 4.0f;
        case LfoShape::square:
            return t < 0.5f ? 1.0f : -1.0f;
        case LfoShape::softSquare:
            if (t < 0.48f)
                return 1.0f;
            if (t < 0.5f)
                return 1.0f - 100.0f * (t - 0.48f);
            if (t < 0.98f)
                return -1.0f;
            return -1.0f + 100.0f * (t - 0.98f);
    }
    return 0.0f;
}

// The oscillator loop of the tremolo and the ring modulator: for each sample, t = phase +
// offset wrapped once into 0..1, then the phase steps by rate / sample rate (one fused
// multiply-add) and wraps once, and the sample becomes modulate(x, t). So a sample's waveform
// uses the phase before its step. Returns the phase after the block.
template <typename Modulate>
inline float runLfo(float* samples, int numSamples, float phase, float phaseOffset, float rate,
                    float inverseSampleRate, Modulate modulate) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        float t = phase + phaseOffset;
        if (t >= 1.0f)
            t -= 1.0f;
        phase = std::fma(rate, inverseSampleRate, phase);
        if (phase >= 1.0f)
            phase -= 1.0f;
        samples[i] = modulate(samples[i], t);
    }
    return phase;
}

// The shape index of a "Shape" parameter value: rounded to nearest (halves to even), 0..3.
LfoShape lfoShapeFromValue(float value);

} // namespace orv::engine::effects::detail
