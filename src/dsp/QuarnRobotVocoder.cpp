/*
 * Sets each bin 0..N/2 to its magnitude, summed in double precision, with a zero imaginary part,
 * so every phase becomes zero.
 */
#include "dsp/QuarnRobotVocoder.h"

#include "dsp/QuarnSpectralMath.h"

void QuarnRobotVocoder::modification()
{
    float* bins = spectrumFloats();
    quarnForEachLane(static_cast<int>(numBins), [&](auto lane, int k) {
        using L = decltype(lane);
        typename L::F re, im;
        L::loadComplex(bins + 2 * k, re, im);
        L::storeComplex(bins + 2 * k, L::hypot(re, im), L::splat(0.0f));
    });
}
