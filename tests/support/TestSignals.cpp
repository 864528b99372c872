#include "support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace orv::test
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

int endOf(const std::vector<float>& samples, int to)
{
    const int size = static_cast<int>(samples.size());
    return to < 0 || to > size ? size : to;
}
} // namespace

std::vector<float> sine(double frequencyHz, double sampleRate, int numSamples, float amplitude, double phaseRadians)
{
    std::vector<float> out(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        out[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(twoPi * frequencyHz * i / sampleRate + phaseRadians));
    return out;
}

std::vector<float> whiteNoise(int numSamples, uint32_t seed, float amplitude)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> out(static_cast<size_t>(numSamples));
    for (auto& s : out)
        s = dist(engine);
    return out;
}

std::vector<float> impulse(int numSamples, int position, float amplitude)
{
    std::vector<float> out(static_cast<size_t>(numSamples), 0.0f);
    if (position >= 0 && position < numSamples)
        out[static_cast<size_t>(position)] = amplitude;
    return out;
}

std::vector<float> silence(int numSamples)
{
    return std::vector<float>(static_cast<size_t>(numSamples), 0.0f);
}

std::vector<float> square(double frequencyHz, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> out(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
    {
        const double cycles = frequencyHz * i / sampleRate;
        out[static_cast<size_t>(i)] = cycles - std::floor(cycles) < 0.5 ? amplitude : -amplitude;
    }
    return out;
}

double rms(const float* samples, int numSamples)
{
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
    return end > from ? rms(samples.data() + from, end - from) : 0.0;
}

float peak(const std::vector<float>& samples, int from, int to)
{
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
    return n > 0 ? 2.0 * std::sqrt(re * re + im * im) / n : 0.0;
}

int indexOfPeak(const std::vector<float>& samples)
{
    int best = 0;
    for (int i = 1; i < static_cast<int>(samples.size()); ++i)
        if (std::fabs(samples[static_cast<size_t>(i)]) > std::fabs(samples[static_cast<size_t>(best)]))
            best = i;
    return best;
}

double dominantFrequency(const std::vector<float>& samples, double sampleRate, double lowHz, double highHz,
                         double stepHz, int from, int to)
{
    double bestFrequency = lowHz, bestAmplitude = -1.0;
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
    return std::any_of(samples.begin(), samples.end(), [](float s) { return std::fpclassify(s) == FP_SUBNORMAL; });
}

} // namespace orv::test
