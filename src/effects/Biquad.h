#pragma once

// The second-order section behind the filter, the tilt EQ and the wah-wah: RBJ Audio EQ
// Cookbook coefficients, processed in direct form I in single precision.

#include <vector>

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

    // Coefficients, already divided by a0. A new section passes the signal unchanged.
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    double sampleRate = 44100.0;
    // The last two inputs and outputs, one entry per channel.
    std::vector<float> x1, x2, y1, y2;

    // Stores the rate and gives every state list numChannels zeros. Allocates.
    void prepare(double newSampleRate, int numChannels = 1);
    // State back to zero; coefficients stay.
    void reset();

    // Sets the coefficients for a corner or centre frequency in Hz (used as given), a Q (the
    // peak, pass and notch filters) and a gain in dB (the peak and the shelves).
    void setCoefficients(Kind kind, float frequencyHz, float q, float gainDb);
    // The same with the gain given as the cookbook's A = 10^(dB / 40), for callers that
    // refresh coefficients often at a fixed gain.
    void setCoefficientsForAmplitude(Kind kind, float frequencyHz, float q, float A);

    // Filters one channel in place: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2. A sample whose
    // output would not be finite comes out as 0 and restarts the section from rest.
    void process(float* samples, int numSamples, int channel = 0) noexcept;
};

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
