#pragma once

// Signal generators and measurements shared by the DSP tests: they look at what an effect
// does to a signal (gain at a frequency, latency of an impulse, level) rather than at its
// internals.

#include <cmath>
#include <cstdint>
#include <vector>

namespace orv::test
{

std::vector<float> sine(double frequencyHz, double sampleRate, int numSamples, float amplitude = 1.0f,
                        double phaseRadians = 0.0);
std::vector<float> whiteNoise(int numSamples, uint32_t seed = 1, float amplitude = 1.0f);
// White noise through a fourth-order Butterworth low-pass (double precision): content, and so
// a genuine phase, in every bin, with most of the energy below cutoffHz.
std::vector<float> lowpassedNoise(int numSamples, double cutoffHz, double sampleRate, uint32_t seed = 1,
                                  float amplitude = 1.0f);
std::vector<float> impulse(int numSamples, int position = 0, float amplitude = 1.0f);
std::vector<float> silence(int numSamples);
// Every sample at one level: fed through a gain stage, the output is the gain curve itself.
std::vector<float> dc(int numSamples, float level = 1.0f);
// A square wave of constant magnitude (+amplitude for the first half of each period): a signal
// whose instantaneous level never moves, for measuring level-driven effects such as dynamics.
std::vector<float> square(double frequencyHz, double sampleRate, int numSamples, float amplitude = 1.0f);

inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
inline double gainToDb(double gain) { return 20.0 * std::log10(gain > 1e-30 ? gain : 1e-30); }

double rms(const float* samples, int numSamples);
double rms(const std::vector<float>& samples, int from = 0, int to = -1);
float peak(const std::vector<float>& samples, int from = 0, int to = -1);

// Amplitude of the component at frequencyHz (single-bin DFT over the range, Hann-free:
// choose whole periods). A unit sine measures 1.
double amplitudeAt(const std::vector<float>& samples, double frequencyHz, double sampleRate, int from = 0,
                   int to = -1);

// Gain in dB of a system at one frequency: feed a sine, skip the settling part, compare.
// The callable processes a buffer in place in blocks of blockSize.
template <typename ProcessBlock>
double gainDbAt(ProcessBlock&& process, double frequencyHz, double sampleRate, int blockSize = 512,
                int settleSamples = 8192, int measureSamples = 16384);

// The oscillator shapes of the modulation effects (0 sine, 1 triangle, 2 square, 3 soft
// square) as unipolar waveforms, 0..1, in double precision; t in cycles, any value.
double unipolarLfoReference(int shape, double t);

// The gain in dB a system applied to sample i: |out[i] / in[i]|.
double appliedGainDb(const std::vector<float>& in, const std::vector<float>& out, int i);

// Index of the largest magnitude sample (the delay of an impulse through a system).
int indexOfPeak(const std::vector<float>& samples);

// Frequency of the strongest component between lowHz and highHz, by a fine DFT scan.
double dominantFrequency(const std::vector<float>& samples, double sampleRate, double lowHz, double highHz,
                         double stepHz = 0.5, int from = 0, int to = -1);

// Spectra for measurements that need more than one frequency at a time, in double precision
// and independent of the FFT the product uses.
// Magnitudes of bins 0..size/2 of samples[from, from + size) under a periodic Hann window;
// size is a power of two, bin k lies at k * sampleRate / size. Missing samples count as 0.
std::vector<double> magnitudeSpectrum(const std::vector<float>& samples, int from, int size);

// Magnitude-weighted mean frequency in Hz of samples[from, to), from consecutive
// Hann-windowed frames of frameSize samples whose magnitudes are summed.
double spectralCentroid(const std::vector<float>& samples, double sampleRate, int from = 0, int to = -1,
                        int frameSize = 4096);

// Energy between lowHz and highHz (sum of squared bin magnitudes over the same frames).
double bandEnergy(const std::vector<float>& samples, double sampleRate, double lowHz, double highHz, int from = 0,
                  int to = -1, int frameSize = 4096);

// In-place radix-2 FFT of interleaved double complex values (count a power of two);
// inverse when inverse is true, scaled by 1/count then.
void referenceFft(std::vector<double>& interleaved, bool inverse);

bool allFinite(const float* samples, int numSamples);
bool allFinite(const std::vector<float>& samples);
bool anyDenormal(const std::vector<float>& samples);

// Runs process(data, count) over the whole buffer in blocks of at most blockSize.
template <typename ProcessBlock>
void processInBlocks(std::vector<float>& buffer, int blockSize, ProcessBlock&& process)
{
    const int total = static_cast<int>(buffer.size());
    for (int start = 0; start < total; start += blockSize)
    {
        const int count = total - start < blockSize ? total - start : blockSize;
        process(buffer.data() + start, count);
    }
}

template <typename ProcessBlock>
double gainDbAt(ProcessBlock&& process, double frequencyHz, double sampleRate, int blockSize, int settleSamples,
                int measureSamples)
{
    auto signal = sine(frequencyHz, sampleRate, settleSamples + measureSamples);
    processInBlocks(signal, blockSize, process);
    const double out = amplitudeAt(signal, frequencyHz, sampleRate, settleSamples);
    return 20.0 * std::log10(out > 1e-30 ? out : 1e-30);
}

} // namespace orv::test
