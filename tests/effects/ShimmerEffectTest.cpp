#include "effects/ShimmerEffect.h"

#include "support/EffectHarness.h"
#include "support/FftwProbe.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using orv::engine::effects::ShimmerEffect;
using namespace orv::test;

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int latency = 1024;
constexpr int frame = 1024;

// Parameter indices of the descriptor.
enum
{
    freezeRate = 0,
    freeze,
    shift,
    stretch,
    comb,
    combRate,
    mix
};

// Everything off: no freeze, no shift or stretch, no bin removal.
const std::vector<ParameterSetting> neutral = { { freeze, 0.0f }, { shift, 0.0f }, { stretch, 1.0f },
                                                          { comb, 0.0f } };

double binFrequency(double bin) { return bin * sampleRate / frame; }

// The largest difference between out[n] and in[n - delay] (0 before the delay).
double worstDelayError(const std::vector<float>& in, const std::vector<float>& out, int delay)
{
    double worst = 0.0;
    for (size_t n = 0; n < out.size(); ++n)
    {
        const double expected = n >= static_cast<size_t>(delay) ? in[n - static_cast<size_t>(delay)] : 0.0;
        worst = std::max(worst, std::fabs(out[n] - expected));
    }
    return worst;
}

struct NeutralCase
{
    std::string name;
    float mix;
    int blockSize;
};

class ShimmerNeutral : public ::testing::TestWithParam<NeutralCase>
{
};

TEST_P(ShimmerNeutral, GivesTheInputExactly1024SamplesLateWithoutATransform)
{
    const auto& param = GetParam();
    auto effect = startedEffect<ShimmerEffect>(sampleRate, param.blockSize, 3,
                                               { { freeze, 0.0f }, { shift, 0.0f }, { stretch, 1.0f },
                                                 { comb, 0.0f }, { mix, param.mix } });
    const auto in = whiteNoise(6 * frame + 77, 9, 0.8f);
    const FftwCallCounter counter;
    const auto out = processedBy(*effect, in, param.blockSize);

    EXPECT_EQ(counter.calls().executions(), 0);
    EXPECT_EQ(peak(out, 0, latency), 0.0f) << "the delay lines start silent";
    // Four overlapping frames of x w^2 (2/3) add up to x within a few roundings.
    EXPECT_LT(worstDelayError(in, out, latency), 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Shimmer, ShimmerNeutral,
                         ::testing::Values(NeutralCase { "FullyWetIn512Blocks", 1.0f, 512 },
                                           NeutralCase { "HalfMixInSingleSamples", 0.5f, 1 },
                                           NeutralCase { "DryInOddBlocks", 0.0f, 333 },
                                           NeutralCase { "FullyWetInBlocksAboveTheHop", 1.0f, 1000 }),
                         [](const auto& info) { return info.param.name; });

TEST(Shimmer, ReportsItsLatency)
{
    EXPECT_EQ(ShimmerEffect().getLatencySamples(), 1024);
}

TEST(Shimmer, MixZeroGivesTheDelayedDrySignalEvenWhileFrozenAndShifted)
{
    auto effect = startedEffect<ShimmerEffect>(sampleRate, 256, 21,
                                               { { freezeRate, 20.0f }, { freeze, 1.0f }, { shift, 12.0f },
                                                 { stretch, 1.3f }, { comb, 0.5f }, { mix, 0.0f } });
    const auto in = whiteNoise(20 * frame, 4, 0.5f);
    const FftwCallCounter counter;
    const auto out = processedBy(*effect, in, 256);

    ASSERT_TRUE(effect->engine().isFrozen());
    EXPECT_GT(counter.calls().executions(), 0) << "the wet path was computed";
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_EQ(out[n], n >= latency ? in[n - latency] : 0.0f) << "sample " << n;
}

struct CombCase
{
    std::string name;
    float amount;
    bool silent;
};

class ShimmerBinRemoval : public ::testing::TestWithParam<CombCase>
{
};

TEST_P(ShimmerBinRemoval, RemovesAllBinsAtOneAndNoneBelowOneBinsWorth)
{
    const auto& param = GetParam();
    auto effect = startedEffect<ShimmerEffect>(sampleRate, 512, 5,
                                               { { freeze, 0.0f }, { shift, 0.0f }, { stretch, 1.0f },
                                                 { comb, param.amount }, { combRate, 20.0f }, { mix, 1.0f } });
    const auto in = whiteNoise(12 * frame, 6, 0.5f);
    const auto out = processedBy(*effect, in, 512);
    if (param.silent)
        EXPECT_EQ(peak(out), 0.0f);
    else
        EXPECT_LT(worstDelayError(in, out, latency), 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Shimmer, ShimmerBinRemoval,
                         ::testing::Values(CombCase { "AllBins", 1.0f, true },
                                           CombCase { "BelowOneBin", 1.0f / 513.0f - 1e-5f, false }),
                         [](const auto& info) { return info.param.name; });

// Tones, each in the middle of an analysis bin.
std::vector<float> tones(std::initializer_list<double> bins, int numSamples, float amplitude = 0.2f)
{
    std::vector<float> out(static_cast<size_t>(numSamples), 0.0f);
    double phase = 0.3;
    for (double bin : bins)
    {
        const auto tone = sine(binFrequency(bin), sampleRate, numSamples, amplitude, phase);
        for (size_t n = 0; n < out.size(); ++n)
            out[n] += tone[n];
        phase += 1.1;
    }
    return out;
}

struct StretchCase
{
    std::string name;
    float stretch;
};

class ShimmerStretch : public ::testing::TestWithParam<StretchCase>
{
};

// The shimmer resynthesises a moved magnitude with the phase its target bin has in the
// current frame. Where the input has no content of its own, that phase is the far leakage of
// the window's edges and the moved energy largely cancels across frames; a test signal with
// content (so a genuine phase) in every bin measures the move itself.
TEST_P(ShimmerStretch, ScalesTheSpectralCentroid)
{
    const float factor = GetParam().stretch;
    auto effect = startedEffect<ShimmerEffect>(sampleRate, 512, 8,
                                               { { freeze, 0.0f }, { shift, 0.0f }, { stretch, factor },
                                                 { comb, 0.0f }, { mix, 1.0f } });
    const auto in = lowpassedNoise(48 * frame, 2500.0, sampleRate, 17, 0.5f);
    const auto out = processedBy(*effect, in, 512);
    const int from = latency + 2 * frame;
    const double before = spectralCentroid(in, sampleRate, from - latency);
    const double after = spectralCentroid(out, sampleRate, from);
    RecordProperty("centroidRatio", std::to_string(after / before));
    EXPECT_NEAR(after / before, factor, 0.1 * factor) << before << " Hz -> " << after << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Shimmer, ShimmerStretch,
                         ::testing::Values(StretchCase { "Double", 2.0f }, StretchCase { "Half", 0.5f }),
                         [](const auto& info) { return info.param.name; });

TEST(Shimmer, ShiftDownBy64BinsDropsWhatFallsBelowBinZero)
{
    auto effect = startedEffect<ShimmerEffect>(sampleRate, 512, 8,
                                               { { freeze, 0.0f }, { shift, -64.0f }, { stretch, 1.0f },
                                                 { comb, 0.0f }, { mix, 1.0f } });
    // Over a quiet noise floor: a tone at bin 40 has nowhere to go (40 - 64 < 0), one at
    // bin 200 moves to bin 136, and nothing arrives in the top 64 bins.
    auto in = tones({ 40.5, 200.5 }, 32 * frame, 0.3f);
    const auto floor = whiteNoise(static_cast<int>(in.size()), 23, 0.01f);
    for (size_t n = 0; n < in.size(); ++n)
        in[n] += floor[n];
    const auto out = processedBy(*effect, in, 512);
    const int from = latency + 2 * frame;

    const auto energy = [&](const std::vector<float>& signal, int start, double lowBin, double highBin) {
        return bandEnergy(signal, sampleRate, binFrequency(lowBin), binFrequency(highBin), start);
    };
    const double droppedIn = energy(in, from - latency, 36, 45), droppedOut = energy(out, from, 36, 45);
    const double movedIn = energy(in, from - latency, 196, 205), movedOut = energy(out, from, 132, 141);
    const double leftOut = energy(out, from, 196, 205);
    const double topIn = energy(in, from - latency, 456, 508), topOut = energy(out, from, 456, 508);
    RecordProperty("droppedToneDb", std::to_string(10 * std::log10(droppedOut / droppedIn)));
    RecordProperty("movedToneDb", std::to_string(10 * std::log10(movedOut / movedIn)));
    RecordProperty("topBinsDb", std::to_string(10 * std::log10(topOut / topIn)));
    EXPECT_LT(droppedOut, 0.01 * droppedIn) << "the tone below 64 bins is gone";
    EXPECT_LT(leftOut, 0.01 * movedIn) << "the tone at bin 200 has left";
    EXPECT_GT(movedOut, 0.3 * movedIn) << "and arrived at bin 136";
    EXPECT_LT(topOut, 0.01 * topIn) << "no source lands in the top 64 bins";
}

TEST(Shimmer, FreezeHoldsTheSpectrumCapturedWhenItBegan)
{
    // Probability 1: frozen at the first wrap of the freeze clock (after 50 ms at 20 Hz) and
    // for good, on the magnitudes of that frame, resynthesised with the live phases.
    auto effect = startedEffect<ShimmerEffect>(sampleRate, 512, 13,
                                               { { freezeRate, 20.0f }, { freeze, 1.0f }, { shift, 0.0f },
                                                 { stretch, 1.0f }, { comb, 0.0f }, { mix, 1.0f } });
    const int half = 16 * frame;
    auto in = tones({ 60.5 }, half, 0.3f);
    const auto later = tones({ 150.5 }, half, 0.3f);
    in.insert(in.end(), later.begin(), later.end());
    const auto floor = whiteNoise(static_cast<int>(in.size()), 29, 0.01f);
    for (size_t n = 0; n < in.size(); ++n)
        in[n] += floor[n];
    const auto out = processedBy(*effect, in, 512);
    ASSERT_TRUE(effect->engine().isFrozen());

    const int from = half + latency + frame; // well into the second tone, at the output
    const auto energy = [&](const std::vector<float>& signal, int start, int end, double bin) {
        return bandEnergy(signal, sampleRate, binFrequency(bin - 5), binFrequency(bin + 5), start, end);
    };
    const int length = static_cast<int>(in.size()) - from;
    const double firstToneIn = energy(in, 0, length, 60.5), secondToneIn = energy(in, half, half + length, 150.5);
    const double heldOut = energy(out, from, -1, 60.5), secondToneOut = energy(out, from, -1, 150.5);
    EXPECT_GT(heldOut, 0.3 * firstToneIn) << "the first tone's spectrum is held";
    EXPECT_LT(secondToneOut, 0.01 * secondToneIn) << "the later tone does not come through";
}
TEST(Shimmer, SameSeedGivesTheSameOutputAndOtherSeedsDiffer)
{
    const std::vector<ParameterSetting> busy = { { freezeRate, 9.0f }, { freeze, 0.5f }, { shift, 3.0f },
                                                           { comb, 0.4f }, { combRate, 7.0f }, { mix, 0.8f } };
    const auto in = whiteNoise(40 * frame, 2, 0.5f);
    const auto run = [&](uint32_t seed) {
        auto effect = startedEffect<ShimmerEffect>(sampleRate, 480, seed, busy);
        return processedBy(*effect, in, 480);
    };
    const auto first = run(1234), again = run(1234), other = run(1235);
    ASSERT_EQ(first.size(), again.size());
    EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(float)), 0);

    double difference = 0.0;
    for (size_t n = 0; n < first.size(); ++n)
        difference += std::fabs(first[n] - other[n]);
    EXPECT_GT(difference / first.size(), 1e-3);
}

TEST(Shimmer, BadInputSamplesBecomeSilenceInsteadOfPoisoningFrames)
{
    auto effect = startedEffect<ShimmerEffect>(sampleRate, 512, 3,
                                               { { freeze, 0.6f }, { freezeRate, 10.0f }, { shift, 5.0f },
                                                 { comb, 0.3f }, { mix, 0.7f } });
    auto in = whiteNoise(16 * frame, 12, 0.5f);
    in[3000] = std::numeric_limits<float>::quiet_NaN();
    in[5000] = std::numeric_limits<float>::infinity();
    in[7000] = -std::numeric_limits<float>::infinity();
    in[9000] = 1e35f;
    const auto out = processedBy(*effect, in, 512);
    EXPECT_TRUE(allFinite(out));
}

TEST(Shimmer, ParameterValuesThatAreNotFiniteChangeNothing)
{
    const auto in = whiteNoise(10 * frame, 12, 0.5f);
    auto plain = startedEffect<ShimmerEffect>(sampleRate, 512, 3, neutral);
    auto poked = startedEffect<ShimmerEffect>(sampleRate, 512, 3, neutral);
    for (int index = 0; index < 7; ++index)
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() })
            poked->setParameter(index, bad);
    poked->setParameter(99, 5.0f);
    poked->setParameter(-1, 5.0f);
    const auto a = processedBy(*plain, in, 512), b = processedBy(*poked, in, 512);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

} // namespace

namespace
{
// The shimmer's random logic and frame, written out plainly in double precision as a separate
// model: the clocks (both restarted by reset), the draws (two phase draws and a shuffle from
// the voice seed, a shuffle at reset, then per frame at most one freeze draw before the comb's
// shuffle, every shuffle a Fisher-Yates from the identity), the freeze capture, the shift
// targets (halves away from zero), the removal and the overlap-add. A voice's whole sound
// follows from its seed, so saved sessions replay the same; any change to these rules changes
// the output far beyond rounding.
class ShimmerModel
{
public:
    ShimmerModel(double rate, uint32_t seed, const std::vector<ParameterSetting>& settings) : sampleRate(rate)
    {
        for (const auto& s : settings)
            values[static_cast<size_t>(s.index)] = s.value;
        for (int i = 0; i < frame; ++i)
            window[static_cast<size_t>(i)] = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(i) / 1024.0f);
        // setVoiceSeed, then reset.
        random.setSeed(static_cast<juce::int64>(seed));
        random.nextFloat();
        random.nextFloat();
        shuffle();
        shuffle();
    }

    std::vector<float> process(const std::vector<float>& in)
    {
        std::vector<float> out(in.size());
        for (size_t n = 0; n < in.size(); ++n)
        {
            inputFifo[static_cast<size_t>(writePos++)] = in[n];
            const double wet = outputFifo[static_cast<size_t>(readPos++)];
            const double dry = n >= static_cast<size_t>(latency) ? in[n - latency] : 0.0;
            out[n] = static_cast<float>(dry + values[mix] * (wet - dry));
            if (++hopCount == 256)
            {
                hopCount = 0;
                runFrame();
            }
        }
        return out;
    }

    int freezeDraws = 0, shuffles = 0, framesFrozen = 0;

private:
    void shuffle()
    {
        for (int i = 0; i < 513; ++i)
            order[static_cast<size_t>(i)] = i;
        for (int i = 513; i >= 2; --i)
            std::swap(order[static_cast<size_t>(i - 1)], order[static_cast<size_t>(random.nextInt(i))]);
        ++shuffles;
    }

    void runFrame()
    {
        std::vector<double> buffer(2 * frame, 0.0); // complex, interleaved
        for (int i = 0; i < frame; ++i)
            buffer[2 * static_cast<size_t>(i)] = static_cast<double>(inputFifo[static_cast<size_t>(i)] * window[static_cast<size_t>(i)]);
        std::copy(inputFifo.begin() + 256, inputFifo.end(), inputFifo.begin());
        writePos = 768;

        if (values[freeze] > 0.0f)
        {
            freezePhase += values[freezeRate] * 256.0f / static_cast<float>(sampleRate);
            if (freezePhase >= 1.0f)
            {
                freezePhase -= std::floor(freezePhase);
                ++freezeDraws;
                const bool now = random.nextFloat() < values[freeze];
                capture = now && ! frozen;
                frozen = now;
            }
        }
        else
            frozen = false;
        combPhase += values[combRate] * 256.0f / static_cast<float>(sampleRate);
        if (combPhase >= 1.0f)
        {
            combPhase -= std::floor(combPhase);
            shuffle();
        }
        framesFrozen += frozen;

        const bool shifting = std::fabs(values[shift]) > 0.01f || std::fabs(values[stretch] - 1.0f) > 0.001f;
        const int removed = static_cast<int>(std::floor(values[comb] * 513.0f));
        if (frozen || shifting || removed > 0)
        {
            referenceFft(buffer, false);
            std::array<double, 513> magnitude {}, phase {};
            for (size_t k = 0; k < 513; ++k)
            {
                magnitude[k] = std::hypot(buffer[2 * k], buffer[2 * k + 1]);
                phase[k] = std::atan2(buffer[2 * k + 1], buffer[2 * k]);
            }
            if (capture)
                held = magnitude;
            capture = false;
            std::array<double, 513> source = frozen ? held : magnitude;
            if (shifting)
            {
                std::array<double, 513> moved {};
                for (int k = 0; k < 513; ++k)
                {
                    const float t = std::fma(static_cast<float>(k), values[stretch], values[shift]);
                    const double target = std::round(static_cast<double>(t)); // halves away from zero
                    if (target >= 0.0 && target <= 512.0)
                        moved[static_cast<size_t>(target)] += source[static_cast<size_t>(k)];
                }
                source = moved;
            }
            for (int i = 0; i < removed; ++i)
                source[static_cast<size_t>(order[static_cast<size_t>(i)])] = 0.0;
            for (size_t k = 0; k < 513; ++k)
            {
                buffer[2 * k] = source[k] * std::cos(phase[k]);
                buffer[2 * k + 1] = source[k] * std::sin(phase[k]);
            }
            for (size_t k = 1; k < 512; ++k)
            {
                buffer[2 * (frame - k)] = buffer[2 * k];
                buffer[2 * (frame - k) + 1] = -buffer[2 * k + 1];
            }
            buffer[1] = buffer[2 * 512 + 1] = 0.0;
            referenceFft(buffer, true);
        }

        std::copy(outputFifo.begin() + 256, outputFifo.end(), outputFifo.begin());
        std::fill(outputFifo.begin() + 768, outputFifo.end(), 0.0);
        for (size_t i = 0; i < static_cast<size_t>(frame); ++i)
            outputFifo[i] += buffer[2 * i] * window[i] * (2.0 / 3.0);
        readPos = 0;
    }

    double sampleRate;
    std::array<float, 7> values { 2.0f, 0.0f, 0.0f, 1.0f, 0.0f, 4.0f, 1.0f };
    std::array<float, frame> window {};
    std::array<float, frame> inputFifo {};
    std::array<double, frame> outputFifo {};
    std::array<double, 513> held {};
    std::array<int, 513> order {};
    int writePos = 768, readPos = 0, hopCount = 0;
    bool frozen = false, capture = false;
    float freezePhase = 0.0f, combPhase = 0.0f;
    juce::Random random;
};

struct ModelCase
{
    std::string name;
    uint32_t seed;
    std::vector<ParameterSetting> settings;
};

class ShimmerRandomLogic : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P(ShimmerRandomLogic, FollowsThePlainModelOfItsClocksDrawsAndRounding)
{
    const auto& param = GetParam();
    auto effect = startedEffect<ShimmerEffect>(sampleRate, 512, param.seed, param.settings);
    ShimmerModel model(sampleRate, param.seed, param.settings);
    const auto in = lowpassedNoise(2 * static_cast<int>(sampleRate), 6000.0, sampleRate, param.seed, 0.5f);
    const auto out = processedBy(*effect, in, 512);
    const auto expected = model.process(in);

    double worst = 0.0;
    int worstAt = 0;
    for (size_t n = 0; n < out.size(); ++n)
        if (std::fabs(out[n] - expected[n]) > worst)
        {
            worst = std::fabs(out[n] - expected[n]);
            worstAt = static_cast<int>(n);
        }
    RecordProperty("worstDifference", std::to_string(worst));
    EXPECT_LT(worst, 1e-4) << "first parting near sample " << worstAt;
    // The cases must exercise what they pin.
    EXPECT_GT(model.freezeDraws, 5);
    EXPECT_GT(model.shuffles, 10);
    EXPECT_GT(model.framesFrozen, 10);
    EXPECT_GT(rms(out, latency), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Shimmer, ShimmerRandomLogic,
    ::testing::Values(
        // Both clocks at one rate wrap in the same frames: the freeze draw must come first.
        ModelCase { "SameRatesHalfBinUp", 7u,
            { { freezeRate, 20.0f }, { freeze, 0.6f }, { shift, 0.5f }, { stretch, 1.0f }, { comb, 0.45f },
              { combRate, 20.0f }, { mix, 1.0f } } },
        ModelCase { "HalfBinDown", 1234u,
            { { freezeRate, 9.0f }, { freeze, 0.5f }, { shift, -0.5f }, { stretch, 1.0f }, { comb, 0.3f },
              { combRate, 7.0f }, { mix, 0.8f } } },
        ModelCase { "StretchHalfWithShift", 0xDEADBEEFu,
            { { freezeRate, 5.0f }, { freeze, 0.4f }, { shift, 3.0f }, { stretch, 0.5f }, { comb, 0.2f },
              { combRate, 13.0f }, { mix, 1.0f } } }),
    [](const auto& info) { return info.param.name; });
} // namespace

// An instance reading a shared analysis must only ever use the analysis of the very block it
// is given. When it is handed a block the analysis did not take (a skipped block, a block of
// another length, one longer than the analysis holds), it must not play stale or foreign
// frames: it drops the analysis and starts again from silence, exactly as an instance that
// analyses its own input and is reset at that block.
namespace
{
struct SharedAnalysisMismatch
{
    const char* name;
    int analysedLength;  // what the analysis takes in the odd block; 0: not called at all
    int processedLength; // what the instance is given
};

void PrintTo(const SharedAnalysisMismatch& c, std::ostream* os) { *os << c.name; }

class ShimmerSharedAnalysisMismatch : public ::testing::TestWithParam<SharedAnalysisMismatch>
{
};
} // namespace

TEST_P(ShimmerSharedAnalysisMismatch, DropsTheAnalysisAndRestartsLikeAResetInstance)
{
    constexpr int block = 300;
    QuarnSpectralShimmer::InputAnalysis analysis;
    analysis.prepare(block);
    QuarnSpectralShimmer attached, own;
    for (auto* s : { &attached, &own })
    {
        s->prepare(sampleRate);
        s->setVoiceSeed(77);
        s->setParameter(QuarnSpectralShimmer::freezeProbabilityParameter, 0.5f);
        s->setParameter(QuarnSpectralShimmer::shiftParameter, 5.0f);
        s->setParameter(QuarnSpectralShimmer::combAmountParameter, 0.3f);
        s->setParameter(QuarnSpectralShimmer::mixParameter, 0.8f);
        s->reset();
    }
    attached.attach(&analysis);

    const auto input = whiteNoise(40 * block, 4, 0.5f);
    std::vector<float> a(input.size()), b(input.size());
    int start = 0;
    for (int i = 0; i < 30; ++i)
    {
        const bool odd = i == 12;
        const int length = odd ? GetParam().processedLength : block;
        if (! odd)
            analysis.analyse(input.data() + start, length);
        else if (GetParam().analysedLength > 0)
            analysis.analyse(input.data() + start, GetParam().analysedLength);
        if (odd)
            own.reset();
        std::copy_n(input.data() + start, length, a.data() + start);
        std::copy_n(input.data() + start, length, b.data() + start);
        attached.process(a.data() + start, length);
        own.process(b.data() + start, length);
        ASSERT_EQ(std::memcmp(a.data() + start, b.data() + start, sizeof(float) * static_cast<size_t>(length)), 0)
            << "block " << i;
        EXPECT_EQ(attached.isAttached(), i < 12) << "block " << i;
        start += length;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShimmerSharedAnalysisMismatch,
                         ::testing::Values(SharedAnalysisMismatch { "SkippedBlock", 0, 300 },
                                           SharedAnalysisMismatch { "OtherLength", 200, 250 },
                                           SharedAnalysisMismatch { "LongerThanPrepared", 600, 600 }),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame that ends a block may have its resynthesis held over to the start of the next block.
// That moves work between blocks and must change nothing else: for any sequence of block
// lengths, parameters moving every block, a block the effect is not given (a bypass) and a reset,
// an instance that defers plays exactly what one that does not plays, with its own input and
// with a shared analysis.
namespace
{
struct DeferralCase
{
    const char* name;
    std::vector<int> lengths; // repeated until the input is used up
};

void PrintTo(const DeferralCase& c, std::ostream* os) { *os << c.name; }

class ShimmerFrameDeferral : public ::testing::TestWithParam<DeferralCase>
{
};
} // namespace

TEST_P(ShimmerFrameDeferral, PlaysExactlyWhatTheUndeferredInstancePlays)
{
    constexpr int maxBlock = 512;
    constexpr int totalSamples = 48000;
    QuarnSpectralShimmer::InputAnalysis analysis;
    analysis.prepare(maxBlock);
    // [0] own input, eager; [1] own input, deferring; [2] shared, eager; [3] shared, deferring.
    std::array<QuarnSpectralShimmer, 4> shimmers;
    for (size_t k = 0; k < shimmers.size(); ++k)
    {
        auto& s = shimmers[k];
        s.prepare(sampleRate);
        s.setVoiceSeed(4242u);
        s.setParameter(QuarnSpectralShimmer::freezeRateParameter, 15.0f);
        s.setParameter(QuarnSpectralShimmer::freezeProbabilityParameter, 0.5f);
        s.setParameter(QuarnSpectralShimmer::combRateParameter, 11.0f);
        s.setParameter(QuarnSpectralShimmer::mixParameter, 0.9f);
        s.reset();
        s.setFrameWorkDeferred(k % 2 == 1);
    }
    shimmers[2].attach(&analysis);
    shimmers[3].attach(&analysis);

    const auto input = whiteNoise(totalSamples, 9, 0.5f);
    std::array<std::vector<float>, 4> out;
    for (auto& o : out)
        o.assign(input.size(), 0.0f);

    const auto& lengths = GetParam().lengths;
    int start = 0;
    int framesHeldOver = 0;
    for (int block = 0; start < totalSamples; ++block)
    {
        const int n = std::min(lengths[static_cast<size_t>(block) % lengths.size()], totalSamples - start);
        // Bound parameters move from block to block, as a spinning manifold moves them.
        const float t = static_cast<float>(block);
        for (auto& s : shimmers)
        {
            s.setParameter(QuarnSpectralShimmer::shiftParameter, 6.0f * std::sin(0.37f * t));
            s.setParameter(QuarnSpectralShimmer::stretchParameter, 1.0f + 0.3f * std::cos(0.21f * t));
            s.setParameter(QuarnSpectralShimmer::combAmountParameter, 0.2f + 0.2f * std::sin(0.13f * t));
        }
        if (block == 40)
            for (auto& s : { &shimmers[0], &shimmers[1] })
                s->reset(); // the shared pair go on: a reset would detach them

        analysis.analyse(input.data() + start, n);
        const bool bypassed = block == 23 || block == 24; // own-input pair only
        for (size_t k = 0; k < shimmers.size(); ++k)
        {
            if (bypassed && k < 2)
                continue;
            float* o = out[k].data() + start;
            std::copy_n(input.data() + start, n, o);
            shimmers[k].process(o, n);
        }
        for (size_t k = 1; k < shimmers.size(); k += 2)
            ASSERT_EQ(std::memcmp(out[k - 1].data() + start, out[k].data() + start, sizeof(float) * static_cast<size_t>(n)), 0)
                << (k == 1 ? "own input" : "shared analysis") << ", block " << block << " of " << n << " samples";
        if ((start + n) % QuarnSpectralShimmer::frameHop == 0)
            ++framesHeldOver;
        start += n;
    }
    EXPECT_TRUE(shimmers[3].isAttached());
    EXPECT_GT(framesHeldOver, 0);
    float peak = 0.0f;
    for (const float x : out[0])
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Shimmer, ShimmerFrameDeferral,
                         ::testing::Values(DeferralCase { "Blocks64", { 64 } }, DeferralCase { "Blocks128", { 128 } },
                                           DeferralCase { "Blocks256", { 256 } }, DeferralCase { "Blocks512", { 512 } },
                                           DeferralCase { "Irregular", { 64, 192, 100, 256, 7, 505, 512, 1, 255 } }),
                         [](const auto& info) { return std::string(info.param.name); });
