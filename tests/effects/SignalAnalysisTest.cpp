/*
 * Checks the signal measurements on inputs whose answers are known: cross-correlation against a
 * delayed, scaled copy and against unrelated noise, the spectra of an impulse and of a sine that
 * falls exactly on a bin, band energy, and a centroid.
 */
#include "support/SignalAnalysis.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orv::test;

// The measurements themselves, on signals whose answers are known.

TEST(SignalAnalysis, CrossCorrelationFindsADelayedCopy)
{
    const auto noise = whiteNoise(10000, 4);
    std::vector<float> delayed(noise.size(), 0.0f);
    for (size_t i = 37; i < noise.size(); ++i)
        delayed[i] = 0.5f * noise[i - 37];
    EXPECT_NEAR(maxNormalisedCrossCorrelation(noise, noise, 0), 1.0, 1e-6);
    // The copy lags by 37 samples, so a search up to lag 40 finds it and one up to 30 does not;
    // the 0.5 gain drops out of the normalised result.
    EXPECT_NEAR(maxNormalisedCrossCorrelation(noise, delayed, 40), 1.0, 0.01);
    EXPECT_LT(maxNormalisedCrossCorrelation(noise, delayed, 30), 0.05);
    EXPECT_LT(maxNormalisedCrossCorrelation(noise, whiteNoise(10000, 9), 100), 0.05);
}

TEST(SignalAnalysis, SpectrumOfAnImpulseIsFlatAndOfASineIsALine)
{
    for (double m : magnitudeSpectrum(impulse(100, 3), 10))
        EXPECT_NEAR(m, 1.0, 1e-6);
    // 48000 * 64 / 4096 is 750 Hz, exactly bin 64 of a 4096-point (order 12) transform, so a unit
    // sine puts N/2 = 2048 there, and the 700..800 Hz band holds only that bin.
    const auto tone = sine(48000.0 * 64 / 4096, 48000.0, 4096);
    const auto magnitudes = magnitudeSpectrum(tone, 12);
    EXPECT_NEAR(magnitudes[64], 2048.0, 0.1);
    EXPECT_LT(magnitudes[80], 0.01);
    EXPECT_NEAR(bandEnergy(magnitudes, 48000.0, 12, 700.0, 800.0), 2048.0 * 2048.0, 10.0);
}

TEST(SignalAnalysis, CentroidOfASplitEcho)
{
    std::vector<float> s(20, 0.0f);
    s[10] = 0.75f;
    s[11] = 0.25f;
    // (10 * 0.75 + 11 * 0.25) / (0.75 + 0.25) = 10.25, so the samples are weighted by amplitude;
    // weighting by their squares would give about 10.1.
    EXPECT_DOUBLE_EQ(centroid(s, 5, 15), 10.25);
}
