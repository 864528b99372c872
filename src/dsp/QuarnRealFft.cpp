#include "dsp/QuarnRealFft.h"

#include "dsp/QuarnSpectralMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

// With N = 2M real samples x, the M complex values z[n] = x[2n] + i x[2n+1] are the frame
// itself (the interleaved layout). Their transform Z splits into the transforms of the even
// and odd samples, E[k] = (Z[k] + conj Z[M-k]) / 2 and O[k] = (Z[k] - conj Z[M-k]) / 2i, and
// X[k] = E[k] + W^k O[k] with W = exp(-2 pi i / N). The inverse runs the same steps backwards.

QuarnRealFft::QuarnRealFft() = default;
QuarnRealFft::~QuarnRealFft() = default;

void QuarnRealFft::prepare(int order)
{
    size = 1 << order;
    const int half = size / 2;
    halfFft = std::make_unique<juce::dsp::FFT>(order - 1);
    twiddleCos.resize(static_cast<size_t>(half + 1));
    twiddleSin.resize(static_cast<size_t>(half + 1));
    for (int k = 0; k <= half; ++k)
    {
        const double angle = 2.0 * 3.14159265358979323846 * k / size;
        twiddleCos[static_cast<size_t>(k)] = static_cast<float>(std::cos(angle));
        twiddleSin[static_cast<size_t>(k)] = static_cast<float>(std::sin(angle));
    }
    scratch.allocate(static_cast<size_t>(half), true);
}

void QuarnRealFft::forward(float* data)
{
    const int half = size / 2;
    halfFft->perform(reinterpret_cast<const Complex*>(data), scratch.get(), false);
    const float* z = reinterpret_cast<const float*>(scratch.get());

    // k and M - k use each other's values, so all bins come from the scratch.
    quarnForEachLane(1, half - 1, [&](auto lane, int k) {
        using L = decltype(lane);
        using F = typename L::F;
        F zr, zi, yr, yi;
        L::loadComplex(z + 2 * k, zr, zi);
        L::loadComplexDescending(z + 2 * (half - k), yr, yi);
        const F halfOf = L::splat(0.5f);
        const F er = (zr + yr) * halfOf, ei = (zi - yi) * halfOf;
        const F oddRe = (zi + yi) * halfOf, oddIm = (yr - zr) * halfOf;
        const F c = L::load(twiddleCos.data() + k), s = L::load(twiddleSin.data() + k);
        L::storeComplex(data + 2 * k, er + (c * oddRe + s * oddIm), ei + (c * oddIm - s * oddRe));
    });
    const float z0r = z[0], z0i = z[1];
    data[0] = z0r + z0i;
    data[1] = 0.0f;
    data[2 * half] = z0r - z0i;
    data[2 * half + 1] = 0.0f;
}

void QuarnRealFft::inverse(float* data)
{
    const int half = size / 2;
    float* z = reinterpret_cast<float*>(scratch.get());

    quarnForEachLane(1, half - 1, [&](auto lane, int k) {
        using L = decltype(lane);
        using F = typename L::F;
        F xr, xi, yr, yi;
        L::loadComplex(data + 2 * k, xr, xi);
        L::loadComplexDescending(data + 2 * (half - k), yr, yi);
        const F halfOf = L::splat(0.5f);
        const F er = (xr + yr) * halfOf, ei = (xi - yi) * halfOf;
        const F dr = xr - yr, di = xi + yi;
        const F c = L::load(twiddleCos.data() + k), s = L::load(twiddleSin.data() + k);
        const F oddRe = (dr * c - di * s) * halfOf, oddIm = (dr * s + di * c) * halfOf;
        L::storeComplex(z + 2 * k, er - oddIm, ei + oddRe);
    });
    // Bin 0 pairs with bin N/2; both are real.
    const float x0 = data[0], xHalf = data[2 * half];
    z[0] = (x0 + xHalf) * 0.5f;
    z[1] = (x0 - xHalf) * 0.5f;

    halfFft->perform(scratch.get(), reinterpret_cast<Complex*>(data), true);
}
