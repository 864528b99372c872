#pragma once

// Measurements over whole signals that several DSP suites need: the magnitude spectrum of an
// impulse response, energy, and the correlation between two outputs.

#include <vector>

namespace orv::test
{

// Magnitudes |X[k]| for k = 0..N/2 of the zero-padded (or truncated) signal, N = 2^order.
std::vector<double> magnitudeSpectrum(const std::vector<float>& samples, int order);

// Sum of squares.
double energy(const std::vector<float>& samples, int from = 0, int to = -1);

// Largest |normalised cross-correlation| of a and b over lags -maxLag..maxLag
// (sum a[n] b[n + lag] / sqrt(energy(a) energy(b))). 1 for identical signals at lag 0.
double maxNormalisedCrossCorrelation(const std::vector<float>& a, const std::vector<float>& b, int maxLag);

// Energy in the band lowHz..highHz of a spectrum from magnitudeSpectrum (2^order points).
double bandEnergy(const std::vector<double>& magnitudes, double sampleRate, int order, double lowHz, double highHz);

// The centre of mass of |samples| between from and to (exclusive): where an echo spread over
// neighbouring samples by interpolation really sits.
double centroid(const std::vector<float>& samples, int from, int to);

} // namespace orv::test
