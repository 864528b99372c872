#include "effects/ChorusEffect.h"

#include "effects/LfoShapes.h"
#include "effects/SampleGuard.h"
#include "effects/SweptDelay.h"

#include <algorithm>
#include <cmath>

namespace orv::engine::effects
{

EffectDescriptor ChorusEffect::describe()
{
    return { "chorus", "Chorus", "Modulation", "Three modulated delay voices mixed with the input.",
        {
            { "rate", "Rate", 0.05f, 5.0f, 0.6f, 0.5f, "Hz", {}, {} },
            { "delay", "Delay", 5.0f, 40.0f, 18.0f, 1.0f, "ms", {}, {} },
            { "sweep", "Sweep", 0.5f, 10.0f, 4.0f, 0.6f, "ms", {}, {} },
            { "depth", "Depth", 0.0f, 1.0f, 0.6f, 1.0f, "", {}, {} },
            { "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {},
                { params::SplatAttribute::azimuth, false, 0.0f, 1.0f } },
        } };
}

namespace
{
constexpr int chorusVoices = 3;
}

void ChorusEffect::prepare(double newSampleRate, int)
{
    sampleRate = detail::usableSampleRate(newSampleRate);
    sampleRateFloat = static_cast<float>(sampleRate);
    numVoices = chorusVoices;
    const auto ringLength = static_cast<size_t>(std::ceil(0.055 * sampleRate)) + 4;
    buffers.clear();
    buffers.resize(static_cast<size_t>(numVoices));
    writeIndices.resize(static_cast<size_t>(numVoices));
    lfoPhases.resize(static_cast<size_t>(numVoices));
    for (int i = 0; i < numVoices; ++i)
    {
        buffers[static_cast<size_t>(i)].assign(ringLength, 0.0f);
        writeIndices[static_cast<size_t>(i)] = 0;
        lfoPhases[static_cast<size_t>(i)] = static_cast<float>(i) / static_cast<float>(numVoices);
    }
}

void ChorusEffect::reset()
{
    for (int i = 0; i < numVoices; ++i)
    {
        auto& ring = buffers[static_cast<size_t>(i)];
        std::fill(ring.begin(), ring.end(), 0.0f);
        writeIndices[static_cast<size_t>(i)] = 0;
        lfoPhases[static_cast<size_t>(i)] = static_cast<float>(i) / static_cast<float>(numVoices);
    }
}

void ChorusEffect::setParameter(int index, float value)
{
    if (! std::isfinite(value))
        return;
    switch (index)
    {
        case 0: rate = value; break;
        case 1: baseDelaySamples = value * 0.001f * sampleRateFloat; break;
        case 2: sweepSamples = value * 0.001f * sampleRateFloat; break;
        case 3: depth = value; break;
        case 4: phaseOffset = value - std::floor(value); break;
        default: break;
    }
}

void ChorusEffect::process(float* samples, int numSamples)
{
    // prepare makes three rings of one length; anything else is an unprepared chorus.
    if (numVoices != chorusVoices || buffers.size() != static_cast<size_t>(chorusVoices) || numSamples < 1)
        return;
    const int length = static_cast<int>(buffers[0].size());
    if (length < 5)
        return;

    detail::sanitizeBlock(samples, numSamples);

    float* const ring0 = buffers[0].data();
    float* const ring1 = buffers[1].data();
    float* const ring2 = buffers[2].data();
    int w0 = writeIndices[0], w1 = writeIndices[1], w2 = writeIndices[2];
    float phase0 = lfoPhases[0], phase1 = lfoPhases[1], phase2 = lfoPhases[2];
    const float increment = rate / static_cast<float>(sampleRate);
    const float voices = static_cast<float>(numVoices);

    const auto voiceStep = [&](float* ring, int& w, float& phase, float x) {
        ring[w] = x;
        const float d = baseDelaySamples + sweepSamples * (0.5f * detail::sineOfCycles(phase + phaseOffset) + 0.5f);
        const float read = detail::readSwept(ring, length, w, d);
        w = w + 1 == length ? 0 : w + 1;
        phase += increment;
        if (phase >= 1.0f)
            phase -= 1.0f;
        return read;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        float sum = 0.0f;
        sum += voiceStep(ring0, w0, phase0, x);
        sum += voiceStep(ring1, w1, phase1, x);
        sum += voiceStep(ring2, w2, phase2, x);
        samples[i] = x + depth * sum / voices;
    }

    writeIndices[0] = w0;
    writeIndices[1] = w1;
    writeIndices[2] = w2;
    lfoPhases[0] = phase0;
    lfoPhases[1] = phase1;
    lfoPhases[2] = phase2;
    detail::sanitizeBlock(samples, numSamples);
}

} // namespace orv::engine::effects
