#include "effects/DelayEffect.h"

#include "dsp/SampleGuard.h"
#include "effects/SweptDelay.h"

#include <algorithm>
#include <cmath>

namespace orv::engine::effects
{

EffectDescriptor DelayEffect::describe()
{
    return { "delay", "Delay", "Time", "Feedback delay with damping and gliding delay time.",
        {
            { "time", "Time", 1.0f, 1000.0f, 250.0f, 0.35f, "ms", {}, {} },
            { "feedback", "Feedback", 0.0f, 0.95f, 0.35f, 1.0f, "", {}, {} },
            { "tone", "Tone", 500.0f, 20000.0f, 8000.0f, 0.3f, "Hz", {}, {} },
            { "mix", "Mix", 0.0f, 1.0f, 0.35f, 1.0f, "", {}, {} },
        } };
}

void DelayEffect::prepare(double newSampleRate, int)
{
    sampleRate = static_cast<float>(detail::usableSampleRate(newSampleRate));
    buffer.assign(static_cast<size_t>(std::ceil(sampleRate)) + 4, 0.0f);
    glideCoeff = 1.0f - std::exp(-1.0f / (sampleRate * 0.05f));
    updateDampCoefficient();
    writeIndex = 0;
    // A target set for another rate may not fit this ring.
    targetDelay = std::clamp(targetDelay, 1.0f, maxDelaySamples());
    currentDelay = targetDelay;
    glideRemaining = 0.0f;
    dampState = 0.0f;
}

void DelayEffect::reset()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    currentDelay = targetDelay;
    glideRemaining = 0.0f;
    dampState = 0.0f;
}

float DelayEffect::maxDelaySamples() const
{
    return std::max(1.0f, static_cast<float>(buffer.size()) - 3.0f);
}

void DelayEffect::updateDampCoefficient()
{
    constexpr float twoPi = 6.283185307179586f;
    const float limited = std::min(tone, 0.45f * sampleRate);
    dampCoeff = 1.0f - std::exp(-twoPi * limited / sampleRate);
}

void DelayEffect::setParameter(int index, float value)
{
    if (! std::isfinite(value))
        return;
    switch (index)
    {
        case 0:
            // The glide carries on from where it is towards the new target.
            targetDelay = std::clamp(value * 0.001f * sampleRate, 1.0f, maxDelaySamples());
            glideRemaining = targetDelay - currentDelay;
            break;
        case 1:
            feedback = value;
            break;
        case 2:
            tone = value;
            updateDampCoefficient();
            break;
        case 3:
            mix = value;
            break;
        default:
            break;
    }
}

namespace
{
// One ring of the delay, the per-sample work shared by the gliding and the settled loop.
struct DelayLine
{
    float* ring;
    int length;
    float feedback, mix, dampCoeff;
    int w;
    float damp;

    // Reads `delay` samples back, damps the recirculated echo, writes the input and feedback,
    // and returns the output for input x.
    float step(float x, float delay) noexcept
    {
        const float delayed = detail::readDelayed(ring, length, w, delay);

        damp += dampCoeff * (delayed - damp);
        // Only finite, audible values enter the ring: an overflow must not recirculate.
        ring[w] = detail::sanitize(x + feedback * damp);
        w = w + 1 == length ? 0 : w + 1;

        return x + mix * (delayed - x);
    }
};
} // namespace

void DelayEffect::process(float* samples, int numSamples)
{
    const int length = static_cast<int>(buffer.size());
    if (length < 4 || numSamples < 1)
        return;

    detail::sanitizeBlock(samples, numSamples);

    DelayLine line { buffer.data(), length, feedback, mix, dampCoeff, writeIndex, dampState };

    // The glide is an exponential approach with a 50 ms time constant. It runs on the distance
    // still to go rather than on the position: stepping a position of thousands of samples in
    // single precision stops where a step falls below its resolution, short of the target by
    // up to several samples (and, through the interpolation, dulling the echo for good). The
    // distance keeps its precision down to nothing, so the glide ends exactly on the target.
    float remaining = glideRemaining;
    if (remaining == 0.0f)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = line.step(samples[i], targetDelay);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            remaining -= glideCoeff * remaining;
            samples[i] = line.step(samples[i], targetDelay - remaining);
        }
    }

    writeIndex = line.w;
    // A millionth of a sample from the target is the target.
    glideRemaining = std::abs(remaining) < 1.0e-6f ? 0.0f : remaining;
    currentDelay = targetDelay - glideRemaining;
    dampState = detail::sanitize(line.damp);
    detail::sanitizeBlock(samples, numSamples);
}

} // namespace orv::engine::effects
