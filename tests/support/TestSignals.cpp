/*
 * Builds test signals (sines, seeded noise, Butterworth-filtered noise, impulses, constants,
 * squares) and measures what a system did to them: RMS, peak, the amplitude at one frequency by a
 * one-bin DFT, the strongest frequency by scanning that DFT, and spectra from a plain radix-2 FFT.
 * Range measurements take [from, to), and endOf turns to = -1 into the buffer's end.
 * magnitudeSpectrum feeds referenceFft one Hann-windowed frame, and spectralCentroid and
 * bandEnergy sum such frames before weighting the bins. Sums are kept in double precision.
 */
#include "support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace orv::test
{
namespace
{
// 2π to more digits than a double holds, so the constant adds no error of its own to the phase
// products.
constexpr double twoPi = 6.283185307179586476925286766559;

// Any negative to, or one past the buffer, becomes the size. With 100 samples: to -1 gives 100,
// 250 gives 100, 40 gives 40. from is not clamped here.
int endOf(const std::vector<float>& samples, int to)
{
    const int size = static_cast<int>(samples.size());
    return to < 0 || to > size ? size : to;
}
} // namespace

// The phase is computed from i afresh for each sample rather than accumulated, so it does not
// drift over long buffers. Example: 1000 Hz at 48000 Hz, i = 12 gives a phase of a quarter cycle
// and the full amplitude.
std::vector<float> sine(double frequencyHz, double sampleRate, int numSamples, float amplitude, double phaseRadians)
{
    std::vector<float> out(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        out[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(twoPi * frequencyHz * i / sampleRate + phaseRadians));
    return out;
}

std::vector<float> whiteNoise(int numSamples, uint32_t seed, float amplitude)
{
    // Seeded engine: a given seed yields the same samples on every run with one standard library,
    // uniform in [-amplitude, amplitude).
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> out(static_cast<size_t>(numSamples));
    for (auto& s : out)
        s = dist(engine);
    return out;
}

std::vector<float> lowpassedNoise(int numSamples, double cutoffHz, double sampleRate, uint32_t seed, float amplitude)
{
    const auto noise = whiteNoise(numSamples, seed, amplitude);
    // Two cascaded second-order sections with the Butterworth pole pairs (Q 0.541 and 1.307).
    std::vector<double> signal(noise.begin(), noise.end());
    for (double q : { 0.54119610014619698, 1.3065629648763766 })
    {
        // Low-pass biquad with every coefficient divided by a0, so the recursion needs no
        // division. At DC both b0+b1+b2 and 1+a1+a2 equal (2-2c)/a0, so each section passes DC at
        // exactly unity gain.
        const double w = twoPi * cutoffHz / sampleRate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 - c) / 2.0 / a0, b1 = (1.0 - c) / a0, b2 = b0;
        const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
        // Each section starts from rest and filters the whole output of the one before.
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (auto& v : signal)
        {
            // Direct form I: x1 and x2 are the last inputs, y1 and y2 the last outputs. v is
            // overwritten only after it has been saved as x1.
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    // Narrowed to float only once both sections have run.
    return std::vector<float>(signal.begin(), signal.end());
}

std::vector<float> impulse(int numSamples, int position, float amplitude)
{
    std::vector<float> out(static_cast<size_t>(numSamples), 0.0f);
    // A position outside [0, numSamples) leaves the buffer all silence rather than failing.
    if (position >= 0 && position < numSamples)
        out[static_cast<size_t>(position)] = amplitude;
    return out;
}

std::vector<float> silence(int numSamples)
{
    return std::vector<float>(static_cast<size_t>(numSamples), 0.0f);
}

std::vector<float> dc(int numSamples, float level)
{
    return std::vector<float>(static_cast<size_t>(numSamples), level);
}

std::vector<float> square(double frequencyHz, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> out(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
    {
        const double cycles = frequencyHz * i / sampleRate;
        // The fractional part of the cycle count picks the half period. Example: 100 Hz at 1000
        // Hz, i = 4 gives 0.4 and +amplitude; i = 5 gives 0.5 and -amplitude.
        out[static_cast<size_t>(i)] = cycles - std::floor(cycles) < 0.5 ? amplitude : -amplitude;
    }
    return out;
}

double rms(const float* samples, int numSamples)
{
    // A zero or negative count gives 0 instead of dividing by zero.
    if (numSamples <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / numSamples);
}

double rms(const std::vector<float>& samples, int from, int to)
{
    const int end = endOf(samples, to);
    // An empty or inverted range gives 0. Over 100 samples with from 40 and to -1, the RMS covers
    // 60 samples.
    return end > from ? rms(samples.data() + from, end - from) : 0.0;
}

float peak(const std::vector<float>& samples, int from, int to)
{
    // Starting at 0 makes an empty range, or silence, measure 0.
    float result = 0.0f;
    for (int i = from; i < endOf(samples, to); ++i)
        result = std::max(result, std::fabs(samples[static_cast<size_t>(i)]));
    return result;
}

double amplitudeAt(const std::vector<float>& samples, double frequencyHz, double sampleRate, int from, int to)
{
    const int end = endOf(samples, to);
    double re = 0.0, im = 0.0;
    for (int i = from; i < end; ++i)
    {
        const double phase = twoPi * frequencyHz * i / sampleRate;
        re += samples[static_cast<size_t>(i)] * std::cos(phase);
        im += samples[static_cast<size_t>(i)] * std::sin(phase);
    }
    const int n = end - from;
    // The correlation phase counts from sample 0, not from from, but only the magnitude is kept,
    // so that does not matter. Over whole periods a unit sine gives re² + im² = (n/2)², and
    // 2·(n/2)/n = 1.
    return n > 0 ? 2.0 * std::sqrt(re * re + im * im) / n : 0.0;
}

double unipolarLfoReference(int shape, double t)
{
    // Wraps t into [0, 1) so any value works: t = -0.25 becomes 0.75.
    t -= std::floor(t);
    switch (shape)
    {
        case 0: return 0.5 + 0.5 * std::sin(twoPi * t);
        // The triangle starts at 0.5, reaches 1 at t 0.25, falls to 0 at 0.75 and climbs back to
        // 0.5 at 1.
        case 1: return t < 0.25 ? 0.5 + 2.0 * t : (t < 0.75 ? 1.0 - 2.0 * (t - 0.25) : 2.0 * (t - 0.75));
        case 2: return t < 0.5 ? 1.0 : 0.0;
        // Every shape other than 0–2 gets the soft square. It holds 1 until t 0.48 and falls
        // linearly over 0.02 (slope 50). It then holds 0 until 0.98 and rises over the last 0.02.
        default: return t < 0.48 ? 1.0 : (t < 0.5 ? 1.0 - 50.0 * (t - 0.48) : (t < 0.98 ? 0.0 : 50.0 * (t - 0.98)));
    }
}

double appliedGainDb(const std::vector<float>& in, const std::vector<float>& out, int i)
{
    // An output of 0 yields -600 dB through gainToDb's floor of 1e-30.
    return gainToDb(std::abs(double(out[size_t(i)]) / double(in[size_t(i)])));
}

int indexOfPeak(const std::vector<float>& samples)
{
    int best = 0;
    // The strict comparison keeps the earliest of equal peaks. An empty buffer returns 0.
    for (int i = 1; i < static_cast<int>(samples.size()); ++i)
        if (std::fabs(samples[static_cast<size_t>(i)]) > std::fabs(samples[static_cast<size_t>(best)]))
            best = i;
    return best;
}

double dominantFrequency(const std::vector<float>& samples, double sampleRate, double lowHz, double highHz,
                         double stepHz, int from, int to)
{
    double bestFrequency = lowHz, bestAmplitude = -1.0;
    // stepHz must be positive for the scan to end. The strict comparison keeps the lowest of
    // equally strong frequencies, and the starting amplitude of -1 makes the first frequency
    // always taken.
    for (double f = lowHz; f <= highHz; f += stepHz)
    {
        const double a = amplitudeAt(samples, f, sampleRate, from, to);
        if (a > bestAmplitude)
        {
            bestAmplitude = a;
            bestFrequency = f;
        }
    }
    return bestFrequency;
}

void referenceFft(std::vector<double>& data, bool inverse)
{
    const size_t n = data.size() / 2;
    // j is i with its bits reversed. Adding one to a reversed counter clears set bits from the top
    // down, then sets the first clear bit. The swap happens only when i < j, so each pair swaps
    // once. With n = 8: i 1 pairs with 4, 2 with itself, 3 with 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
    // Butterfly stages of length 2, 4, … n. The twiddle angle is negative for the forward
    // transform.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = (inverse ? twoPi : -twoPi) / static_cast<double>(length);
        for (size_t start = 0; start < n; start += length)
        {
            for (size_t k = 0; k < length / 2; ++k)
            {
                const double wr = std::cos(angle * static_cast<double>(k));
                const double wi = std::sin(angle * static_cast<double>(k));
                const size_t a = start + k, b = start + k + length / 2;
                // The lower half's value is multiplied by the twiddle, then subtracted from and
                // added to the upper half's value.
                const double br = data[2 * b] * wr - data[2 * b + 1] * wi;
                const double bi = data[2 * b] * wi + data[2 * b + 1] * wr;
                data[2 * b] = data[2 * a] - br;
                data[2 * b + 1] = data[2 * a + 1] - bi;
                data[2 * a] += br;
                data[2 * a + 1] += bi;
            }
        }
    }
    // Scaling the inverse by 1/n makes a forward transform followed by an inverse one return the
    // input.
    if (inverse)
        for (auto& v : data)
            v /= static_cast<double>(n);
}

std::vector<double> magnitudeSpectrum(const std::vector<float>& samples, int from, int size)
{
    // Imaginary parts stay zero. Indices before 0 or past the end read as 0, so a frame may hang
    // over either edge.
    std::vector<double> data(2 * static_cast<size_t>(size), 0.0);
    for (int i = 0; i < size; ++i)
    {
        const int index = from + i;
        const double x = index >= 0 && index < static_cast<int>(samples.size()) ? samples[static_cast<size_t>(index)] : 0.0;
        // A periodic Hann window: divided by size, not size - 1.
        data[2 * static_cast<size_t>(i)] = x * 0.5 * (1.0 - std::cos(twoPi * i / size));
    }
    referenceFft(data, false);
    std::vector<double> magnitudes(static_cast<size_t>(size / 2 + 1));
    for (size_t k = 0; k < magnitudes.size(); ++k)
        magnitudes[k] = std::hypot(data[2 * k], data[2 * k + 1]);
    return magnitudes;
}

namespace
{
// Magnitudes of consecutive frames over [from, to), summed (or their squares, when squared).
std::vector<double> summedSpectrum(const std::vector<float>& samples, int from, int to, int frameSize, bool squared)
{
    // Only whole frames count. From 0 to 10000 with 4096-sample frames, frames start at 0 and
    // 4096, and the last 1808 samples are dropped. A range shorter than one frame sums to all
    // zeros.
    std::vector<double> sum(static_cast<size_t>(frameSize / 2 + 1), 0.0);
    for (int start = from; start + frameSize <= to; start += frameSize)
    {
        const auto frame = magnitudeSpectrum(samples, start, frameSize);
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += squared ? frame[k] * frame[k] : frame[k];
    }
    return sum;
}
} // namespace

double spectralCentroid(const std::vector<float>& samples, double sampleRate, int from, int to, int frameSize)
{
    const auto sum = summedSpectrum(samples, from, endOf(samples, to), frameSize, false);
    double weighted = 0.0, total = 0.0;
    for (size_t k = 0; k < sum.size(); ++k)
    {
        // Bin k lies at k·sampleRate/frameSize: at 48000 Hz and 4096 samples, about 11.72 Hz per
        // bin.
        weighted += sum[k] * static_cast<double>(k) * sampleRate / frameSize;
        total += sum[k];
    }
    // Silence, or no whole frame, gives 0 instead of dividing by zero.
    return total > 0.0 ? weighted / total : 0.0;
}

double bandEnergy(const std::vector<float>& samples, double sampleRate, double lowHz, double highHz, int from, int to,
                  int frameSize)
{
    const auto sum = summedSpectrum(samples, from, endOf(samples, to), frameSize, true);
    double energy = 0.0;
    for (size_t k = 0; k < sum.size(); ++k)
    {
        const double f = static_cast<double>(k) * sampleRate / frameSize;
        // Both band edges are inclusive, tested against each bin's centre frequency.
        if (f >= lowHz && f <= highHz)
            energy += sum[k];
    }
    return energy;
}

bool allFinite(const float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite(samples[i]))
            return false;
    return true;
}

bool allFinite(const std::vector<float>& samples)
{
    return allFinite(samples.data(), static_cast<int>(samples.size()));
}

bool anyDenormal(const std::vector<float>& samples)
{
    // Only subnormals count: zero is classed FP_ZERO and passes.
    return std::any_of(samples.begin(), samples.end(), [](float s) { return std::fpclassify(s) == FP_SUBNORMAL; });
}

} // namespace orv::test
