#include "dsp/QuarnPitchShifterVocoder.h"

#include "dsp/QuarnSpectralMath.h"

#include <algorithm>
#include <cmath>

void QuarnPitchShifterVocoder::modification()
{
    using C = QuarnSpectralConstants;
    const int half = static_cast<int>(fftSize / 2);
    const int count = half + 1;
    const float n = static_cast<float>(fftSize);
    const float hop = static_cast<float>(hopSize);
    const float ratio = pitchRatio;
    float* bins = spectrumFloats();

    // Analysis: magnitude, phase, and from the phase advance since the last frame the bin's
    // true frequency in bins. The phase first goes into analysisFrequency as scratch.
    QuarnSpectralMath::hypotsAndPhases(bins, analysisMagnitude.data(), analysisFrequency.data(), count);
    quarnForEachLane(count, [&](auto lane, int k) {
        using L = decltype(lane);
        using F = typename L::F;
        const F bin = L::ramp(static_cast<float>(k));
        const F phase = L::load(analysisFrequency.data() + k);
        const F expected = bin * L::splat(-C::twoPi) / L::splat(n);
        const F deviation = L::wrapPhase(L::fma(expected, L::splat(hop), phase - L::load(lastPhase.data() + k)));
        L::store(analysisFrequency.data() + k, bin + deviation * L::splat(n) / L::splat(hop) / L::splat(C::twoPi));
        L::store(lastPhase.data() + k, phase);
    });

    // Bin mapping: source k lands on floor(k * ratio + 0.5); magnitudes add up, the target
    // takes the frequency of its last (highest) source; targets beyond 0..N/2 are dropped.
    std::fill(synthesisMagnitude.begin(), synthesisMagnitude.end(), 0.0f);
    std::fill(synthesisFrequency.begin(), synthesisFrequency.end(), 0.0f);
    for (int k = 0; k < count; ++k)
    {
        const float target = std::floor(std::fma(static_cast<float>(k), ratio, 0.5f));
        if (target >= 0.0f && target <= static_cast<float>(half)) // false for NaN too
        {
            const auto t = static_cast<size_t>(target);
            synthesisMagnitude[t] += analysisMagnitude[static_cast<size_t>(k)];
            synthesisFrequency[t] = analysisFrequency[static_cast<size_t>(k)] * ratio;
        }
    }

    // Synthesis: advance each bin's phase by its frequency over one hop. A bin that received
    // nothing has frequency 0, so its phase stays where it was.
    quarnForEachLane(count, [&](auto lane, int k) {
        using L = decltype(lane);
        using F = typename L::F;
        const F bin = L::ramp(static_cast<float>(k));
        const F frequency = L::load(synthesisFrequency.data() + k);
        const F binAdvance = bin * L::splat(C::twoPi) / L::splat(n);
        const F offsetAdvance = (frequency - bin) * L::splat(C::twoPi) * L::splat(hop) / L::splat(n);
        const F advance = L::fma(binAdvance, L::splat(hop), offsetAdvance);
        const F phase = L::wrapPhase(L::load(sumPhase.data() + k) + advance);
        L::store(sumPhase.data() + k, phase);
    });
    QuarnSpectralMath::polarToBins(synthesisMagnitude.data(), sumPhase.data(), bins, count);

    const int size = static_cast<int>(fftSize);
    for (int k = 1; k < half; ++k)
        spectrum[size - k] = std::conj(spectrum[k]);
}
