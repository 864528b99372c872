/*
 * Spectral and time-domain measures built on juce::dsp::FFT: magnitudeSpectrum feeds bandEnergy,
 * and maxNormalisedCrossCorrelation uses energy for its normalisation. Each call builds its own
 * FFT object sized from its order, so no state is shared between calls.
 */
#include "support/SignalAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace orv::test
{

std::vector<double> magnitudeSpectrum(const std::vector<float>& samples, int order)
{
    const int size = 1 << order;
    juce::dsp::FFT fft(order);
    // The real-only transform needs 2N floats of work space; samples past N are dropped, and a
    // shorter signal stays zero-padded.
    std::vector<float> work(static_cast<size_t>(2 * size), 0.0f);
    std::copy_n(samples.begin(), std::min(samples.size(), static_cast<size_t>(size)), work.begin());
    fft.performRealOnlyForwardTransform(work.data(), true);
    // With the non-negative-frequencies flag, bin k arrives as the pair work[2k], work[2k+1];
    // order 10 gives N = 1024 and 513 magnitudes.
    std::vector<double> magnitudes(static_cast<size_t>(size / 2 + 1));
    for (int k = 0; k <= size / 2; ++k)
        magnitudes[static_cast<size_t>(k)] = std::hypot(static_cast<double>(work[static_cast<size_t>(2 * k)]),
                                                        static_cast<double>(work[static_cast<size_t>(2 * k + 1)]));
    return magnitudes;
}

double energy(const std::vector<float>& samples, int from, int to)
{
    // A negative to, or one past the end, means up to the last sample.
    const int end = to < 0 || to > static_cast<int>(samples.size()) ? static_cast<int>(samples.size()) : to;
    double sum = 0.0;
    for (int i = from; i < end; ++i)
        sum += static_cast<double>(samples[static_cast<size_t>(i)]) * samples[static_cast<size_t>(i)];
    return sum;
}

double maxNormalisedCrossCorrelation(const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    const double norm = std::sqrt(energy(a) * energy(b));
    if (norm <= 0.0)
        return 0.0;
    // Through the spectrum: corr[lag] = IFFT(conj(A) B), zero-padded so nothing wraps.
    int order = 1;
    // The transform length is the smallest power of two at least twice the longer signal: two
    // 1000-sample signals need 2000, which gives order 11 and size 2048.
    while ((1 << order) < static_cast<int>(2 * std::max(a.size(), b.size())))
        ++order;
    const int size = 1 << order;
    juce::dsp::FFT fft(order);
    using Complex = juce::dsp::Complex<float>;
    std::vector<Complex> ta(static_cast<size_t>(size)), tb(static_cast<size_t>(size)), fa(ta.size()), fb(ta.size());
    for (size_t i = 0; i < a.size(); ++i)
        ta[i] = Complex(a[i], 0.0f);
    for (size_t i = 0; i < b.size(); ++i)
        tb[i] = Complex(b[i], 0.0f);
    fft.perform(ta.data(), fa.data(), false);
    fft.perform(tb.data(), fb.data(), false);
    for (size_t k = 0; k < fa.size(); ++k)
        fa[k] = std::conj(fa[k]) * fb[k];
    fft.perform(fa.data(), ta.data(), true); // JUCE scales the inverse by 1/size
    double best = 0.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        // Negative lags sit at the end of the circular result, so lag -3 reads index size - 3.
        const auto index = static_cast<size_t>(lag >= 0 ? lag : size + lag);
        best = std::max(best, std::abs(static_cast<double>(ta[index].real())) / norm);
    }
    return best;
}

double bandEnergy(const std::vector<double>& magnitudes, double sampleRate, int order, double lowHz, double highHz)
{
    // Bins are sampleRate / 2^order apart: 48000 Hz at order 10 gives 46.875 Hz. A bin counts when
    // its frequency lies in [lowHz, highHz).
    const double binHz = sampleRate / static_cast<double>(1 << order);
    double sum = 0.0;
    for (size_t k = 0; k < magnitudes.size(); ++k)
    {
        const double f = static_cast<double>(k) * binHz;
        if (f >= lowHz && f < highHz)
            sum += magnitudes[k] * magnitudes[k];
    }
    return sum;
}

double centroid(const std::vector<float>& samples, int from, int to)
{
    double weighted = 0.0, total = 0.0;
    for (int i = std::max(0, from); i < std::min(to, static_cast<int>(samples.size())); ++i)
    {
        const double m = std::abs(static_cast<double>(samples[static_cast<size_t>(i)]));
        weighted += m * i;
        total += m;
    }
    // -1 marks a range with no magnitude at all, a value no real index can take.
    return total > 0.0 ? weighted / total : -1.0;
}

} // namespace orv::test
