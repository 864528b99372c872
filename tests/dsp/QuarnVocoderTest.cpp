#include "dsp/QuarnPitchShifterVocoder.h"
#include "dsp/QuarnSpectralMath.h"
#include "dsp/QuarnWhisperVocoder.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using namespace orv::test;

namespace
{

constexpr int frame = 1024;
constexpr int half = frame / 2;
constexpr int hop = 256;
constexpr double twoPi = 2.0 * 3.14159265358979323846;

// d less the whole turns that bring it into [-pi, pi].
double wrapped(double d)
{
    while (d > twoPi / 2)
        d -= twoPi;
    while (d < -twoPi / 2)
        d += twoPi;
    return d;
}

// The pitch shifter's edit as the phase vocoder describes it, bin by bin with the library's
// hypot, atan2, sin and cos; its phase memory is its own. The phases are measured in single
// precision (so a bin at exactly half a turn reads as the float nearest pi, just beyond it, and
// wraps to -pi as the vocoder's own does) and accumulated in double precision. Analysis: a bin's
// phase advance over one hop, less its centre's advance k * 2 pi * hop / N, wrapped, gives its
// true frequency in bins. Mapping: source k goes to floor(k * ratio + 0.5), magnitudes add
// up and the highest source's frequency times the ratio wins. Synthesis: each target's phase
// advances by its frequency over one hop.
class PlainPitchShifter : public QuarnPitchShifterVocoder
{
protected:
    void modification() override
    {
        const double r = pitchRatio;
        const double radiansPerBin = twoPi * hop / frame; // a bin centre's advance per hop
        std::vector<double> magnitude(half + 1), frequency(half + 1);
        for (size_t k = 0; k <= half; ++k)
        {
            const float re = spectrum[static_cast<int>(k)].real(), im = spectrum[static_cast<int>(k)].imag();
            const double phase = std::atan2(im, re);
            const double deviation = wrapped(phase - previousPhase[k] - static_cast<double>(k) * radiansPerBin);
            frequency[k] = static_cast<double>(k) + deviation / radiansPerBin;
            magnitude[k] = std::hypot(re, im);
            previousPhase[k] = phase;
        }
        std::vector<double> targetMagnitude(half + 1, 0.0), targetFrequency(half + 1, 0.0);
        for (size_t k = 0; k <= half; ++k)
        {
            const double t = std::floor(std::fma(static_cast<float>(k), pitchRatio, 0.5f));
            if (t >= 0.0 && t <= half)
            {
                targetMagnitude[static_cast<size_t>(t)] += magnitude[k];
                targetFrequency[static_cast<size_t>(t)] = frequency[k] * r;
            }
        }
        for (size_t k = 0; k <= half; ++k)
        {
            accumulatedPhase[k] = wrapped(accumulatedPhase[k] + targetFrequency[k] * radiansPerBin);
            spectrum[static_cast<int>(k)] = { static_cast<float>(targetMagnitude[k] * std::cos(accumulatedPhase[k])),
                                              static_cast<float>(targetMagnitude[k] * std::sin(accumulatedPhase[k])) };
        }
    }

private:
    std::vector<double> previousPhase = std::vector<double>(half + 1, 0.0);
    std::vector<double> accumulatedPhase = std::vector<double>(half + 1, 0.0);
};

std::vector<float> shiftedBy(QuarnPitchShifterVocoder& vocoder, float ratio, std::vector<float> signal)
{
    vocoder.prepare();
    vocoder.pitchRatio = ratio;
    processInBlocks(signal, 512, [&](float* data, int count) { vocoder.overlapAdd(data, static_cast<uint32_t>(count)); });
    return signal;
}

struct RatioCase
{
    std::string name;
    float ratio;

    friend void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.name; }
};

class PitchShifterForm : public ::testing::TestWithParam<RatioCase>
{
};

// The two differ by the rounding of the single-precision analysis and of the vectorised
// arctangents, sines and cosines; the phase sums carry those differences from frame to frame:
// short signals.
TEST_P(PitchShifterForm, FollowsThePlainPerBinFormWithinRounding)
{
    const auto in = whiteNoise(8 * frame, 19, 0.5f);
    QuarnPitchShifterVocoder vectorised;
    PlainPitchShifter literal;
    const auto a = shiftedBy(vectorised, GetParam().ratio, in);
    const auto b = shiftedBy(literal, GetParam().ratio, in);
    double worst = 0.0;
    for (size_t n = 0; n < a.size(); ++n)
        worst = std::max(worst, static_cast<double>(std::fabs(a[n] - b[n])));
    RecordProperty("worstDifference", std::to_string(worst));
    EXPECT_LT(worst, 1e-4);
    EXPECT_GT(rms(a, 2 * frame), 0.02);
}

INSTANTIATE_TEST_SUITE_P(QuarnPitchShifter, PitchShifterForm,
                         ::testing::Values(RatioCase { "Unison", 1.0f }, RatioCase { "OctaveUp", 2.0f },
                                           RatioCase { "OctaveDown", 0.5f },
                                           RatioCase { "MinorThirdUp", std::exp2(3.0f / 12.0f) },
                                           RatioCase { "TwoOctavesDown", 0.25f }),
                         [](const auto& info) { return info.param.name; });

// Runs the shifter's edit once, from a fresh phase memory, on bins 0..N/2 taken from pairs of
// values (real and imaginary parts) and exposes the per-bin lists.
class InspectedPitchShifter : public QuarnPitchShifterVocoder
{
public:
    void editOnce(const std::vector<float>& values)
    {
        prepare();
        for (int k = 0; k <= half; ++k)
            spectrum[k] = { values[2 * static_cast<size_t>(k)], values[2 * static_cast<size_t>(k) + 1] };
        modification();
    }
    const std::vector<float>& sourceMagnitude() const { return analysisMagnitude; }
    const std::vector<float>& sourceFrequency() const { return analysisFrequency; }
    const std::vector<float>& targetMagnitude() const { return synthesisMagnitude; }

    // True when target bin t's phase moved, in this one frame, as far as a partial at this many
    // bins turns in one hop: 2 pi * hop / N radians per bin, less whole turns.
    bool advancedAsAPartialAt(size_t t, double frequencyInBins) const
    {
        const double expected = frequencyInBins * twoPi * hop / frame;
        return std::fabs(wrapped(sumPhase[t] - expected)) < 1e-3;
    }
};

TEST(QuarnPitchShifter, OctaveDownAddsPairsOfSourceBinsIntoOneTarget)
{
    InspectedPitchShifter shifter;
    shifter.pitchRatio = 0.5f;
    shifter.editOnce(whiteNoise(2 * (half + 1), 3, 1.0f)); // energy and a phase in every bin
    // floor(k / 2 + 0.5): bin 1 gets sources 1 and 2, bin 2 gets 3 and 4, ...; bin 0 only 0.
    EXPECT_EQ(shifter.targetMagnitude()[0], shifter.sourceMagnitude()[0]);
    for (int t = 1; t <= half / 2; ++t)
    {
        const size_t i = static_cast<size_t>(t);
        EXPECT_EQ(shifter.targetMagnitude()[i], shifter.sourceMagnitude()[2 * i - 1] + shifter.sourceMagnitude()[2 * i])
            << t;
        EXPECT_TRUE(shifter.advancedAsAPartialAt(i, shifter.sourceFrequency()[2 * i] * 0.5)) << "the higher source wins: " << t;
    }
    for (int t = half / 2 + 1; t <= half; ++t)
        EXPECT_EQ(shifter.targetMagnitude()[static_cast<size_t>(t)], 0.0f) << t;
}

TEST(QuarnPitchShifter, OctaveUpLeavesOddTargetsEmptyAndDropsTheUpperHalf)
{
    InspectedPitchShifter shifter;
    shifter.pitchRatio = 2.0f;
    shifter.editOnce(whiteNoise(2 * (half + 1), 4, 1.0f));
    for (int t = 0; t <= half; ++t)
    {
        const size_t i = static_cast<size_t>(t);
        if (t % 2 == 1)
            EXPECT_EQ(shifter.targetMagnitude()[i], 0.0f) << t;
        else
        {
            EXPECT_EQ(shifter.targetMagnitude()[i], shifter.sourceMagnitude()[i / 2]) << t;
            EXPECT_TRUE(shifter.advancedAsAPartialAt(i, shifter.sourceFrequency()[i / 2] * 2.0)) << t;
        }
    }
}

// Records, frame by frame, the magnitudes the whisper receives and the bins it resynthesises.
class RecordedWhisper : public QuarnWhisperVocoder
{
public:
    std::vector<std::vector<float>> magnitudesIn, binsOut;

protected:
    void modification() override
    {
        std::vector<float> in;
        for (int k = 0; k <= half; ++k)
            in.push_back(std::abs(spectrum[k]));
        magnitudesIn.push_back(in);
        QuarnWhisperVocoder::modification();
        std::vector<float> out;
        for (int k = 0; k <= half; ++k)
        {
            out.push_back(spectrum[k].real());
            out.push_back(spectrum[k].imag());
        }
        binsOut.push_back(out);
    }
};

void whisperRun(RecordedWhisper& whisper, uint32_t seed, const std::vector<float>& input)
{
    whisper.prepare();
    whisper.random.setSeed(static_cast<juce::int64>(static_cast<uint64_t>(seed)));
    whisper.reset();
    auto signal = input;
    processInBlocks(signal, 256, [&](float* data, int count) { whisper.overlapAdd(data, static_cast<uint32_t>(count)); });
}

TEST(QuarnWhisper, SeedsChangeThePhasesButKeepTheFrameMagnitudes)
{
    const auto in = whiteNoise(8 * frame, 21, 0.5f);
    RecordedWhisper a, b, c;
    whisperRun(a, 100, in);
    whisperRun(b, 100, in);
    whisperRun(c, 101, in);
    ASSERT_EQ(a.binsOut.size(), 32u);
    EXPECT_EQ(a.binsOut, b.binsOut) << "one seed, one phase sequence";

    int differingPhases = 0;
    for (size_t f = 0; f < a.binsOut.size(); ++f)
    {
        for (int k = 0; k <= half; ++k)
        {
            const size_t re = 2 * static_cast<size_t>(k), im = re + 1;
            const double expected = a.magnitudesIn[f][static_cast<size_t>(k)];
            const double magnitudeA = std::hypot(a.binsOut[f][re], a.binsOut[f][im]);
            const double magnitudeC = std::hypot(c.binsOut[f][re], c.binsOut[f][im]);
            ASSERT_NEAR(magnitudeA, expected, 1e-6 * expected + 1e-30) << "frame " << f << " bin " << k;
            ASSERT_NEAR(magnitudeC, expected, 1e-6 * expected + 1e-30) << "frame " << f << " bin " << k;
            if (std::fabs(std::atan2(a.binsOut[f][im], a.binsOut[f][re]) - std::atan2(c.binsOut[f][im], c.binsOut[f][re])) > 1e-3)
                ++differingPhases;
        }
    }
    EXPECT_GT(differingPhases, static_cast<int>(0.99 * 32 * (half + 1))) << "another seed, other phases";
}

} // namespace
