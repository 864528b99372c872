#pragma once

// The second-order section behind the filter, the tilt EQ and the wah-wah: the RBJ Audio EQ
// Cookbook responses, realised as a trapezoidal state-variable filter in single precision.
//
// Why not the cookbook's direct form: its state is the last two inputs and outputs, which only
// make sense together with the coefficients that produced them. When a bound parameter makes the
// coefficients jump (a cutoff following azimuth wraps from one end of its range to the other
// behind the listener), that state is suddenly wrong for the new filter and rings out far louder
// than either setting would play (a resonant low-pass jumping from 20 kHz to 20 Hz peaked at
// hundreds of times its input), and jumps repeated block after block pumped it up without limit.
//
// Here the state is that of two trapezoidal integrators. For any corner frequency and damping,
// one step with the input silent can only shrink it (the step is a contraction), and so can any
// mixture of two such steps: coefficients moved in a straight line from one setting to another
// keep the state bounded by what the input put in, however often they move. A change is glided
// over a few milliseconds rather than jumped, so that the state has time to settle into the new
// filter before the output mix changes: an abrupt change from a narrow boost to a broad cut would
// otherwise send the boost's stored resonance straight out at the cut's large mix.
//
// For coefficients that stay put it is exactly the cookbook filter: the cookbook designs are the
// bilinear transform of an analogue prototype prewarped at the corner, and the state-variable
// section is the same transform of the same prototype.

#include <cmath>
#include <limits>

namespace orv::engine::effects::detail
{

struct Biquad
{
    enum class Kind
    {
        lowPass,
        highPass,
        bandPass, // 0 dB at the centre
        notch,
        peak,
        lowShelf, // the cookbook shelf with Q = 0.5
        highShelf
    };

    // One step, with s1, s2 the two integrator states before it and x the input:
    //   y   = c1 s1 + c2 s2 + d x
    //   s1' = a11 s1 + a12 s2 + b1 x
    //   s2' = s2 + (a22MinusOne s2 + a21 s1 + b2 x)
    // The second state moves by small increments at low corner frequencies, so it is updated by
    // its increment: 1 + a22MinusOne would round away most of the pole's distance from 1 there.
    struct Coefficients
    {
        float a11 = 0.0f, a12 = 0.0f, a21 = 0.0f, a22MinusOne = 0.0f;
        float b1 = 0.0f, b2 = 0.0f;
        float c1 = 0.0f, c2 = 0.0f, d = 1.0f; // a new section passes the signal unchanged
    };

    Coefficients coefficients;
    double sampleRate = 44100.0;
    float s1 = 0.0f, s2 = 0.0f;

    // A glide in progress: `step` is added to the coefficients after each of the next
    // `glideRemaining` samples, and the last one lands exactly on `target`.
    Coefficients target;
    Coefficients step;
    int glideRemaining = 0;

    // Stores the rate; state to rest, any glide finished.
    void prepare(double newSampleRate);
    // State back to rest and any glide finished; coefficients stay.
    void reset();

    // Sets the coefficients for a corner or centre frequency in Hz (used as given), a Q (the
    // peak, pass and notch filters) and a gain in dB (the peak and the shelves): at once, or in
    // equal steps over the next glideSamples samples. The state carries on either way.
    void setCoefficients(Kind kind, float frequencyHz, float q, float gainDb, int glideSamples = 0);
    // The same with the gain given as the cookbook's A = 10^(dB / 40), for callers that
    // refresh coefficients often at a fixed gain.
    void setCoefficientsForAmplitude(Kind kind, float frequencyHz, float q, float A, int glideSamples = 0);

    // Filters in place. A sample whose output would not be finite comes out as 0 and restarts
    // the section from rest.
    void process(float* samples, int numSamples) noexcept;
};

// One sample through a section with coefficients c and states s1, s2 (kept in the caller's
// locals, so that a loop holds them in registers): returns the output. An output that would not
// be finite (an overflow, or a non-finite input, which would recirculate for ever) comes out as 0
// and restarts the section from rest; a non-finite state always shows in the output.
inline float stepSection(const Biquad::Coefficients& c, float& s1, float& s2, float x) noexcept
{
    const float y = std::fma(c.c1, s1, std::fma(c.c2, s2, c.d * x));
    if (! (std::abs(y) <= std::numeric_limits<float>::max()))
    {
        s1 = s2 = 0.0f;
        return 0.0f;
    }
    // Each state's own term innermost for the first, outermost for the second: the shortest
    // chain of dependent operations from one sample to the next.
    const float next1 = std::fma(c.a12, s2, std::fma(c.a11, s1, c.b1 * x));
    s2 = s2 + std::fma(c.a22MinusOne, s2, std::fma(c.a21, s1, c.b2 * x));
    s1 = next1;
    return y;
}

// Moves gliding coefficients c on by one sample's step.
inline void advanceGlide(Biquad::Coefficients& c, const Biquad::Coefficients& step) noexcept
{
    c.a11 += step.a11;
    c.a12 += step.a12;
    c.a21 += step.a21;
    c.a22MinusOne += step.a22MinusOne;
    c.b1 += step.b1;
    c.b2 += step.b2;
    c.c1 += step.c1;
    c.c2 += step.c2;
    c.d += step.d;
}

// How long the filter and the tilt EQ take to move to new coefficients: a few milliseconds,
// quick enough to follow a parameter that moves every block, slow enough for the state to settle.
inline int coefficientGlideSamples(double sampleRate)
{
    return static_cast<int>(0.004 * sampleRate + 0.5);
}

// The corner-frequency limit of the filter and the tilt EQ: 20 Hz below 20 Hz, otherwise at
// most 0.45 of the sample rate, where the cookbook formulas still behave.
inline float limitFilterFrequency(float frequencyHz, double sampleRate)
{
    if (frequencyHz < 20.0f)
        return 20.0f;
    const auto ceiling = static_cast<float>(0.45 * sampleRate);
    return frequencyHz < ceiling ? frequencyHz : ceiling;
}

} // namespace orv::engine::effects::detail
