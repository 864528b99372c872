/*
 * Drives a peaking biquad whose centre follows either the pedal value or a sine LFO, recomputing
 * coefficients once per run of 16 samples rather than per sample. setParameter stores only finite
 * values and mirrors the mode flag into the integer that process reads. The sweep's logarithms are
 * computed once when the object is built, so a refresh needs only one exponential. process cuts
 * each block into runs ending at refresh points, advances the LFO per sample, filters each run and
 * blends it with a dry copy by depth.
 */
#include "effects/WahEffect.h"

#include "effects/LfoShapes.h"
#include "dsp/SampleGuard.h"

#include <algorithm>
#include <cmath>

namespace orv::engine::effects
{

EffectDescriptor WahEffect::describe()
{
    return { "wahwah", "Wah-Wah", "Modulation", "Resonant peaking filter, pedal position or LFO swept.",
        {
            { "mode", "Mode", 0.0f, 1.0f, 1.0f, 1.0f, "", { "Pedal", "LFO" }, {} },
            { "position", "Pedal", 0.0f, 1.0f, 0.5f, 1.0f, "", {}, {} },
            { "rate", "Rate", 0.1f, 10.0f, 1.0f, 0.5f, "Hz", {}, {} },
            { "depth", "Depth", 0.0f, 1.0f, 1.0f, 1.0f, "", {}, {} },
            { "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {},
                { params::SplatAttribute::azimuth, false, 0.0f, 1.0f } },
        } };
}

namespace
{
constexpr int samplesPerUpdate = 16;
}

void WahEffect::prepare(double newSampleRate, int)
{
    sampleRate = detail::usableSampleRate(newSampleRate);
    biquad.prepare(sampleRate);
    lfoPhase = 0.0f;
    updateCountdown = 0;
}

void WahEffect::reset()
{
    biquad.reset();
    lfoPhase = 0.0f;
    updateCountdown = 0;
}

void WahEffect::setParameter(int index, float value)
{
    if (std::isfinite(value))
    {
        switch (index)
        {
            // Any value from 0.5 up selects the LFO.
            case 0: lfoMode = value >= 0.5f; break;
            case 1: position = std::clamp(value, 0.0f, 1.0f); break;
            case 2: rate = value; break;
            case 3: depth = std::clamp(value, 0.0f, 1.0f); break;
            // Keeps only the fractional cycle: 1.25 becomes 0.25 and -0.25 becomes 0.75.
            case 4: phaseOffset = value - std::floor(value); break;
            default: break;
        }
    }
    // Runs for rejected values too, so mode always matches lfoMode.
    mode = lfoMode ? 1 : 0;
}

WahEffect::Sweep WahEffect::sweep() const
{
    const float logMin = std::log10(minFrequency);
    const float logMax = std::log10(maxFrequency);
    // Depends on minFrequency, maxFrequency and peakGainDb being initialised before `fixed`, which
    // is declared after them. Dividing decibels by 40 gives the square root of the linear gain: 8
    // dB gives about 1.585.
    return { logMin, logMax - logMin, std::pow(10.0f, peakGainDb / 40.0f) };
}

void WahEffect::updateCoefficients(float pedal)
{
    // Logarithmic between the two frequencies: 400 Hz at 0, about 693 Hz at 0.5, 1200 Hz at 1.
    const float centre = std::pow(10.0f, fixed.logMin + pedal * fixed.logRange);
    biquad.setCoefficientsForAmplitude(detail::Biquad::Kind::peak, centre, q, fixed.peakAmplitude);
}

void WahEffect::process(float* samples, int numSamples)
{
    if (numSamples < 1)
        return;

    detail::sanitizeBlock(samples, numSamples);

    const bool sweeping = mode == 1;
    // Cycles per sample: 1 Hz at 48000 Hz steps the phase by about 0.0000208.
    const float increment = rate / static_cast<float>(sampleRate);
    // Large enough because a run never exceeds the countdown, which is at most 16.
    float dry[samplesPerUpdate];

    // Runs of samples between coefficient updates: an update falls on the sample whose
    // countdown is 0 or less, then 15 samples follow without one.
    int i = 0;
    while (i < numSamples)
    {
        // The countdown carries across blocks, so refreshes stay 16 samples apart whatever the
        // block sizes.
        if (updateCountdown <= 0)
        {
            // The LFO position uses the phase before this sample's step.
            updateCoefficients(sweeping ? 0.5f + 0.5f * detail::sineOfCycles(lfoPhase + phaseOffset) : position);
            updateCountdown = samplesPerUpdate;
        }
        const int run = std::min(updateCountdown, numSamples - i);
        updateCountdown -= run;
        if (sweeping)
        {
            for (int k = 0; k < run; ++k)
            {
                lfoPhase += increment;
                // A single subtraction wraps the phase as long as one step is below a full cycle.
                if (lfoPhase >= 1.0f)
                    lfoPhase -= 1.0f;
            }
        }

        float* const chunk = samples + i;
        std::copy(chunk, chunk + run, dry);
        biquad.process(chunk, run);
        for (int k = 0; k < run; ++k)
            chunk[k] = (1.0f - depth) * dry[k] + depth * chunk[k];
        i += run;
    }

    detail::sanitizeBlock(samples, numSamples);
}

} // namespace orv::engine::effects
