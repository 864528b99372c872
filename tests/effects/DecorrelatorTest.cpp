/*
 * Tests a four-section decorrelator whose section delays come from seeded ratios scaled by a size
 * in milliseconds. The tests check ring sizes, the exact delays drawn for several seeds, clamping
 * of size and diffusion, and that the impulse response has unit energy and a flat magnitude
 * spectrum. The helpers in the unnamed namespace build an instance in a fixed order: prepare,
 * optional seed, size, diffusion, then reset. They then run an impulse through it in 512-sample
 * blocks. The last test drives the effect wrapper through the same sequence by parameter index.
 */
#include "dsp/QuarnDecorrelator.h"
#include "effects/DecorrelateEffect.h"

#include "support/SignalAnalysis.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>

using orv::engine::effects::DecorrelateEffect;
using namespace orv::test;

namespace
{
// Copies the four section delays into one array so that a whole set can be compared with a single
// EXPECT_EQ.
std::array<int, 4> delaysOf(const QuarnDecorrelator& d)
{
    return { d.sections[0].delaySamples, d.sections[1].delaySamples, d.sections[2].delaySamples,
        d.sections[3].delaySamples };
}

// prepare comes first because it sizes the rings for the rate, and reset comes last so that every
// instance starts from empty history; leaving the seed unset keeps the default ratios.
QuarnDecorrelator makeDecorrelator(double rate, std::optional<uint32_t> seed, float sizeMs, float diffusion)
{
    QuarnDecorrelator d;
    d.prepare(rate);
    if (seed)
        d.setSeed(*seed);
    d.setSize(sizeMs);
    d.setDiffusion(diffusion);
    d.reset();
    return d;
}

// Processes the impulse in place, so the returned vector is the response; the length decides how
// much of the tail is captured.
std::vector<float> impulseResponse(QuarnDecorrelator& d, int length)
{
    auto signal = impulse(length);
    processInBlocks(signal, 512, [&](float* data, int n) { d.process(data, n); });
    return signal;
}
} // namespace

TEST(QuarnDecorrelator, RingsHoldFortyMillisecondsPlusTwo)
{
    QuarnDecorrelator d;
    d.prepare(48000.0);
    for (const auto& s : d.sections)
    {
        // At 48 kHz, 40 ms is 1920 samples, and the two extra give 1922 for the length and both
        // histories of every section.
        EXPECT_EQ(s.length, 1922);
        EXPECT_EQ(s.inputHistory.size(), 1922u);
        EXPECT_EQ(s.outputHistory.size(), 1922u);
    }
    // Preparing again resizes the rings: 40 ms at 44.1 kHz is 1764 samples, so 1766.
    d.prepare(44100.0);
    EXPECT_EQ(d.sections[3].length, 1766);
}

struct SeededDelaysCase
{
    std::string name;
    // An empty seed leaves the default ratios in place, which the unseeded case relies on.
    std::optional<uint32_t> seed;
    float sizeMs;
    std::array<int, 4> delays;
};

class SeededDelays : public ::testing::TestWithParam<SeededDelaysCase>
{
};

TEST_P(SeededDelays, MatchTheStrataDrawnFromTheSeed)
{
    const auto& c = GetParam();
    auto d = makeDecorrelator(48000.0, c.seed, c.sizeMs, 0.6f);
    EXPECT_EQ(delaysOf(d), c.delays);

    // Heard: with no diffusion every section is a pure delay, so an impulse comes out after
    // the sum of the four.
    d.setDiffusion(0.0f);
    // The four section delays add up, so the impulse should appear only at their sum.
    const int total = c.delays[0] + c.delays[1] + c.delays[2] + c.delays[3];
    const auto response = impulseResponse(d, total + 100);
    EXPECT_EQ(indexOfPeak(response), total);
    EXPECT_FLOAT_EQ(response[static_cast<size_t>(total)], 1.0f);
    // A peak of exactly 1 at the sum plus a total energy of 1 leaves nothing anywhere else in the
    // response.
    EXPECT_NEAR(energy(response), 1.0, 1e-9);
}

// Each delay is its ratio times the size in samples, rounded to the nearest sample. For seed 1 at
// 12 ms (576 samples), 0.250017 x 576 gives 144 and 0.882915 x 576 = 508.6 gives 509. Unseeded,
// 0.3 x 576 = 172.8 gives 173.
INSTANTIATE_TEST_SUITE_P(QuarnDecorrelator, SeededDelays,
    ::testing::Values(SeededDelaysCase { "unseeded_12ms", std::nullopt, 12.0f, { 173, 288, 403, 518 } },
        SeededDelaysCase { "seed0_12ms", 0u, 12.0f, { 144, 252, 364, 487 } },
        SeededDelaysCase { "seed1_12ms", 1u, 12.0f, { 144, 331, 454, 509 } },
        SeededDelaysCase { "seed1_40ms", 1u, 40.0f, { 480, 1104, 1514, 1695 } },
        SeededDelaysCase { "seed1_1ms", 1u, 1.0f, { 12, 28, 38, 42 } }),
    [](const auto& info) { return info.param.name; });

TEST(QuarnDecorrelator, SeedOneRatiosLieInTheirStrata)
{
    QuarnDecorrelator d;
    d.setSeed(1);
    EXPECT_NEAR(d.ratios[0], 0.250017, 1e-6);
    EXPECT_NEAR(d.ratios[1], 0.574741, 1e-6);
    EXPECT_NEAR(d.ratios[2], 0.788516, 1e-6);
    EXPECT_NEAR(d.ratios[3], 0.882915, 1e-6);
    d.setSeed(0);
    EXPECT_EQ(d.ratios[0], 0.25f); // the first draw of seed 0 is exactly 0
    // The four strata split the range 0.25 to 1.0 evenly, so ratio k lies in [0.25 + 0.1875k, 0.25
    // + 0.1875(k+1)); k = 3 gives [0.8125, 1.0). The seeds include all ones and the top bit alone.
    for (uint32_t seed : { 2u, 77u, 0xFFFFFFFFu, 0x80000000u })
    {
        d.setSeed(seed);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_GE(d.ratios[static_cast<size_t>(k)], 0.25f + 0.1875f * static_cast<float>(k)) << seed;
            EXPECT_LT(d.ratios[static_cast<size_t>(k)], 0.25f + 0.1875f * static_cast<float>(k + 1)) << seed;
        }
    }
}

TEST(QuarnDecorrelator, SizeAndDiffusionAreClamped)
{
    auto small = makeDecorrelator(48000.0, 1u, 0.1f, 0.6f);
    auto half = makeDecorrelator(48000.0, 1u, 0.5f, 0.6f);
    // A size below 0.5 ms is stored as 0.5, so it draws the same delays as 0.5 ms.
    EXPECT_EQ(small.sizeMs, 0.5f);
    EXPECT_EQ(delaysOf(small), delaysOf(half));

    auto large = makeDecorrelator(48000.0, 1u, 100.0f, 0.6f);
    auto forty = makeDecorrelator(48000.0, 1u, 40.0f, 0.6f);
    // Sizes above 40 ms behave as 40 ms, and every delay still fits inside its ring, at most
    // length - 1.
    EXPECT_EQ(delaysOf(large), delaysOf(forty));
    for (const auto& s : large.sections)
        EXPECT_LE(s.delaySamples, s.length - 1);

    auto wild = makeDecorrelator(48000.0, 1u, 12.0f, 2.0f);
    // Diffusion is capped at 0.9 and becomes the allpass gain, with the sign alternating from
    // section to section.
    EXPECT_EQ(wild.diffusion, 0.9f);
    EXPECT_EQ(wild.sections[0].allpassGain, 0.9f);
    EXPECT_EQ(wild.sections[1].allpassGain, -0.9f);
    EXPECT_EQ(wild.sections[2].allpassGain, 0.9f);
    EXPECT_EQ(wild.sections[3].allpassGain, -0.9f);
}

struct FlatnessCase
{
    std::string name;
    double rate;
    uint32_t seed;
    float sizeMs;
    float diffusion;
};

class AllpassFlatness : public ::testing::TestWithParam<FlatnessCase>
{
};

TEST_P(AllpassFlatness, ImpulseResponseHasAFlatSpectrumAndUnitEnergy)
{
    const auto& c = GetParam();
    auto d = makeDecorrelator(c.rate, c.seed, c.sizeMs, c.diffusion);
    constexpr int order = 18; // long enough for the densest tail to decay below -140 dB
    // 2^18 = 262144 samples are used, both as the captured tail and as the transform size.
    const auto response = impulseResponse(d, 1 << order);
    EXPECT_TRUE(allFinite(response));
    EXPECT_NEAR(energy(response), 1.0, 1e-4);

    const auto magnitudes = magnitudeSpectrum(response, order);
    double lowest = 1e9, highest = 0.0;
    for (double m : magnitudes)
    {
        lowest = std::min(lowest, m);
        highest = std::max(highest, m);
    }
    // Every bin must lie within +-0.05 dB of unity, so the chain passes all frequencies at the
    // same level.
    EXPECT_GT(20.0 * std::log10(lowest), -0.05);
    EXPECT_LT(20.0 * std::log10(highest), 0.05);

    // And it is not a bare delay: the energy is spread over many samples.
    EXPECT_LT(peak(response), 0.9f);
}

// The cases span three sample rates, sizes from 1 to 40 ms and diffusion from 0.5 to the 0.9 cap.
INSTANTIATE_TEST_SUITE_P(QuarnDecorrelator, AllpassFlatness,
    ::testing::Values(FlatnessCase { "default_48k", 48000.0, 1u, 12.0f, 0.6f },
        FlatnessCase { "dense_48k", 48000.0, 7u, 12.0f, 0.9f }, FlatnessCase { "short_44k", 44100.0, 3u, 1.0f, 0.9f },
        FlatnessCase { "long_96k", 96000.0, 11u, 40.0f, 0.5f }),
    [](const auto& info) { return info.param.name; });

TEST(QuarnDecorrelator, TwoSeedsGiveTheSameSpectrumButLowCorrelation)
{
    constexpr double rate = 48000.0;
    // The input is 65536 samples of noise; the three copies are processed by seeds 101, 202 and
    // 101 again.
    const auto noise = whiteNoise(1 << 16, 5);
    auto a = noise, b = noise, same = noise;
    auto da = makeDecorrelator(rate, 101u, 12.0f, 0.6f);
    auto db = makeDecorrelator(rate, 202u, 12.0f, 0.6f);
    auto dsame = makeDecorrelator(rate, 101u, 12.0f, 0.6f);
    processInBlocks(a, 256, [&](float* p, int n) { da.process(p, n); });
    processInBlocks(b, 256, [&](float* p, int n) { db.process(p, n); });
    processInBlocks(same, 256, [&](float* p, int n) { dsame.process(p, n); });

    // The same seed makes the same signal; another seed decorrelates it at every lag.
    EXPECT_NEAR(maxNormalisedCrossCorrelation(a, same, 0), 1.0, 1e-6);
    // Lags reach 2400 samples, which is 50 ms at 48 kHz. Two seeds must stay below 0.2 against
    // each other, and one output below 0.3 against its input.
    EXPECT_LT(maxNormalisedCrossCorrelation(a, b, 2400), 0.2);
    EXPECT_LT(maxNormalisedCrossCorrelation(a, noise, 2400), 0.3);

    // Octave by octave, both carry the same energy as the input.
    constexpr int order = 17;
    const auto inSpectrum = magnitudeSpectrum(noise, order);
    const auto aSpectrum = magnitudeSpectrum(a, order);
    const auto bSpectrum = magnitudeSpectrum(b, order);
    // Eight octave bands are checked, from 62.5-125 Hz up to 8000-16000 Hz, and each output must
    // stay within 0.5 dB of the input.
    for (double low = 62.5; low < 16000.0; low *= 2.0)
    {
        const double in = bandEnergy(inSpectrum, rate, order, low, 2.0 * low);
        EXPECT_NEAR(10.0 * std::log10(bandEnergy(aSpectrum, rate, order, low, 2.0 * low) / in), 0.0, 0.5) << low;
        EXPECT_NEAR(10.0 * std::log10(bandEnergy(bSpectrum, rate, order, low, 2.0 * low) / in), 0.0, 0.5) << low;
    }
}

TEST(QuarnDecorrelator, ResetClearsTheRingsButKeepsDelaysAndGains)
{
    auto d = makeDecorrelator(48000.0, 9u, 12.0f, 0.7f);
    const auto reference = impulseResponse(d, 4096);
    const auto delays = delaysOf(d);
    auto noise = whiteNoise(3000, 2);
    d.process(noise.data(), static_cast<int>(noise.size()));
    d.reset();
    EXPECT_EQ(delaysOf(d), delays);
    // Exact equality with the first response shows that no trace of the 3000 noise samples
    // survives reset.
    EXPECT_EQ(impulseResponse(d, 4096), reference);
}

TEST(QuarnDecorrelator, UnpreparedPassesTheBlockUntouched)
{
    QuarnDecorrelator d;
    auto signal = whiteNoise(64, 3);
    const auto original = signal;
    // Without prepare, process leaves the block exactly as it was.
    d.process(signal.data(), 64);
    EXPECT_EQ(signal, original);
}

TEST(DecorrelateEffect, DrivenLikeTheRenderGraphUsesTheVoiceSeed)
{
    // Factory, prepare, seed, parameters, reset: seed 1 at 48 kHz and 12 ms delays by
    // 144 + 331 + 454 + 509 samples when the diffusion is 0.
    DecorrelateEffect effect;
    effect.prepare(48000.0, 512);
    effect.setVoiceSeed(1);
    // Index 0 sets the size in ms and index 1 sets the diffusion, as the unseeded instance below
    // also shows.
    effect.setParameter(0, 12.0f);
    effect.setParameter(1, 0.0f);
    effect.setParameter(7, 3.0f); // unknown index: ignored
    effect.reset();
    auto signal = impulse(2048);
    processInBlocks(signal, 512, [&](float* p, int n) { effect.process(p, n); });
    EXPECT_EQ(indexOfPeak(signal), 1438);
    EXPECT_FLOAT_EQ(signal[1438], 1.0f);

    // Without a seed the ratios stay 0.3, 0.5, 0.7, 0.9: 173 + 288 + 403 + 518.
    DecorrelateEffect unseeded;
    unseeded.prepare(48000.0, 512);
    unseeded.setParameter(1, 0.0f);
    unseeded.reset();
    signal = impulse(2048);
    processInBlocks(signal, 512, [&](float* p, int n) { unseeded.process(p, n); });
    EXPECT_EQ(indexOfPeak(signal), 1382);
}
