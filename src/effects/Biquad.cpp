#include "effects/Biquad.h"

#include "dsp/SampleGuard.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::engine::effects::detail
{

void Biquad::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Biquad::reset()
{
    s1 = s2 = 0.0f;
    if (glideRemaining > 0)
        coefficients = target;
    glideRemaining = 0;
}

void Biquad::setCoefficients(Kind kind, float frequencyHz, float q, float gainDb, int glideSamples)
{
    setCoefficientsForAmplitude(kind, frequencyHz, q, std::pow(10.0f, gainDb / 40.0f), glideSamples);
}

void Biquad::setCoefficientsForAmplitude(Kind kind, float frequencyHz, float q, float A, int glideSamples)
{
    constexpr double pi = 3.14159265358979323846;
    // A Q of zero or below has no filter: its bandwidth term would be infinite or negative.
    const double safeQ = q > 1.0e-3f ? q : 1.0e-3;
    // The integrators' gain, tan(w0 / 2): the cookbook's prewarping. Kept below the Nyquist
    // frequency, where the tangent would turn over (the effects limit their frequencies well
    // inside this). The tangent in single precision is exact enough (its relative error moves
    // the corner by far less than a cent) and cheaper; what follows needs double precision,
    // where it takes differences of nearly equal numbers at low corner frequencies.
    const double halfW0 = std::clamp(pi * static_cast<double>(frequencyHz) / sampleRate, 1.0e-7, 0.49 * pi);
    double gain = std::tan(static_cast<float>(halfW0));

    // The prototype's integrator gain and damping, and its output as a mix of the input, the
    // band-pass value (which peaks at 1/damping) and the low-pass value:
    // y = m0 x + m1 band + m2 low.
    const double a = A;
    const bool shelf = kind == Kind::lowShelf || kind == Kind::highShelf;
    const double damping = shelf ? 2.0 : 1.0 / (kind == Kind::peak ? safeQ * a : safeQ);
    double m0 = 0.0, m1 = 0.0, m2 = 0.0;
    switch (kind)
    {
        case Kind::lowPass: m2 = 1.0; break;
        case Kind::highPass:
            m0 = 1.0;
            m1 = -damping;
            m2 = -1.0;
            break;
        case Kind::bandPass: m1 = damping; break;
        case Kind::notch:
            m0 = 1.0;
            m1 = -damping;
            break;
        case Kind::peak:
            m0 = 1.0;
            m1 = damping * (a * a - 1.0);
            break;
        case Kind::lowShelf:
            // The shelves' corner moves by sqrt(A) so that the pair of poles and zeros sits
            // where the cookbook puts it; Q 0.5 (damping 2) whatever the caller asks.
            gain /= std::sqrt(a);
            m0 = 1.0;
            m1 = damping * (a - 1.0);
            m2 = a * a - 1.0;
            break;
        case Kind::highShelf:
            gain *= std::sqrt(a);
            m0 = a * a;
            m1 = damping * (1.0 - a) * a;
            m2 = 1.0 - a * a;
            break;
    }

    // One trapezoidal step of the two integrators, solved for the band and low values:
    //   band = h (s1 + g (x - s2)),  low = s2 + g band,  s1' = 2 band - s1,  s2' = 2 low - s2
    // with h = 1 / (1 + g (g + k)), written out as the state update in the header.
    const double h = 1.0 / (1.0 + gain * (gain + damping));
    const double gh = gain * h;
    const double ggh = gain * gh;
    Coefficients next;
    next.a11 = static_cast<float>((1.0 - gain * (gain + damping)) * h);
    next.a12 = static_cast<float>(-2.0 * gh);
    next.a21 = static_cast<float>(2.0 * gh);
    next.a22MinusOne = static_cast<float>(-2.0 * ggh);
    next.b1 = static_cast<float>(2.0 * gh);
    next.b2 = static_cast<float>(2.0 * ggh);
    next.c1 = static_cast<float>((m1 + m2 * gain) * h);
    next.c2 = static_cast<float>(m2 * (1.0 - ggh) - m1 * gh);
    next.d = static_cast<float>(m0 + m1 * gh + m2 * ggh);

    // A section at rest has nothing to settle, so it takes new coefficients at once (the first
    // ones after prepare or reset among them).
    target = next;
    if (glideSamples <= 0 || (s1 == 0.0f && s2 == 0.0f))
    {
        coefficients = next;
        glideRemaining = 0;
        return;
    }
    const float steps = static_cast<float>(glideSamples);
    const Coefficients& from = coefficients;
    step = { (next.a11 - from.a11) / steps, (next.a12 - from.a12) / steps, (next.a21 - from.a21) / steps,
             (next.a22MinusOne - from.a22MinusOne) / steps, (next.b1 - from.b1) / steps, (next.b2 - from.b2) / steps,
             (next.c1 - from.c1) / steps, (next.c2 - from.c2) / steps, (next.d - from.d) / steps };
    glideRemaining = glideSamples;
}

void Biquad::process(float* samples, int numSamples) noexcept
{
    if (numSamples < 1)
        return;

    // The state lives in registers for the block.
    float state1 = s1, state2 = s2;
    int i = 0;
    if (glideRemaining > 0)
    {
        Coefficients c = coefficients;
        const int gliding = std::min(glideRemaining, numSamples);
        for (; i < gliding; ++i)
        {
            samples[i] = stepSection(c, state1, state2, samples[i]);
            advanceGlide(c, step);
        }
        glideRemaining -= gliding;
        coefficients = glideRemaining > 0 ? c : target;
    }

    const Coefficients c = coefficients;
    for (; i < numSamples; ++i)
        samples[i] = stepSection(c, state1, state2, samples[i]);

    // A decay that has fallen below audibility is ended before it turns into denormals.
    s1 = sanitize(state1);
    s2 = sanitize(state2);
}

} // namespace orv::engine::effects::detail
