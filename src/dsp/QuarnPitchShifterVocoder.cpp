#include "dsp/QuarnPitchShifterVocoder.h"

#include "dsp/QuarnSpectralMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double fullTurn = 6.283185307179586476925;

// d less the whole turns that bring it into [-pi, pi].
double wrapToHalfTurn(double d) { return d - std::nearbyint(d * (1.0 / fullTurn)) * fullTurn; }
} // namespace

void QuarnPitchShifterVocoder::modification()
{
    const int half = static_cast<int>(fftSize / 2);
    const int count = half + 1;
    const double n = static_cast<double>(fftSize);
    const double hop = static_cast<double>(hopSize);
    const double radiansPerBin = fullTurn * hop / n; // a bin centre's advance per hop, per bin
    const double binsPerRadian = 1.0 / radiansPerBin;
    const float ratio = pitchRatio;
    float* bins = spectrumFloats();

    // Over one hop the centre of bin k turns k * hop / N times: up to 128 turns here, about
    // 804 rad. Only the fractional turn moves a phase, and it is exact (k * hop is a whole
    // number): with a hop of a quarter frame, a whole number of quarter turns per bin. Taking
    // just that keeps every value the phases meet within a few turns.
    const uint32_t wholeTurn = fftSize - 1; // N is a power of two
    const auto centreAdvance = [&](uint32_t bin) {
        return static_cast<double>((bin * hopSize) & wholeTurn) * (fullTurn / n);
    };

    // Analysis: magnitude, phase, and from the phase advance since the last frame the bin's
    // deviation from its centre and so its true frequency in bins. The phase first goes into
    // analysisFrequency as scratch.
    QuarnSpectralMath::hypotsAndPhases(bins, analysisMagnitude.data(), analysisFrequency.data(), count);
    for (int k = 0; k < count; ++k)
    {
        const auto i = static_cast<size_t>(k);
        const float phase = analysisFrequency[i];
        const double deviation =
            wrapToHalfTurn(static_cast<double>(phase) - static_cast<double>(lastPhase[i]) - centreAdvance(uint32_t(k)));
        analysisDeviation[i] = deviation;
        analysisFrequency[i] = static_cast<float>(k + deviation * binsPerRadian);
        lastPhase[i] = phase;
    }

    // Bin mapping: source k lands on floor(k * ratio + 0.5); magnitudes add up, the target
    // takes the frequency of its last (highest) source; targets beyond 0..N/2 are dropped.
    // The target's advance, (frequency * ratio) * 2 pi * hop / N, is formed as its centre's
    // plus (k * ratio - t) bins plus the source's deviation times the ratio: at ratio 1 the
    // measured deviation itself, so the synthesis phase follows the analysis phase.
    std::fill(synthesisMagnitude.begin(), synthesisMagnitude.end(), 0.0f);
    std::fill(synthesisAdvance.begin(), synthesisAdvance.end(), 0.0);
    for (int k = 0; k < count; ++k)
    {
        const float target = std::floor(std::fma(static_cast<float>(k), ratio, 0.5f));
        if (target >= 0.0f && target <= static_cast<float>(half)) // false for NaN too
        {
            const auto t = static_cast<size_t>(target);
            const auto i = static_cast<size_t>(k);
            synthesisMagnitude[t] += analysisMagnitude[i];
            const double r = ratio;
            synthesisAdvance[t] =
                centreAdvance(static_cast<uint32_t>(t)) + (k * r - target) * radiansPerBin + analysisDeviation[i] * r;
        }
    }

    // Synthesis: advance each bin's phase by its frequency over one hop. A bin that received
    // nothing does not move, so its accumulated phase stays where it was.
    for (size_t k = 0; k < static_cast<size_t>(count); ++k)
    {
        sumPhase[k] = wrapToHalfTurn(sumPhase[k] + synthesisAdvance[k]);
        synthesisPhase[k] = static_cast<float>(sumPhase[k]);
    }
    QuarnSpectralMath::polarToBins(synthesisMagnitude.data(), synthesisPhase.data(), bins, count);
}
