#include "dsp/QuarnDecorrelator.h"

#include "dsp/SampleGuard.h"

#include <algorithm>
#include <cmath>

namespace
{
// JUCE's Random as a stream of floats: a 48-bit linear congruential generator whose draw is
// bits 16 to 47 of the next state times 2^-32, capped at the float just below 1. Written out
// here because JUCE 7's nextFloat caps at 1 - epsilon instead, one float lower.
class SeedStream
{
public:
    explicit SeedStream(uint32_t seed) : state(static_cast<uint64_t>(seed)) { }

    float nextFloat()
    {
        state = (state * 0x5DEECE66Dull + 11u) & 0xFFFFFFFFFFFFull;
        const auto bits = static_cast<uint32_t>(state >> 16);
        const float u = static_cast<float>(bits) * 0x1p-32f;
        return u < 1.0f ? u : std::nextafter(1.0f, 0.0f);
    }

private:
    uint64_t state;
};
} // namespace

void QuarnDecorrelator::prepare(double newSampleRate)
{
    sampleRate = orv::engine::effects::detail::usableSampleRate(newSampleRate);
    const int ringLength = static_cast<int>(std::ceil(0.04 * sampleRate)) + 2;
    for (auto& section : sections)
        section.prepare(ringLength);
    updateDelays();
    setDiffusion(diffusion);
}

void QuarnDecorrelator::reset()
{
    for (auto& section : sections)
        section.reset();
}

void QuarnDecorrelator::setSeed(uint32_t seed)
{
    static constexpr std::array<float, numSections> strataStarts { 0.25f, 0.4375f, 0.625f, 0.8125f };
    SeedStream stream(seed);
    for (int k = 0; k < numSections; ++k)
        ratios[static_cast<size_t>(k)] = std::fma(0.1875f, stream.nextFloat(), strataStarts[static_cast<size_t>(k)]);
    updateDelays();
}

void QuarnDecorrelator::setSize(float milliseconds)
{
    if (std::isnan(milliseconds))
        return;
    sizeMs = std::clamp(milliseconds, minSizeMs, maxSizeMs);
    updateDelays();
}

void QuarnDecorrelator::setDiffusion(float newDiffusion)
{
    if (std::isnan(newDiffusion))
        return;
    diffusion = std::clamp(newDiffusion, 0.0f, maxDiffusion);
    for (int k = 0; k < numSections; ++k)
        sections[static_cast<size_t>(k)].allpassGain = (k % 2 == 0) ? diffusion : -diffusion;
}

void QuarnDecorrelator::updateDelays()
{
    const auto rate = static_cast<float>(sampleRate);
    for (int k = 0; k < numSections; ++k)
    {
        auto& section = sections[static_cast<size_t>(k)];
        if (section.length == 0)
            continue;
        const float v = ratios[static_cast<size_t>(k)] * sizeMs * 0.001f * rate;
        section.setDelay(static_cast<int>(std::round(v)));
    }
}

void QuarnDecorrelator::process(float* samples, int numSamples) noexcept
{
    if (numSamples < 1 || sections[0].length == 0)
        return;
    // A non-finite input sample enters as silence, so it never settles in the rings.
    orv::engine::effects::detail::sanitizeBlock(samples, numSamples);
    // Each section filters the whole block before the next: the same arithmetic as running
    // the four per sample, with one section's state in registers at a time.
    for (auto& section : sections)
        section.process(samples, numSamples);
}
