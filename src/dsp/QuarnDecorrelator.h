#pragma once

// A cascade of four Schroeder allpass sections whose delays are drawn from a seed: each seed
// gives its own phase response with an unchanged magnitude spectrum, so copies of one signal
// decorrelated with different seeds sound alike but no longer fuse.

#include "dsp/QuarnAllpassSchroeder.h"

#include <array>
#include <cstdint>

class QuarnDecorrelator
{
public:
    static constexpr int numSections = 4;
    static constexpr float minSizeMs = 0.5f;
    static constexpr float maxSizeMs = 40.0f;
    static constexpr float maxDiffusion = 0.9f;

    std::array<QuarnAllpassSchroeder, numSections> sections; // in series, section 0 first
    std::array<float, numSections> ratios { 0.3f, 0.5f, 0.7f, 0.9f }; // delay / size per section
    double sampleRate = 44100.0;
    float sizeMs = 12.0f;
    float diffusion = 0.6f;

    // Rings of ceil(0.04 x rate) + 2 samples (the largest size plus two), delays from the
    // current ratios and size, gains +d, -d, +d, -d. Allocates.
    void prepare(double newSampleRate);
    // Clears the rings; delays and gains stay.
    void reset();

    // Draws the four ratios from the seed, one in each stratum 0.25..0.4375, 0.4375..0.625,
    // 0.625..0.8125, 0.8125..1 (so the sections stay ordered from shortest to longest), with
    // the stream of JUCE's Random seeded with the seed widened without sign extension.
    void setSeed(uint32_t seed);
    // Size clamped to 0.5..40 ms; the rings keep their contents, only the read distance changes.
    void setSize(float milliseconds);
    // Diffusion clamped to 0..0.9; the gains become +d, -d, +d, -d at once.
    void setDiffusion(float newDiffusion);

    // Each prepared section's delay: ratio x size in samples, rounded half away from zero,
    // clamped to its ring.
    void updateDelays();

    // In place through sections 0 to 3. Passes the block unchanged before prepare.
    void process(float* samples, int numSamples) noexcept;
};
