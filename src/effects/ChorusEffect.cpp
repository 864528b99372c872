/*
 * Chorus built from three delay rings, each read at a delay swept by its own sine oscillator.
 * process works in lfoChunk pieces: first every voice's delay for the chunk, then each input
 * written to all three rings and depth times the voices' mean added to it. Blocks are sanitized on
 * entry and exit.
 */
#include "effects/ChorusEffect.h"

#include "dsp/SampleGuard.h"
#include "effects/LfoShapes.h"
#include "effects/SweptDelay.h"

#include <algorithm>
#include <cmath>

namespace orv::engine::effects
{

// Only phase is bound to a splat attribute: azimuth, mapped onto 0..1 cycles.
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
    // 55 ms covers the longest delay plus the widest sweep, 40 + 10 ms, with room to spare; at
    // 48000 Hz that is ceil(2640) + 4 = 2644 samples.
    const auto ringLength = static_cast<size_t>(std::ceil(0.055 * sampleRate)) + 4;
    buffers.clear();
    buffers.resize(static_cast<size_t>(numVoices));
    writeIndices.resize(static_cast<size_t>(numVoices));
    lfoPhases.resize(static_cast<size_t>(numVoices));
    for (int i = 0; i < numVoices; ++i)
    {
        buffers[static_cast<size_t>(i)].assign(ringLength, 0.0f);
        writeIndices[static_cast<size_t>(i)] = 0;
        // Voice i starts at i/3 of a cycle (0, 1/3 and 2/3), so the three sweeps never line up.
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
        // Converted at the rate last prepared, 44100 before any prepare: 18 ms at 48000 Hz is 864
        // samples.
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
    // Cycles per sample: 0.6 Hz at 44100 Hz is about 1.36e-5. One subtraction per step is enough
    // to wrap, since the increment stays far below one cycle.
    const float increment = rate / static_cast<float>(sampleRate);
    const float voices = static_cast<float>(numVoices);

    for (int start = 0; start < numSamples; start += detail::lfoChunk)
    {
        const int count = std::min(detail::lfoChunk, numSamples - start);

        // Every voice's delay for the chunk first. The three phase recurrences run side by
        // side; the sines and delays are then computed over whole chunks.
        alignas(32) float delay0[detail::lfoChunk], delay1[detail::lfoChunk], delay2[detail::lfoChunk];
        for (int i = 0; i < count; ++i)
        {
            // The offset is added to the value, not to the phase state, so moving the phase shifts
            // all three voices at once without disturbing their recurrences.
            delay0[i] = phase0 + phaseOffset;
            delay1[i] = phase1 + phaseOffset;
            delay2[i] = phase2 + phaseOffset;
            phase0 += increment;
            phase1 += increment;
            phase2 += increment;
            if (phase0 >= 1.0f)
                phase0 -= 1.0f;
            if (phase1 >= 1.0f)
                phase1 -= 1.0f;
            if (phase2 >= 1.0f)
                phase2 -= 1.0f;
        }
        // The tail of a short last chunk is zeroed because the sine and delay passes below always
        // run over the full lfoChunk entries.
        for (int i = count; i < detail::lfoChunk; ++i)
            delay0[i] = delay1[i] = delay2[i] = 0.0f;
        for (float* delays : { delay0, delay1, delay2 })
        {
            detail::sinesOfCycles(delays);
            for (int i = 0; i < detail::lfoChunk; ++i)
                delays[i] = baseDelaySamples + sweepSamples * (0.5f * delays[i] + 0.5f);
        }

        float* const block = samples + start;
        for (int i = 0; i < count; ++i)
        {
            // Each voice writes the input into its own ring first, then reads its swept delay.
            const float x = block[i];
            ring0[w0] = x;
            ring1[w1] = x;
            ring2[w2] = x;
            float sum = 0.0f;
            sum += detail::readSwept(ring0, length, w0, delay0[i]);
            sum += detail::readSwept(ring1, length, w1, delay1[i]);
            sum += detail::readSwept(ring2, length, w2, delay2[i]);
            w0 = w0 + 1 == length ? 0 : w0 + 1;
            w1 = w1 + 1 == length ? 0 : w1 + 1;
            w2 = w2 + 1 == length ? 0 : w2 + 1;
            // Mean of the three voices scaled by depth on top of the dry input: depth 0.6 with
            // each voice reading 0.5 gives x + 0.6 × 1.5 / 3 = x + 0.3.
            block[i] = x + depth * sum / voices;
        }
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
