// juce::dsp::FFT must run on FFTW: JUCE's own fallback transform is 10-30 times slower, which
// would put 256 spectral voices out of reach. The test executables stand between JUCE and
// FFTW (support/FftwProbe) and count the calls: the fallback never makes an FFTW plan.

#include "support/FftwProbe.h"
#include "support/TestSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace orv::test;

namespace
{

TEST(FftEngine, MakingAnFftPlansItWithFftw)
{
    const FftwCallCounter counter;
    juce::dsp::FFT fft(10);
    const auto calls = counter.calls();
    // One forward and one inverse complex plan, one real forward and one real inverse plan.
    EXPECT_EQ(calls.complexPlans, 2);
    EXPECT_EQ(calls.realForwardPlans, 1);
    EXPECT_EQ(calls.realInversePlans, 1);
    EXPECT_EQ(fft.getSize(), 1024);
}

TEST(FftEngine, TransformsRunInFftwAndRoundTrip)
{
    juce::dsp::FFT fft(10);
    const auto signal = whiteNoise(1024, 3, 1.0f);

    std::vector<float> buffer(2048, 0.0f);
    std::copy(signal.begin(), signal.end(), buffer.begin());
    const FftwCallCounter counter;
    fft.performRealOnlyForwardTransform(buffer.data(), true);
    EXPECT_EQ(counter.calls().realForwardExecutions, 1);

    // Bin 5 of the real transform is the plain DFT sum (unscaled).
    double re = 0.0, im = 0.0;
    for (int n = 0; n < 1024; ++n)
    {
        re += signal[static_cast<size_t>(n)] * std::cos(2.0 * 3.14159265358979323846 * 5 * n / 1024);
        im -= signal[static_cast<size_t>(n)] * std::sin(2.0 * 3.14159265358979323846 * 5 * n / 1024);
    }
    EXPECT_NEAR(buffer[10], re, 1e-4);
    EXPECT_NEAR(buffer[11], im, 1e-4);

    fft.performRealOnlyInverseTransform(buffer.data());
    EXPECT_EQ(counter.calls().realInverseExecutions, 1);
    for (int n = 0; n < 1024; ++n)
        ASSERT_NEAR(buffer[static_cast<size_t>(n)], signal[static_cast<size_t>(n)], 1e-5);

    std::vector<juce::dsp::Complex<float>> in(1024), spectrum(1024), back(1024);
    for (int n = 0; n < 1024; ++n)
        in[static_cast<size_t>(n)] = { signal[static_cast<size_t>(n)], 0.0f };
    fft.perform(in.data(), spectrum.data(), false);
    fft.perform(spectrum.data(), back.data(), true);
    EXPECT_EQ(counter.calls().complexExecutions, 2);
    for (int n = 0; n < 1024; ++n)
        ASSERT_NEAR(back[static_cast<size_t>(n)].real(), signal[static_cast<size_t>(n)], 1e-5);
}

} // namespace
