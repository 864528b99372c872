#pragma once

// Per-bin arithmetic of the spectral effects: magnitude, phase, sine and cosine, and the
// whole-turn phase wrap, over arrays of bins.
//
// Each frame of every voice runs these over 513 bins, so they are written on "lanes": eight
// bins at once in an AVX register where the build has AVX2, one bin otherwise. Both lane
// types run the same IEEE operations in the same order (no contraction, no approximate
// reciprocals), so a bin gives the same bits whichever lane width processes it, and the
// scalar lane is the readable reference of the vector one. Only the dsp sources include this.
//
// The arctangent and sine/cosine are the classic single-precision minimax polynomials with a
// Cody-Waite range reduction (within about 2 ulp of the correctly rounded values): the
// library's atan2f and sincosf cannot be vectorised without relaxing floating-point rules
// the effects rely on.

#include <cmath>
#include <cstdint>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#define QUARN_HAS_AVX_LANES 1
#else
#define QUARN_HAS_AVX_LANES 0
#endif

struct QuarnSpectralConstants
{
    static constexpr float pi = 3.14159265358979323846f;
    static constexpr float halfPi = 1.57079632679489661923f;
    static constexpr float quarterPi = 0.785398163397448309616f;
    static constexpr float twoPi = 2.0f * pi; // the single-precision 6.2831855
    static constexpr float twoOverPi = 0.636619772367581343076f;

    // Phases farther than this from zero carry no usable fractional turn in single precision;
    // the wrap maps them (and anything not finite) to 0 instead of looping on them.
    static constexpr float maxWrappablePhase = 16777216.0f;
};

// One bin per lane: plain floats.
struct QuarnScalarLane
{
    static constexpr int width = 1;
    using F = float;
    using Mask = bool;

    static F splat(float x) { return x; }
    static F load(const float* p) { return *p; }
    static void store(float* p, F x) { *p = x; }
    static F ramp(float first) { return first; } // first, first + 1, ... per lane

    // Interleaved complex bins (re, im, re, im, ...).
    static void loadComplex(const float* p, F& re, F& im)
    {
        re = p[0];
        im = p[1];
    }
    static void storeComplex(float* p, F re, F im)
    {
        p[0] = re;
        p[1] = im;
    }
    // Lane j takes the complex value at index -j from p (descending order).
    static void loadComplexDescending(const float* p, F& re, F& im) { loadComplex(p, re, im); }

    static F select(Mask m, F a, F b) { return m ? a : b; }
    static Mask greater(F a, F b) { return a > b; }
    static Mask greaterEqual(F a, F b) { return a >= b; }
    static Mask equal(F a, F b) { return a == b; }
    static Mask either(Mask a, Mask b) { return a || b; }
    static Mask both(Mask a, Mask b) { return a && b; }
    static Mask signBit(F x) { return std::signbit(x); }

    static F abs(F x) { return std::fabs(x); }
    static F negate(F x) { return -x; }
    static F copySign(F magnitude, F sign) { return std::copysign(magnitude, sign); }
    static F sqrt(F x) { return std::sqrt(x); }
    static F floor(F x) { return std::floor(x); }
    static F roundEven(F x) { return std::nearbyint(x); }
    static F truncate(F x) { return std::trunc(x); }
    static F fma(F a, F b, F c) { return std::fma(a, b, c); }

    // sqrt(re^2 + im^2) formed in double precision: no overflow, one rounding to float.
    static F hypot(F re, F im)
    {
        const double r = re, i = im;
        return static_cast<float>(std::sqrt(r * r + i * i));
    }

    // d minus the whole turns (of the single-precision 2 pi) that bring it into [-pi, pi].
    // The turn count is found in double precision, where d - n * 2pi is exact; the result is
    // then exactly representable in float. A half turn goes the way a loop of single turn
    // subtractions would leave it: +pi for positive d, -pi for negative d.
    static F wrapPhase(F d)
    {
        using C = QuarnSpectralConstants;
        if (! (std::fabs(d) <= C::maxWrappablePhase))
            return 0.0f;
        const double turn = static_cast<double>(C::twoPi);
        const double n = std::nearbyint(static_cast<double>(d) * (1.0 / turn));
        float r = static_cast<float>(static_cast<double>(d) - n * turn);
        if (r == -C::pi && d > 0.0f)
            r = C::pi;
        else if (r == C::pi && d < 0.0f)
            r = -C::pi;
        return r;
    }
};

#if QUARN_HAS_AVX_LANES

// Eight bins per lane.
struct QuarnAvxLane
{
    static constexpr int width = 8;

    struct F
    {
        __m256 v;

        friend F operator+(F a, F b) { return { _mm256_add_ps(a.v, b.v) }; }
        friend F operator-(F a, F b) { return { _mm256_sub_ps(a.v, b.v) }; }
        friend F operator*(F a, F b) { return { _mm256_mul_ps(a.v, b.v) }; }
        friend F operator/(F a, F b) { return { _mm256_div_ps(a.v, b.v) }; }
        friend F operator+(F a, float b) { return a + splat(b); }
        friend F operator-(F a, float b) { return a - splat(b); }
        friend F operator*(F a, float b) { return a * splat(b); }
        friend F operator/(F a, float b) { return a / splat(b); }
        friend F operator+(float a, F b) { return splat(a) + b; }
        friend F operator-(float a, F b) { return splat(a) - b; }
        friend F operator*(float a, F b) { return splat(a) * b; }
        friend F operator/(float a, F b) { return splat(a) / b; }
    };

    struct Mask
    {
        __m256 v;
    };

    static F splat(float x) { return { _mm256_set1_ps(x) }; }
    static F load(const float* p) { return { _mm256_loadu_ps(p) }; }
    static void store(float* p, F x) { _mm256_storeu_ps(p, x.v); }
    static F ramp(float first)
    {
        return { _mm256_add_ps(_mm256_set1_ps(first), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7)) };
    }

    static void loadComplex(const float* p, F& re, F& im)
    {
        const __m256 a = _mm256_loadu_ps(p);     // r0 i0 r1 i1 | r2 i2 r3 i3
        const __m256 b = _mm256_loadu_ps(p + 8); // r4 i4 r5 i5 | r6 i6 r7 i7
        const __m256 r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); // r0 r1 r4 r5 | r2 r3 r6 r7
        const __m256 i = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        re.v = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), _MM_SHUFFLE(3, 1, 2, 0)));
        im.v = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(i), _MM_SHUFFLE(3, 1, 2, 0)));
    }

    static void loadComplexDescending(const float* p, F& re, F& im)
    {
        loadComplex(p - 2 * (width - 1), re, im);
        const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        re.v = _mm256_permutevar8x32_ps(re.v, reverse);
        im.v = _mm256_permutevar8x32_ps(im.v, reverse);
    }

    static void storeComplex(float* p, F re, F im)
    {
        const __m256 lo = _mm256_unpacklo_ps(re.v, im.v); // r0 i0 r1 i1 | r4 i4 r5 i5
        const __m256 hi = _mm256_unpackhi_ps(re.v, im.v); // r2 i2 r3 i3 | r6 i6 r7 i7
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }

    static F select(Mask m, F a, F b) { return { _mm256_blendv_ps(b.v, a.v, m.v) }; }
    static Mask greater(F a, F b) { return { _mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ) }; }
    static Mask greaterEqual(F a, F b) { return { _mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ) }; }
    static Mask equal(F a, F b) { return { _mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ) }; }
    static Mask either(Mask a, Mask b) { return { _mm256_or_ps(a.v, b.v) }; }
    static Mask both(Mask a, Mask b) { return { _mm256_and_ps(a.v, b.v) }; }
    static Mask signBit(F x)
    {
        // The sign bit alone decides a blend, so a mask of it is enough.
        return { _mm256_castsi256_ps(_mm256_srai_epi32(_mm256_castps_si256(x.v), 31)) };
    }

    static F abs(F x) { return { _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x.v) }; }
    static F negate(F x) { return { _mm256_xor_ps(_mm256_set1_ps(-0.0f), x.v) }; }
    static F copySign(F magnitude, F sign)
    {
        const __m256 signMask = _mm256_set1_ps(-0.0f);
        return { _mm256_or_ps(_mm256_andnot_ps(signMask, magnitude.v), _mm256_and_ps(signMask, sign.v)) };
    }
    static F sqrt(F x) { return { _mm256_sqrt_ps(x.v) }; }
    static F floor(F x) { return { _mm256_round_ps(x.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC) }; }
    static F roundEven(F x) { return { _mm256_round_ps(x.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC) }; }
    static F truncate(F x) { return { _mm256_round_ps(x.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC) }; }
    static F fma(F a, F b, F c) { return { _mm256_fmadd_ps(a.v, b.v, c.v) }; }

    static F hypot(F re, F im)
    {
        const auto half = [](__m256d r, __m256d i) {
            return _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(r, r), _mm256_mul_pd(i, i))));
        };
        const __m128 lo = half(_mm256_cvtps_pd(_mm256_castps256_ps128(re.v)),
                               _mm256_cvtps_pd(_mm256_castps256_ps128(im.v)));
        const __m128 hi = half(_mm256_cvtps_pd(_mm256_extractf128_ps(re.v, 1)),
                               _mm256_cvtps_pd(_mm256_extractf128_ps(im.v, 1)));
        return { _mm256_set_m128(hi, lo) };
    }

    static F wrapPhase(F d)
    {
        using C = QuarnSpectralConstants;
        const __m256d turn = _mm256_set1_pd(static_cast<double>(C::twoPi));
        const __m256d perTurn = _mm256_set1_pd(1.0 / static_cast<double>(C::twoPi));
        const auto half = [&](__m128 x) {
            const __m256d xd = _mm256_cvtps_pd(x);
            const __m256d n = _mm256_round_pd(_mm256_mul_pd(xd, perTurn), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            return _mm256_cvtpd_ps(_mm256_sub_pd(xd, _mm256_mul_pd(n, turn)));
        };
        F r { _mm256_set_m128(half(_mm256_extractf128_ps(d.v, 1)), half(_mm256_castps256_ps128(d.v))) };
        const F zero = splat(0.0f);
        const F pi = splat(C::pi);
        r = select(both(equal(r, negate(pi)), greater(d, zero)), pi, r);
        r = select(both(equal(r, pi), greater(zero, d)), negate(pi), r);
        // Not finite or too far out: 0 (the comparison is false for NaN).
        const Mask usable = { _mm256_cmp_ps(abs(d).v, _mm256_set1_ps(C::maxWrappablePhase), _CMP_LE_OQ) };
        return select(usable, r, zero);
    }
};

#endif

// The polynomial kernels, written once for any lane type.
template <typename L> struct QuarnSpectralKernels
{
    using F = typename L::F;
    using Mask = typename L::Mask;
    using C = QuarnSpectralConstants;

    // atan2(y, x) in -pi..pi, with atan2's signs and zeros: atan2(+-0, +0) = +-0,
    // atan2(+-0, -0) = +-pi.
    static F atan2(F y, F x)
    {
        const F ax = L::abs(x), ay = L::abs(y);
        const Mask steep = L::greater(ay, ax);
        const F num = L::select(steep, ax, ay);
        const F den = L::select(steep, ay, ax);
        const F zero = L::splat(0.0f);
        // 0 / 0 only when both parts are zero; the angle is then 0 before the sign fix-ups.
        const F t = L::select(L::equal(den, zero), zero, num / den); // 0..1

        // atan(t) = pi/4 + atan((t - 1) / (t + 1)) above tan(pi/8), so the polynomial only
        // ever sees |u| <= tan(pi/8).
        const Mask upper = L::greater(t, L::splat(0.414213562373095f));
        const F u = L::select(upper, (t - L::splat(1.0f)) / (t + L::splat(1.0f)), t);
        const F base = L::select(upper, L::splat(C::quarterPi), zero);
        const F z = u * u;
        const F poly = ((L::splat(8.05374449538e-2f) * z - L::splat(1.38776856032e-1f)) * z
                           + L::splat(1.99777106478e-1f)) * z
                       - L::splat(3.33329491539e-1f);
        F a = base + (poly * z * u + u);

        a = L::select(steep, L::splat(C::halfPi) - a, a);
        a = L::select(L::signBit(x), L::splat(C::pi) - a, a);
        return L::copySign(a, y);
    }

    // A sample the spectral engines can take: non-finite values become silence, values beyond
    // +-limit are limited, everything else passes bit for bit.
    static F sanitise(F x, float limit)
    {
        const F magnitude = L::abs(x);
        const Mask usable = L::greaterEqual(L::splat(limit), magnitude); // false for NaN
        const Mask finite = L::greater(L::splat(HUGE_VALF), magnitude);
        return L::select(usable, x, L::select(finite, L::copySign(L::splat(limit), x), L::splat(0.0f)));
    }

    // sin and cos of x for |x| up to a few turns (the phases here stay within -pi..2pi).
    static void sinCos(F x, F& sine, F& cosine)
    {
        // x = q pi/2 + r with |r| <= pi/4; pi/2 is split into three parts whose products
        // with a small q are exact.
        const F q = L::roundEven(x * L::splat(C::twoOverPi));
        const F r = ((x - q * L::splat(1.5703125f)) - q * L::splat(4.837512969970703125e-4f))
                    - q * L::splat(7.54978995489188216e-8f);
        const F z = r * r;
        const F s = ((L::splat(-1.9515295891e-4f) * z + L::splat(8.3321608736e-3f)) * z
                        - L::splat(1.6666654611e-1f)) * z * r
                    + r;
        const F c = ((L::splat(2.443315711809948e-5f) * z - L::splat(1.388731625493765e-3f)) * z
                        + L::splat(4.166664568298827e-2f)) * z * z
                    - L::splat(0.5f) * z + L::splat(1.0f);

        // Quadrant q mod 4 (0..3) picks and signs the two results.
        const F quadrant = q - L::splat(4.0f) * L::floor(q * L::splat(0.25f));
        const Mask one = L::equal(quadrant, L::splat(1.0f));
        const Mask two = L::equal(quadrant, L::splat(2.0f));
        const Mask three = L::equal(quadrant, L::splat(3.0f));
        const Mask odd = L::either(one, three);
        const F sinPart = L::select(odd, c, s);
        const F cosPart = L::select(odd, s, c);
        sine = L::select(L::either(two, three), L::negate(sinPart), sinPart);
        cosine = L::select(L::either(one, two), L::negate(cosPart), cosPart);
    }
};

// Runs body(lane, index) over first..first+count-1: whole groups of eight with the AVX lane where the
// build has it, the rest one at a time. body is a generic lambda taking the lane type by value.
template <typename Body> inline void quarnForEachLane(int first, int count, Body&& body)
{
    int k = first;
    const int end = first + count;
#if QUARN_HAS_AVX_LANES
    for (; k + QuarnAvxLane::width <= end; k += QuarnAvxLane::width)
        body(QuarnAvxLane {}, k);
#endif
    for (; k < end; ++k)
        body(QuarnScalarLane {}, k);
}

template <typename Body> inline void quarnForEachLane(int count, Body&& body)
{
    quarnForEachLane(0, count, static_cast<Body&&>(body));
}

// Array forms used by more than one effect; all take interleaved complex bins.
struct QuarnSpectralMath
{
    // magnitude[k] = sqrt(re^2 + im^2) in single precision, phase[k] = atan2(im, re).
    static void magnitudesAndPhases(const float* bins, float* magnitude, float* phase, int count);
    // magnitude[k] = hypot(re, im) (double inside), phase[k] = atan2(im, re).
    static void hypotsAndPhases(const float* bins, float* magnitude, float* phase, int count);
    // bins[k] = (magnitude[k] cos phase[k], magnitude[k] sin phase[k]).
    static void polarToBins(const float* magnitude, const float* phase, float* bins, int count);

    // Single values, on the scalar lane (the reference the vector lane must match).
    static float atan2(float y, float x) { return QuarnSpectralKernels<QuarnScalarLane>::atan2(y, x); }
    static void sinCos(float x, float& sine, float& cosine)
    {
        QuarnSpectralKernels<QuarnScalarLane>::sinCos(x, sine, cosine);
    }
    static float wrapPhase(float d) { return QuarnScalarLane::wrapPhase(d); }
    static float hypot(float re, float im) { return QuarnScalarLane::hypot(re, im); }

    // Input samples beyond this (or not finite) would overflow the spectral sums; no audio
    // signal comes near it.
    static constexpr float maxInputMagnitude = 1.0e15f;

    // A sample the spectral engines can take: non-finite values become silence, absurdly
    // large ones are limited, everything else passes bit for bit.
    static float sanitiseSample(float x)
    {
        return QuarnSpectralKernels<QuarnScalarLane>::sanitise(x, maxInputMagnitude);
    }
};
