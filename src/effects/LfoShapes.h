#pragma once

// The oscillator shapes shared by the modulation effects: the shape names shown in their
// "Shape" choices, the unipolar (0..1) and bipolar (-1..1) waveforms, and the sine that every
// low-frequency oscillator of the catalogue evaluates (tremolo, ring modulator, vibrato, chorus,
// flanger, wah-wah).

#include <juce_core/juce_core.h>

#include <algorithm>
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
// oscillators run once per sample per voice (three times in the chorus), and over a chunk of
// phases this vectorises to about a quarter of the library's cost, within 2e-7 of the exact
// value for 0 <= t < 2, the oscillators' range (any finite t works; far outside it the
// rounding of t itself dominates). It is evaluated as a cosine around the nearest peak, so the
// extremes come out as exactly +1 and -1 (a flanger at its oscillator minimum delays by
// exactly one sample).
inline float sineOfCycles(float t) noexcept
{
    // sin(2 pi t) = cos(2 pi q) with q = t - 1/4, reduced to -1/2..1/2; cosine is even.
    // Written without branches so that loops over many phases vectorise.
    float q = t - 0.25f;
    q -= std::nearbyint(q);
    const float magnitude = std::abs(q);
    // Past a quarter cycle, cos(2 pi a) = -cos(2 pi (1/2 - a)).
    const float a = std::min(magnitude, 0.5f - magnitude);
    // Taylor series of cos(2 pi a) in z = a^2 for 0 <= a <= 1/4 (truncation below 7e-9).
    const float z = a * a;
    constexpr float c1 = 19.739208802178716f; // (2 pi)^2 / 2!
    constexpr float c2 = 64.93939402266828f;  // (2 pi)^4 / 4!
    constexpr float c3 = 85.45681720669371f;  // (2 pi)^6 / 6!
    constexpr float c4 = 60.24464137187664f;  // (2 pi)^8 / 8!
    constexpr float c5 = 26.426256783374388f; // (2 pi)^10 / 10!
    constexpr float c6 = 7.903536371318465f;  // (2 pi)^12 / 12!
    const float p = 1.0f - z * (c1 - z * (c2 - z * (c3 - z * (c4 - z * (c5 - z * c6)))));
    return (magnitude > 0.25f ? -1.0f : 1.0f) * p;
}

// Unipolar waveform u(t), 0..1, for a phase t in 0..1. Every piece is computed and then one
// is selected, which lets loops over many phases vectorise.
inline float unipolarWave(LfoShape shape, float t) noexcept
{
    switch (shape)
    {
        case LfoShape::sine:
            return 0.5f + 0.5f * sineOfCycles(t);
        case LfoShape::triangle:
        {
            const float rising = 0.5f + 2.0f * t;
            const float falling = 1.0f - 2.0f * (t - 0.25f);
            const float risingAgain = 2.0f * (t - 0.75f);
            return t < 0.25f ? rising : (t < 0.75f ? falling : risingAgain);
        }
        case LfoShape::square:
            return t < 0.5f ? 1.0f : 0.0f;
        case LfoShape::softSquare:
        {
            // A square whose edges are linear ramps 0.02 cycle wide, so it never jumps.
            const float fall = 1.0f - 50.0f * (t - 0.48f);
            const float rise = 50.0f * (t - 0.98f);
            return t < 0.48f ? 1.0f : (t < 0.5f ? fall : (t < 0.98f ? 0.0f : rise));
        }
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
        {
            const float rising = 4.0f * t;
            const float falling = 2.0f - 4.0f * t;
            const float risingAgain = 4.0f * t - 4.0f;
            return t < 0.25f ? rising : (t < 0.75f ? falling : risingAgain);
        }
        case LfoShape::square:
            return t < 0.5f ? 1.0f : -1.0f;
        case LfoShape::softSquare:
        {
            const float fall = 1.0f - 100.0f * (t - 0.48f);
            const float rise = -1.0f + 100.0f * (t - 0.98f);
            return t < 0.48f ? 1.0f : (t < 0.5f ? fall : (t < 0.98f ? -1.0f : rise));
        }
    }
    return 0.0f;
}

// Oscillators work in chunks of this many samples: the phases first (a sequential
// recurrence), then the waveform over the whole chunk at once (independent values, which the
// compiler turns into vector code because the count is fixed).
constexpr int lfoChunk = 64;

// sin(2 pi t) for each of lfoChunk phases, in place.
inline void sinesOfCycles(float* values) noexcept
{
    for (int i = 0; i < lfoChunk; ++i)
        values[i] = sineOfCycles(values[i]);
}

// u(t) or c(t) of one shape for each of lfoChunk phases, in place.
template <LfoShape shape> inline void unipolarWaves(float* values) noexcept
{
    for (int i = 0; i < lfoChunk; ++i)
        values[i] = unipolarWave(shape, values[i]);
}

template <LfoShape shape> inline void bipolarWaves(float* values) noexcept
{
    for (int i = 0; i < lfoChunk; ++i)
        values[i] = bipolarWave(shape, values[i]);
}

// The phases of the tremolo's and ring modulator's oscillator for the next count samples
// (at most lfoChunk): each sample's t = phase + offset, wrapped once into 0..1, taken before
// the phase steps by rate / sample rate (one fused multiply-add) and wraps once. The rest of
// the chunk is zeroed. Returns the phase after the count samples.
inline float wrappedPhases(float* t, int count, float phase, float phaseOffset, float rate,
                           float inverseSampleRate) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float shifted = phase + phaseOffset;
        t[i] = shifted >= 1.0f ? shifted - 1.0f : shifted;
        phase = std::fma(rate, inverseSampleRate, phase);
        if (phase >= 1.0f)
            phase -= 1.0f;
    }
    for (int i = count; i < lfoChunk; ++i)
        t[i] = 0.0f;
    return phase;
}

// The phases of a swept delay's sine oscillator (flanger, vibrato, one chorus voice) for the
// next count samples (at most lfoChunk): t = phase + offset, taken before the phase steps by
// the increment and wraps once. The rest of the chunk is zeroed. Returns the phase after the
// count samples.
inline float sweepPhases(float* t, int count, float phase, float phaseOffset, float increment) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        t[i] = phase + phaseOffset;
        phase += increment;
        if (phase >= 1.0f)
            phase -= 1.0f;
    }
    for (int i = count; i < lfoChunk; ++i)
        t[i] = 0.0f;
    return phase;
}

// The shape index of a "Shape" parameter value: rounded to nearest (halves to even), 0..3.
LfoShape lfoShapeFromValue(float value);

} // namespace orv::engine::effects::detail
