/*
 * Array forms of the per-bin kernels: each loop reads or writes interleaved (re, im) pairs, eight
 * bins per AVX step where the build has it, then one at a time for the rest.
 */
#include "dsp/QuarnSpectralMath.h"

void QuarnSpectralMath::magnitudesAndPhases(const float* bins, float* magnitude, float* phase, int count)
{
    quarnForEachLane(count, [&](auto lane, int k) {
        using L = decltype(lane);
        typename L::F re, im;
        L::loadComplex(bins + 2 * k, re, im);
        // Squares summed in single precision, unlike hypotsAndPhases, which sums them in double
        // and rounds once.
        L::store(magnitude + k, L::sqrt(re * re + im * im));
        L::store(phase + k, QuarnSpectralKernels<L>::atan2(im, re));
    });
}

void QuarnSpectralMath::hypotsAndPhases(const float* bins, float* magnitude, float* phase, int count)
{
    quarnForEachLane(count, [&](auto lane, int k) {
        using L = decltype(lane);
        typename L::F re, im;
        L::loadComplex(bins + 2 * k, re, im);
        L::store(magnitude + k, L::hypot(re, im));
        L::store(phase + k, QuarnSpectralKernels<L>::atan2(im, re));
    });
}

void QuarnSpectralMath::polarToBins(const float* magnitude, const float* phase, float* bins, int count)
{
    quarnForEachLane(count, [&](auto lane, int k) {
        using L = decltype(lane);
        typename L::F s, c;
        QuarnSpectralKernels<L>::sinCos(L::load(phase + k), s, c);
        const auto m = L::load(magnitude + k);
        // A zero magnitude gives a zero bin whatever the phase.
        L::storeComplex(bins + 2 * k, m * c, m * s);
    });
}
