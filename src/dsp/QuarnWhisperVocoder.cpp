/*
 * Replaces each frame's spectrum with one of the same magnitudes and fresh phases uniform in [0,
 * 2π) from the instance's generator.
 */
#include "dsp/QuarnWhisperVocoder.h"

#include "dsp/QuarnSpectralMath.h"

void QuarnWhisperVocoder::modification()
{
    const int half = static_cast<int>(fftSize / 2);
    float* bins = spectrumFloats();

    // 513 draws per frame, in ascending bin order.
    for (int k = 0; k <= half; ++k)
        drawnPhase[static_cast<size_t>(k)] = random.nextFloat() * QuarnSpectralConstants::twoPi;

    quarnForEachLane(half + 1, [&](auto lane, int k) {
        using L = decltype(lane);
        typename L::F re, im;
        L::loadComplex(bins + 2 * k, re, im);
        L::store(magnitude.data() + k, L::hypot(re, im));
    });
    // Every magnitude is taken before polarToBins rewrites the same bins array, so no bin is read
    // after it has been overwritten.
    QuarnSpectralMath::polarToBins(magnitude.data(), drawnPhase.data(), bins, half + 1);
}
