#include "dsp/SampleGuard.h"
#include "effects/Biquad.h"
#include "effects/FilterEffect.h"
#include "effects/TiltEffect.h"
#include "effects/WahEffect.h"

#include "support/EffectHarness.h"
#include "support/TestNames.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace orv::engine::effects;
using namespace orv::test;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int measureLength = 16384;

// The RBJ cookbook in double precision, written out here independently of the effects.
struct Coefficients
{
    double b0, b1, b2, a0, a1, a2;
};

enum class Rbj
{
    lowPass,
    highPass,
    bandPass,
    notch,
    peak,
    lowShelf,
    highShelf
};

Coefficients rbj(Rbj kind, double fc, double rate, double q, double gainDb)
{
    const double w0 = 2.0 * pi * fc / rate, c = std::cos(w0), s = std::sin(w0);
    const double alpha = s / (2.0 * q), A = std::pow(10.0, gainDb / 40.0), r = 2.0 * std::sqrt(A) * s;
    switch (kind)
    {
        case Rbj::lowPass: return { (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha };
        case Rbj::highPass: return { (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha };
        case Rbj::bandPass: return { alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha };
        case Rbj::notch: return { 1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha };
        case Rbj::peak: return { 1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A };
        case Rbj::lowShelf:
            return { A * ((A + 1) - (A - 1) * c + r), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - r),
                (A + 1) + (A - 1) * c + r, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - r };
        case Rbj::highShelf:
            return { A * ((A + 1) + (A - 1) * c + r), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - r),
                (A + 1) - (A - 1) * c + r, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - r };
    }
    return { 1, 0, 0, 1, 0, 0 };
}

double magnitude(const Coefficients& k, double f, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * f / rate), z2 = z1 * z1;
    return std::abs((k.b0 + k.b1 * z1 + k.b2 * z2) / (k.a0 + k.a1 * z1 + k.a2 * z2));
}

// The nearest frequency with a whole number of periods in the measuring window, so the
// single-bin measurement sees the tone alone.
double wholePeriods(double f, double rate)
{
    return std::max(1.0, std::round(f * measureLength / rate)) * rate / measureLength;
}

template <typename Effect> double measuredGain(Effect& effect, double f, double rate, int settleSamples = 16384)
{
    effect.reset();
    const double db = gainDbAt([&](float* p, int n) { effect.process(p, n); }, f, rate, 512, settleSamples, measureLength);
    return std::pow(10.0, db / 20.0);
}

// Amplitudes are compared in dB where the filter passes the tone and linearly in its stop band.
void expectGain(double measured, double expected, const std::string& where)
{
    if (expected > 0.01)
        EXPECT_NEAR(20.0 * std::log10(measured), 20.0 * std::log10(expected), 0.01) << where;
    else
        EXPECT_NEAR(measured, expected, 2e-3) << where;
}
} // namespace

// ---- Filter ----

struct FilterCase
{
    std::string name;
    int type;
    float cutoff, q, gainDb;
    double rate;
    double effectiveCutoff; // after the 20 Hz .. 0.45 x rate limit
};

class FilterResponse : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(FilterResponse, MatchesTheCookbookMagnitude)
{
    const auto& c = GetParam();
    auto filter = preparedEffect<FilterEffect>(c.rate, { { 0, static_cast<float>(c.type) }, { 1, c.cutoff }, { 2, c.q }, { 3, c.gainDb } });
    const auto expected = rbj(static_cast<Rbj>(c.type), c.effectiveCutoff, c.rate, c.q, c.gainDb);
    // Long enough for the poles' ringing to die away (a narrow boost rings A times longer).
    const double poleQ = c.type == 4 ? c.q * std::max(1.0, std::pow(10.0, c.gainDb / 40.0)) : c.q;
    const int settle = std::max(16384, static_cast<int>(10.0 * poleQ / (pi * c.effectiveCutoff) * c.rate));
    for (double factor : { 0.1, 0.25, 0.5, 0.8, 1.0, 1.25, 2.0, 4.0, 10.0 })
    {
        const double f = wholePeriods(c.effectiveCutoff * factor, c.rate);
        if (f < 20.0 || f > 0.48 * c.rate)
            continue;
        expectGain(measuredGain(filter, f, c.rate, settle), magnitude(expected, f, c.rate), std::to_string(f) + " Hz");
    }
}

INSTANTIATE_TEST_SUITE_P(FilterEffect, FilterResponse,
    ::testing::Values(FilterCase { "lowpass_1k_48k", 0, 1000.0f, 0.707f, 0.0f, 48000.0, 1000.0 },
        FilterCase { "lowpass_5k_resonant_44k", 0, 5000.0f, 4.0f, 0.0f, 44100.0, 5000.0 },
        FilterCase { "highpass_200_48k", 1, 200.0f, 0.5f, 0.0f, 48000.0, 200.0 },
        FilterCase { "highpass_2k_resonant_96k", 1, 2000.0f, 8.0f, 0.0f, 96000.0, 2000.0 },
        FilterCase { "bandpass_default", 2, 1200.0f, 2.0f, 9.0f, 48000.0, 1200.0 },
        FilterCase { "bandpass_narrow", 2, 300.0f, 16.0f, 0.0f, 48000.0, 300.0 },
        FilterCase { "notch_1k", 3, 1000.0f, 1.0f, 0.0f, 48000.0, 1000.0 },
        FilterCase { "peak_boost", 4, 1000.0f, 2.0f, 9.0f, 48000.0, 1000.0 },
        FilterCase { "peak_cut_44k", 4, 3000.0f, 0.7f, -12.0f, 44100.0, 3000.0 },
        FilterCase { "lowpass_30k_limited_to_21600", 0, 30000.0f, 1.0f, 0.0f, 48000.0, 21600.0 },
        FilterCase { "highpass_10_limited_to_20", 1, 10.0f, 0.707f, 0.0f, 48000.0, 20.0 },
        // The extremes of the ranges, where single precision is tested hardest.
        FilterCase { "lowpass_20_resonant_96k", 0, 20.0f, 16.0f, 0.0f, 96000.0, 20.0 },
        FilterCase { "peak_20_narrow_boost", 4, 20.0f, 16.0f, 24.0f, 48000.0, 20.0 },
        FilterCase { "notch_20k_narrow_44k", 3, 19000.0f, 16.0f, 0.0f, 44100.0, 19000.0 },
        FilterCase { "bandpass_at_the_limit_8k", 2, 20000.0f, 16.0f, 0.0f, 8000.0, 3600.0 }),
    [](const auto& info) { return info.param.name; });

TEST(FilterEffect, BandPassIsUnityAtItsCentreWhateverTheResonance)
{
    constexpr double rate = 48000.0;
    const double centre = wholePeriods(1500.0, rate);
    for (float q : { 0.3f, 1.0f, 4.0f, 16.0f })
    {
        auto filter = preparedEffect<FilterEffect>(rate, { { 0, 2.0f }, { 1, static_cast<float>(centre) }, { 2, q } });
        EXPECT_NEAR(20.0 * std::log10(measuredGain(filter, centre, rate)), 0.0, 0.02) << "Q " << q;
    }
}

TEST(FilterEffect, PeakOfZeroDecibelsPassesTheSignal)
{
    // Unchanged up to the single-precision rounding of the recursion (below -80 dB).
    auto filter = preparedEffect<FilterEffect>(48000.0, { { 0, 4.0f }, { 1, 800.0f }, { 2, 6.0f }, { 3, 0.0f } });
    const auto noise = whiteNoise(8192, 3);
    const auto out = processedBy(filter, noise);
    for (size_t i = 0; i < noise.size(); ++i)
        ASSERT_NEAR(out[i], noise[i], 1e-4f) << i;
}

TEST(FilterEffect, FrequenciesOutsideTheLimitsBehaveAsTheLimits)
{
    const auto noise = whiteNoise(4096, 5);
    const auto output = [&](float cutoff) {
        auto filter = preparedEffect<FilterEffect>(48000.0, { { 0, 0.0f }, { 1, cutoff }, { 2, 1.0f } });
        return processedBy(filter, noise);
    };
    EXPECT_EQ(output(30000.0f), output(21600.0f));
    EXPECT_EQ(output(10.0f), output(20.0f));
    EXPECT_NE(output(21000.0f), output(21600.0f));
}

struct TypeValueCase
{
    float value;
    int type;
};

class FilterTypeValue : public ::testing::TestWithParam<TypeValueCase>
{
};

TEST_P(FilterTypeValue, RoundsHalvesToEvenAndClamps)
{
    const auto noise = whiteNoise(2048, 6);
    auto given = preparedEffect<FilterEffect>(48000.0, { { 0, GetParam().value }, { 1, 900.0f }, { 3, 6.0f } });
    auto exact = preparedEffect<FilterEffect>(48000.0, { { 0, static_cast<float>(GetParam().type) }, { 1, 900.0f }, { 3, 6.0f } });
    EXPECT_EQ(processedBy(given, noise), processedBy(exact, noise));
}

INSTANTIATE_TEST_SUITE_P(FilterEffect, FilterTypeValue,
    ::testing::Values(TypeValueCase { 2.5f, 2 }, TypeValueCase { 3.5f, 4 }, TypeValueCase { -1.0f, 0 },
        TypeValueCase { 7.0f, 4 }, TypeValueCase { 0.6f, 1 }),
    [](const auto& info) { return testCaseName("value_" + std::to_string(info.param.value)); });

TEST(FilterEffect, NewCoefficientsGlideInOverFourMillisecondsFromTheNextBlock)
{
    // A change between blocks starts at the next block, from the old coefficients, and has
    // reached the new ones 4 ms (192 samples at 48 kHz) later; the state carries over, so from
    // then on the output is that of a filter which had the new setting all along.
    const auto noise = whiteNoise(4096, 7);
    const auto first = std::vector<float>(noise.begin(), noise.begin() + 512);
    const auto second = std::vector<float>(noise.begin() + 512, noise.end());
    auto changed = preparedEffect<FilterEffect>(48000.0, { { 0, 0.0f }, { 1, 500.0f } });
    auto unchanged = preparedEffect<FilterEffect>(48000.0, { { 0, 0.0f }, { 1, 500.0f } });
    auto fresh = preparedEffect<FilterEffect>(48000.0, { { 0, 0.0f }, { 1, 5000.0f } });
    processedBy(changed, first);
    processedBy(unchanged, first);
    changed.setParameter(1, 5000.0f);
    changed.setParameter(9, 1.0f); // unknown: ignored
    const auto after = processedBy(changed, second);
    const auto stayed = processedBy(unchanged, second);
    const auto reference = processedBy(fresh, noise);

    EXPECT_EQ(after[0], stayed[0]);
    EXPECT_NE(after[20], stayed[20]);
    for (size_t i = 256; i < after.size(); ++i)
        ASSERT_NEAR(after[i], reference[i + 512], 1e-4f) << i;
}

// ---- Tilt ----

struct TiltCase
{
    std::string name;
    float tiltDb, pivot;
    double rate;
};

class TiltResponse : public ::testing::TestWithParam<TiltCase>
{
};

TEST_P(TiltResponse, IsALowShelfCutAndAHighShelfBoostOfHalfTheTilt)
{
    const auto& c = GetParam();
    auto tilt = preparedEffect<TiltEffect>(c.rate, { { 0, c.tiltDb }, { 1, c.pivot } });
    const auto low = rbj(Rbj::lowShelf, c.pivot, c.rate, 0.5, -c.tiltDb / 2.0);
    const auto high = rbj(Rbj::highShelf, c.pivot, c.rate, 0.5, c.tiltDb / 2.0);
    for (double f : { 30.0, 100.0, 0.5 * c.pivot, static_cast<double>(c.pivot), 2.0 * c.pivot, 8000.0, 18000.0 })
    {
        const double snapped = wholePeriods(f, c.rate);
        expectGain(measuredGain(tilt, snapped, c.rate), magnitude(low, snapped, c.rate) * magnitude(high, snapped, c.rate),
            std::to_string(snapped) + " Hz");
    }
    // The two shelves cross at the pivot: 0 dB there, about -tilt/2 deep in the lows, +tilt/2 high up.
    const double atPivot = wholePeriods(c.pivot, c.rate);
    EXPECT_NEAR(20.0 * std::log10(measuredGain(tilt, atPivot, c.rate)), 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(TiltEffect, TiltResponse,
    ::testing::Values(TiltCase { "bright_1k", 12.0f, 1000.0f, 48000.0 }, TiltCase { "dark_1k", -12.0f, 1000.0f, 48000.0 },
        TiltCase { "gentle_200", 6.0f, 200.0f, 44100.0 }, TiltCase { "dark_5k_96k", -8.0f, 5000.0f, 96000.0 }),
    [](const auto& info) { return info.param.name; });

TEST(TiltEffect, ZeroTiltPassesTheSignal)
{
    auto tilt = preparedEffect<TiltEffect>(48000.0, { { 0, 0.0f }, { 1, 700.0f } });
    const auto noise = whiteNoise(8192, 8);
    const auto out = processedBy(tilt, noise);
    for (size_t i = 0; i < noise.size(); ++i)
        ASSERT_NEAR(out[i], noise[i], 1e-4f) << i;
}

TEST(TiltEffect, ReachesHalfTheTiltAtTheExtremes)
{
    constexpr double rate = 48000.0;
    auto tilt = preparedEffect<TiltEffect>(rate, { { 0, 12.0f }, { 1, 1000.0f } });
    EXPECT_NEAR(20.0 * std::log10(measuredGain(tilt, wholePeriods(20.0, rate), rate)), -6.0, 0.1);
    EXPECT_NEAR(20.0 * std::log10(measuredGain(tilt, wholePeriods(20000.0, rate), rate)), 6.0, 0.3);
}

// The tilt as it was first written, kept here as the model of its output: both shelves as
// plain sections, the first over the whole block and then the second.
struct TwoPassTilt
{
    detail::Biquad lowShelf, highShelf;
    double sampleRate = 44100.0;
    float tiltDb = 0.0f, pivot = 1000.0f;
    bool coefficientsDirty = true;

    void prepare(double newSampleRate)
    {
        sampleRate = detail::usableSampleRate(newSampleRate);
        lowShelf.prepare(sampleRate);
        highShelf.prepare(sampleRate);
        coefficientsDirty = true;
    }

    void reset()
    {
        lowShelf.reset();
        highShelf.reset();
    }

    void setParameter(int index, float value)
    {
        coefficientsDirty = true;
        if (! std::isfinite(value))
            return;
        if (index == 0)
            tiltDb = value;
        else if (index == 1)
            pivot = value;
    }

    void process(float* samples, int numSamples)
    {
        if (coefficientsDirty)
        {
            coefficientsDirty = false;
            const float fc = detail::limitFilterFrequency(pivot, sampleRate);
            const int glide = detail::coefficientGlideSamples(sampleRate);
            lowShelf.setCoefficients(detail::Biquad::Kind::lowShelf, fc, 0.5f, -tiltDb / 2.0f, glide);
            highShelf.setCoefficients(detail::Biquad::Kind::highShelf, fc, 0.5f, tiltDb / 2.0f, glide);
        }
        if (numSamples < 1)
            return;
        detail::sanitizeBlock(samples, numSamples);
        lowShelf.process(samples, numSamples);
        highShelf.process(samples, numSamples);
        detail::sanitizeBlock(samples, numSamples);
    }
};

// Long random sessions against the model, compared bit for bit: block lengths from one sample to
// several glides, parameters changing mid-glide, every block or not for a while, out of range or
// not finite; signals from noise and tones to silence long enough for a shelf's state to be
// flushed to rest (so that the two shelves glide for different lengths), levels so high that a
// shelf's output overflows and restarts it, so low that they are flushed, NaN and infinity, and
// resets in between.
TEST(TiltEffect, OnePassOutputIsBitForBitThatOfTheShelvesRunOneAfterTheOther)
{
    int blocksWithUnequalGlides = 0, blocksWithAGlideEnding = 0;
    for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0 })
        for (uint32_t seed = 1; seed <= 6; ++seed)
        {
            std::mt19937 random(seed * 7919u + static_cast<uint32_t>(rate));
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };

            TiltEffect tilt;
            TwoPassTilt model;
            tilt.prepare(rate, 4096);
            model.prepare(rate);
            const int glide = detail::coefficientGlideSamples(model.sampleRate);
            const std::vector<int> lengths { 1, 2, 3, 17, glide - 1, glide, glide + 1, 2 * glide + 5, 512, 1500 };

            std::vector<float> signal, expected;
            for (int block = 0; block < 400; ++block)
            {
                if (pick(3) == 0)
                {
                    const int index = pick(2);
                    float value = index == 0 ? -12.0f + 24.0f * unit(random) : 200.0f * std::pow(25.0f, unit(random));
                    switch (pick(12))
                    {
                        case 0: value = std::numeric_limits<float>::quiet_NaN(); break;
                        case 1: value = index == 0 ? 40.0f : 30000.0f; break;
                        case 2: value = index == 0 ? -40.0f : 5.0f; break;
                        default: break;
                    }
                    tilt.setParameter(index, value);
                    model.setParameter(index, value);
                }
                if (pick(60) == 0)
                {
                    tilt.reset();
                    model.reset();
                }

                const int length = lengths[static_cast<size_t>(pick(static_cast<int>(lengths.size())))];
                const int kind = pick(10);
                switch (kind)
                {
                    case 0: signal = sine(50.0 + 15000.0 * unit(random), rate, length, unit(random)); break;
                    // Around the level below which samples and states are flushed to zero.
                    case 1: signal = whiteNoise(length, random(), 1.0e-19f); break;
                    case 2: signal = whiteNoise(length, random(), 4.0e-20f); break;
                    case 3:
                    case 4:
                    case 5: signal = silence(length); break;
                    default: signal = whiteNoise(length, random(), unit(random)); break;
                }
                if (pick(15) == 0)
                {
                    // Past what a shelf boost can carry in single precision, or not a number at all.
                    const float hostile[] { 3.0e38f, -3.0e38f, std::numeric_limits<float>::infinity(),
                                            std::numeric_limits<float>::quiet_NaN() };
                    signal[static_cast<size_t>(pick(length))] = hostile[pick(4)];
                    if (pick(2) == 0)
                        signal.back() = 3.0e38f; // a shelf ends the block restarted from rest
                }

                if (model.lowShelf.glideRemaining != model.highShelf.glideRemaining)
                    ++blocksWithUnequalGlides;
                const int longestGlide = std::max(model.lowShelf.glideRemaining, model.highShelf.glideRemaining);
                if (longestGlide > 0 && longestGlide < length)
                    ++blocksWithAGlideEnding;

                expected = signal;
                model.process(expected.data(), length);
                tilt.process(signal.data(), length);
                ASSERT_EQ(std::memcmp(signal.data(), expected.data(), sizeof(float) * static_cast<size_t>(length)), 0)
                    << rate << " Hz, seed " << seed << ", block " << block << " of " << length << " samples, signal "
                    << kind;
            }
        }
    // The sessions reached the paths that differ between the two ways of running the shelves.
    EXPECT_GT(blocksWithUnequalGlides, 20);
    EXPECT_GT(blocksWithAGlideEnding, 100);
}

// ---- Wah-wah ----

// Wah parameters: 0 mode (0 pedal, 1 LFO), 1 position, 2 rate, 3 depth, 4 phase.

class WahPedal : public ::testing::TestWithParam<float>
{
};

TEST_P(WahPedal, IsAPeakOfEightDecibelsBetween400And1200Hz)
{
    constexpr double rate = 48000.0;
    const float position = GetParam();
    // Logarithmic: 400 x 3^position Hz, about 693 Hz in the middle.
    const double centre = 400.0 * std::pow(3.0, static_cast<double>(position));
    auto wah = preparedEffect<WahEffect>(rate, { { 0, 0.0f }, { 1, position }, { 3, 1.0f } });
    const auto expected = rbj(Rbj::peak, centre, rate, 4.0, 8.0);
    for (double f : { 100.0, 0.7 * centre, centre, 1.3 * centre, 5000.0 })
    {
        const double snapped = wholePeriods(f, rate);
        expectGain(measuredGain(wah, snapped, rate), magnitude(expected, snapped, rate), std::to_string(snapped) + " Hz");
    }
}

INSTANTIATE_TEST_SUITE_P(WahEffect, WahPedal, ::testing::Values(0.0f, 0.5f, 1.0f),
    [](const auto& info) { return testCaseName("position_" + std::to_string(info.param)); });

TEST(WahEffect, DepthBlendsDryAndFiltered)
{
    const auto noise = whiteNoise(4096, 9);
    auto dry = preparedEffect<WahEffect>(48000.0, { { 0, 1.0f }, { 2, 3.0f }, { 3, 0.0f } });
    EXPECT_EQ(processedBy(dry, noise), noise);

    auto half = preparedEffect<WahEffect>(48000.0, { { 0, 0.0f }, { 1, 0.5f }, { 3, 0.5f } });
    auto full = preparedEffect<WahEffect>(48000.0, { { 0, 0.0f }, { 1, 0.5f }, { 3, 1.0f } });
    const auto halfOut = processedBy(half, noise);
    const auto fullOut = processedBy(full, noise);
    for (size_t i = 0; i < noise.size(); ++i)
        ASSERT_NEAR(halfOut[i], 0.5f * noise[i] + 0.5f * fullOut[i], 1e-6f) << i;
}

TEST(WahEffect, LfoSweepsOnceARateCycle)
{
    // A 1200 Hz tone is loudest when the sweep is at the top: at 1 Hz, a quarter cycle after
    // reset (phase 0) and then every 48000 samples.
    constexpr double rate = 48000.0;
    auto wah = preparedEffect<WahEffect>(rate, { { 0, 1.0f }, { 2, 1.0f }, { 3, 1.0f }, { 4, 0.0f } });
    const auto out = processedBy(wah, sine(1200.0, rate, 96000));
    const auto loudestWindow = [&](int from, int to) {
        int best = from;
        double bestLevel = 0.0;
        for (int start = from; start + 480 <= to; start += 240)
            if (const double level = rms(out, start, start + 480); level > bestLevel)
            {
                bestLevel = level;
                best = start + 240;
            }
        return best;
    };
    EXPECT_NEAR(loudestWindow(0, 48000), 12000, 600);
    EXPECT_NEAR(loudestWindow(48000, 96000), 60000, 600);
}

TEST(WahEffect, LfoMovesTheFilterInStepsOfSixteenSamples)
{
    // The LFO wah equals a pedal wah whose pedal is moved to 0.5 + 0.5 sin(2 pi (t + phase))
    // at the start of every 16 samples.
    constexpr double rate = 48000.0;
    constexpr float lfoRate = 7.0f, phase = 0.3f;
    auto lfo = preparedEffect<WahEffect>(rate, { { 0, 1.0f }, { 2, lfoRate }, { 3, 1.0f }, { 4, phase } });
    auto pedal = preparedEffect<WahEffect>(rate, { { 0, 0.0f }, { 3, 1.0f } });
    const auto noise = whiteNoise(16 * 600, 10);
    const auto lfoOut = processedBy(lfo, noise, 100);
    const auto pedalMovedEvery = [&](int samples) {
        auto pedal = preparedEffect<WahEffect>(rate, { { 0, 0.0f }, { 3, 1.0f } });
        std::vector<float> out;
        for (int start = 0; start < static_cast<int>(noise.size()); start += samples)
        {
            const double t = start * static_cast<double>(lfoRate) / rate + phase;
            pedal.setParameter(1, static_cast<float>(0.5 + 0.5 * std::sin(2.0 * pi * t)));
            auto block = std::vector<float>(noise.begin() + start, noise.begin() + start + samples);
            pedal.process(block.data(), samples); // a block of 16 starts with an update
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    const auto maxDifference = [&](const std::vector<float>& other) {
        double worst = 0.0;
        for (size_t i = 0; i < noise.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<double>(lfoOut[i]) - other[i]));
        return worst;
    };
    // Equal up to the rounding of the accumulated phase; moving the pedal half as often
    // would differ by far more.
    EXPECT_LT(maxDifference(pedalMovedEvery(16)), 1e-3);
    EXPECT_GT(maxDifference(pedalMovedEvery(32)), 3e-3);

    // Within a step nothing moves: the first 16 samples match a pedal held at the start.
    auto held = preparedEffect<WahEffect>(rate, { { 0, 0.0f }, { 1, static_cast<float>(0.5 + 0.5 * std::sin(2.0 * pi * phase)) }, { 3, 1.0f } });
    const auto heldOut = processedBy(held, noise);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(lfoOut[i], heldOut[i], 1e-6f) << i;
}

TEST(WahEffect, PedalModeHoldsStill)
{
    const auto noise = whiteNoise(4000, 11);
    auto a = preparedEffect<WahEffect>(48000.0, { { 0, 0.0f }, { 1, 0.3f }, { 2, 9.0f } });
    auto b = preparedEffect<WahEffect>(48000.0, { { 0, 0.0f }, { 1, 0.3f }, { 2, 0.2f } });
    EXPECT_EQ(processedBy(a, noise, 64), processedBy(b, noise, 37)); // rate and block size play no part
}

// ---- Coefficient changes under modulation ----

// A parameter bound to a splat attribute jumps whenever the attribute does (azimuth wraps from
// 1 to 0 behind the listener), so any setting can follow any other from one block to the next.
// The output must stay about as loud as the louder of the two settings held still: a section
// whose state is left out of step with its new coefficients rings far louder, and jumps
// repeated block after block can pump it up without limit.
namespace
{
struct FilterSetting
{
    const char* effect; // catalogue id
    std::vector<ParameterSetting> parameters;
    std::string label;
};

FilterSetting filterSetting(int type, float cutoff, float q, float gainDb = 0.0f)
{
    static const char* const types[] = { "lowpass", "highpass", "bandpass", "notch", "peak" };
    std::ostringstream label;
    label << types[type] << " " << cutoff << " Hz Q " << q;
    if (type == 4)
        label << " " << gainDb << " dB";
    return { "filter", { { 0, static_cast<float>(type) }, { 1, cutoff }, { 2, q }, { 3, gainDb } }, label.str() };
}

FilterSetting tiltSetting(float tiltDb, float pivot)
{
    std::ostringstream label;
    label << "tilt " << tiltDb << " dB at " << pivot << " Hz";
    return { "tilt", { { 0, tiltDb }, { 1, pivot } }, label.str() };
}

FilterSetting wahSetting(float pedal)
{
    return { "wahwah", { { 0, 0.0f }, { 1, pedal }, { 3, 1.0f } }, "wah pedal " + std::to_string(pedal) };
}

std::unique_ptr<orv::engine::EffectProcessor> preparedInstance(const FilterSetting& setting, double rate)
{
    auto effect = catalogueRow(setting.effect)->factory();
    effect->prepare(rate, 512);
    for (const auto& p : setting.parameters)
        effect->setParameter(p.index, p.value);
    effect->reset();
    return effect;
}

void apply(orv::engine::EffectProcessor& effect, const FilterSetting& setting)
{
    for (const auto& p : setting.parameters)
        effect.setParameter(p.index, p.value);
}

// Peak of the output over [from, end) with the setting held from the start.
double stationaryPeak(const FilterSetting& setting, double rate, const std::vector<float>& input, int from, int blockSize)
{
    auto effect = preparedInstance(setting, rate);
    return peak(processedBy(*effect, input, blockSize), from);
}

// Settings a bound parameter can reach, including the extremes of every range.
std::vector<std::pair<FilterSetting, FilterSetting>> jumpCases()
{
    return {
        { filterSetting(0, 20000.0f, 16.0f), filterSetting(0, 20.0f, 16.0f) },
        { filterSetting(0, 20.0f, 16.0f), filterSetting(0, 20000.0f, 16.0f) },
        { filterSetting(0, 20000.0f, 2.0f), filterSetting(0, 20.0f, 2.0f) },
        { filterSetting(2, 20000.0f, 16.0f), filterSetting(2, 20.0f, 16.0f) },
        { filterSetting(2, 20.0f, 16.0f), filterSetting(2, 8000.0f, 16.0f) },
        { filterSetting(1, 20.0f, 16.0f), filterSetting(1, 20000.0f, 16.0f) },
        { filterSetting(1, 20000.0f, 16.0f), filterSetting(1, 20.0f, 16.0f) },
        { filterSetting(4, 20000.0f, 16.0f, 24.0f), filterSetting(4, 20.0f, 16.0f, 24.0f) },
        { filterSetting(4, 100.0f, 16.0f, 24.0f), filterSetting(4, 5000.0f, 0.3f, -24.0f) },
        { filterSetting(3, 1000.0f, 16.0f), filterSetting(0, 20.0f, 0.3f) },
        { filterSetting(0, 1000.0f, 16.0f), filterSetting(1, 1000.0f, 16.0f) },
        { filterSetting(0, 300.0f, 0.3f), filterSetting(0, 300.0f, 16.0f) },
        { filterSetting(4, 1000.0f, 16.0f, 24.0f), filterSetting(4, 1000.0f, 16.0f, -24.0f) },
        { filterSetting(4, 1000.0f, 16.0f, -24.0f), filterSetting(4, 1000.0f, 16.0f, 24.0f) },
        { tiltSetting(12.0f, 5000.0f), tiltSetting(-12.0f, 200.0f) },
        { tiltSetting(-12.0f, 200.0f), tiltSetting(12.0f, 5000.0f) },
        { tiltSetting(12.0f, 200.0f), tiltSetting(-12.0f, 5000.0f) },
        { wahSetting(0.0f), wahSetting(1.0f) },
    };
}

// Pairs drawn at random over the whole ranges (cutoff and pivot on a log scale).
std::vector<std::pair<FilterSetting, FilterSetting>> randomJumpCases(int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto anyFilter = [&] {
        const int type = static_cast<int>(unit(random) * 4.999f);
        return filterSetting(type, 20.0f * std::pow(1000.0f, unit(random)), 0.3f + 15.7f * unit(random), -24.0f + 48.0f * unit(random));
    };
    const auto anyTilt = [&] { return tiltSetting(-12.0f + 24.0f * unit(random), 200.0f * std::pow(25.0f, unit(random))); };
    std::vector<std::pair<FilterSetting, FilterSetting>> cases;
    for (int i = 0; i < count; ++i)
    {
        if (i % 4 == 3)
            cases.emplace_back(anyTilt(), anyTilt());
        else
            cases.emplace_back(anyFilter(), anyFilter());
    }
    return cases;
}

constexpr double allowedOvershootDb = 4.0;
} // namespace

TEST(FilterModulation, AJumpBetweenTwoSettingsStaysNearTheLouderOfThem)
{
    for (const double rate : { 48000.0, 8000.0 })
    {
        const int settle = static_cast<int>(rate / 2);
        const auto noise = whiteNoise(3 * settle, 21, 0.5f);
        auto cases = jumpCases();
        for (auto& drawn : randomJumpCases(48, 29))
            cases.push_back(std::move(drawn));
        for (const auto& [from, to] : cases)
        {
            SCOPED_TRACE(from.label + " -> " + to.label + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            const double louder = std::max(stationaryPeak(from, rate, noise, settle, 256), stationaryPeak(to, rate, noise, settle, 256));

            auto effect = preparedInstance(from, rate);
            auto before = std::vector<float>(noise.begin(), noise.begin() + settle);
            processedBy(*effect, before, 256);
            apply(*effect, to);
            const auto after = processedBy(*effect, std::vector<float>(noise.begin() + settle, noise.end()), 256);
            EXPECT_LT(gainToDb(peak(after) / louder), allowedOvershootDb) << "peak " << peak(after) << ", held still at most " << louder;
        }
    }
}

TEST(FilterModulation, JumpsEveryBlockNeverBuildUp)
{
    for (const double rate : { 48000.0, 8000.0 })
    {
        for (const int blockSize : { 32, 512 })
        {
            const int length = static_cast<int>(2.0 * rate);
            const auto noise = whiteNoise(length, 23, 0.5f);
            for (const auto& [a, b] : jumpCases())
            {
                SCOPED_TRACE(a.label + " <-> " + b.label + " at " + std::to_string(static_cast<int>(rate)) + " Hz, blocks of "
                             + std::to_string(blockSize));
                const double louder = std::max(stationaryPeak(a, rate, noise, length / 4, blockSize),
                    stationaryPeak(b, rate, noise, length / 4, blockSize));
                auto effect = preparedInstance(a, rate);
                std::vector<float> out(noise);
                for (int start = 0, k = 0; start < length; start += blockSize, ++k)
                {
                    apply(*effect, k % 2 == 0 ? a : b);
                    effect->process(out.data() + start, std::min(blockSize, length - start));
                }
                ASSERT_TRUE(allFinite(out));
                // Over the whole two seconds, the last of them included: nothing builds up.
                EXPECT_LT(gainToDb(peak(out) / louder), allowedOvershootDb) << "peak " << peak(out) << ", held still at most " << louder;
            }
        }
    }
}
