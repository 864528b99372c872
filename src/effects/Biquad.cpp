#include "effects/Biquad.h"

#include "effects/SampleGuard.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::engine::effects::detail
{

void Biquad::prepare(double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    const auto channels = static_cast<size_t>(std::max(1, numChannels));
    for (auto* state : { &x1, &x2, &y1, &y2 })
        state->assign(channels, 0.0f);
}

void Biquad::reset()
{
    for (auto* state : { &x1, &x2, &y1, &y2 })
        std::fill(state->begin(), state->end(), 0.0f);
}

void Biquad::setCoefficients(Kind kind, float frequencyHz, float q, float gainDb)
{
    setCoefficientsForAmplitude(kind, frequencyHz, q, std::pow(10.0f, gainDb / 40.0f));
}

void Biquad::setCoefficientsForAmplitude(Kind kind, float frequencyHz, float q, float A)
{
    constexpr float twoPi = 6.283185307179586f;
    // A Q of zero or below has no filter: its bandwidth term would be infinite or negative.
    const float safeQ = q > 1.0e-3f ? q : 1.0e-3f;
    const float w0 = twoPi * frequencyHz / static_cast<float>(sampleRate);
    const float c = std::cos(w0);
    const float s = std::sin(w0);
    const float alpha = s / (2.0f * safeQ);

    float nb0 = 1.0f, nb1 = 0.0f, nb2 = 0.0f, na0 = 1.0f, na1 = 0.0f, na2 = 0.0f;
    switch (kind)
    {
        case Kind::lowPass:
            nb0 = (1.0f - c) / 2.0f;
            nb1 = 1.0f - c;
            nb2 = (1.0f - c) / 2.0f;
            na0 = 1.0f + alpha;
            na1 = -2.0f * c;
            na2 = 1.0f - alpha;
            break;
        case Kind::highPass:
            nb0 = (1.0f + c) / 2.0f;
            nb1 = -(1.0f + c);
            nb2 = (1.0f + c) / 2.0f;
            na0 = 1.0f + alpha;
            na1 = -2.0f * c;
            na2 = 1.0f - alpha;
            break;
        case Kind::bandPass:
            nb0 = alpha;
            nb1 = 0.0f;
            nb2 = -alpha;
            na0 = 1.0f + alpha;
            na1 = -2.0f * c;
            na2 = 1.0f - alpha;
            break;
        case Kind::notch:
            nb0 = 1.0f;
            nb1 = -2.0f * c;
            nb2 = 1.0f;
            na0 = 1.0f + alpha;
            na1 = -2.0f * c;
            na2 = 1.0f - alpha;
            break;
        case Kind::peak:
            nb0 = 1.0f + alpha * A;
            nb1 = -2.0f * c;
            nb2 = 1.0f - alpha * A;
            na0 = 1.0f + alpha / A;
            na1 = -2.0f * c;
            na2 = 1.0f - alpha / A;
            break;
        case Kind::lowShelf:
        {
            const float twoRootAs = 2.0f * std::sqrt(A) * s;
            nb0 = A * ((A + 1.0f) - (A - 1.0f) * c + twoRootAs);
            nb1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
            nb2 = A * ((A + 1.0f) - (A - 1.0f) * c - twoRootAs);
            na0 = (A + 1.0f) + (A - 1.0f) * c + twoRootAs;
            na1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
            na2 = (A + 1.0f) + (A - 1.0f) * c - twoRootAs;
            break;
        }
        case Kind::highShelf:
        {
            const float twoRootAs = 2.0f * std::sqrt(A) * s;
            nb0 = A * ((A + 1.0f) + (A - 1.0f) * c + twoRootAs);
            nb1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
            nb2 = A * ((A + 1.0f) + (A - 1.0f) * c - twoRootAs);
            na0 = (A + 1.0f) - (A - 1.0f) * c + twoRootAs;
            na1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
            na2 = (A + 1.0f) - (A - 1.0f) * c - twoRootAs;
            break;
        }
    }

    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

void Biquad::process(float* samples, int numSamples, int channel) noexcept
{
    const auto ch = static_cast<size_t>(channel);
    if (numSamples < 1 || ch >= x1.size())
        return;

    // The state lives in registers for the block.
    float xm1 = x1[ch], xm2 = x2[ch], ym1 = y1[ch], ym2 = y2[ch];
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float y = b0 * x + b1 * xm1 + b2 * xm2 - a1 * ym1 - a2 * ym2;
        if (! (std::abs(y) <= std::numeric_limits<float>::max()))
        {
            // An overflow or a non-finite input would recirculate for ever: the section
            // restarts from rest and the next sample is filtered normally. (A predicted
            // branch, so the feedback path stays short.)
            xm1 = xm2 = ym1 = ym2 = 0.0f;
            samples[i] = 0.0f;
            continue;
        }
        xm2 = xm1;
        xm1 = x;
        ym2 = ym1;
        ym1 = y;
        samples[i] = y;
    }

    // A decay that has fallen below audibility is ended before it turns into denormals.
    x1[ch] = sanitize(xm1);
    x2[ch] = sanitize(xm2);
    y1[ch] = sanitize(ym1);
    y2[ch] = sanitize(ym2);
}

} // namespace orv::engine::effects::detail
