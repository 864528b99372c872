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
std::vector<float> impulse(int numSamples, int position = 0, float amplitude = 1.0f);
std::vector<float> silence(int numSamples);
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

// Index of the largest magnitude sample (the delay of an impulse through a system).
int indexOfPeak(const std::vector<float>& samples);

// Frequency of the strongest component between lowHz and highHz, by a fine DFT scan.
double dominantFrequency(const std::vector<float>& samples, double sampleRate, double lowHz, double highHz,
                         double stepHz = 0.5, int from = 0, int to = -1);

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
