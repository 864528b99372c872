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

// The pitch shifter's edit written bin by bin with the library's hypot, atan2, sin and cos:
// the plain form the vectorised one must follow. Each bin's phase advance is taken as its
// centre's advance over one hop, k * hop / N turns, plus its deviation from it; the phases
// are wrapped by whole turns and kept in double precision.
class LiteralPitchShifter : public QuarnPitchShifterVocoder
{
protected:
    void modification() override
    {
        const double twoPi = 2.0 * 3.14159265358979323846, perBin = twoPi * 256.0 / 1024.0;
        const float r = pitchRatio;
        const auto wrap = [&](double d) {
            while (d > twoPi / 2)
                d -= twoPi;
            while (d < -twoPi / 2)
                d += twoPi;
            return d;
        };
        const auto centre = [&](int k) { return perBin * (k % 4); }; // k / 4 turns, less whole ones
        std::vector<double> deviation(half + 1);
        for (int k = 0; k <= half; ++k)
        {
            const size_t i = static_cast<size_t>(k);
            const float re = spectrum[k].real(), im = spectrum[k].imag();
            const float ph = std::atan2(im, re);
            deviation[i] = wrap(double(ph) - double(lastPhase[i]) - centre(k));
            analysisFrequency[i] = static_cast<float>(k + deviation[i] / perBin);
            analysisMagnitude[i] = std::hypot(re, im);
            lastPhase[i] = ph;
        }
        std::fill(synthesisMagnitude.begin(), synthesisMagnitude.end(), 0.0f);
        std::fill(synthesisFrequency.begin(), synthesisFrequency.end(), 0.0f);
        std::vector<double> advance(half + 1, 0.0);
        for (int k = 0; k <= half; ++k)
        {
            const float t = std::floor(std::fma(static_cast<float>(k), r, 0.5f));
            if (t >= 0.0f && t <= static_cast<float>(half))
            {
                const size_t target = static_cast<size_t>(t), i = static_cast<size_t>(k);
                synthesisMagnitude[target] += analysisMagnitude[i];
                synthesisFrequency[target] = analysisFrequency[i] * r;
                advance[target] = centre(static_cast<int>(t)) + (k * double(r) - t) * perBin + deviation[i] * r;
            }
        }
        for (int k = 0; k <= half; ++k)
        {
            const size_t i = static_cast<size_t>(k);
            sumPhase[i] = wrap(sumPhase[i] + advance[i]);
            const float s = static_cast<float>(sumPhase[i]);
            spectrum[k] = { synthesisMagnitude[i] * std::cos(s), synthesisMagnitude[i] * std::sin(s) };
            if (k > 0 && k < half)
                spectrum[frame - k] = std::conj(spectrum[k]);
        }
    }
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

// The two differ only by the last bits of the arctangents, sines and cosines; the phase sums
// carry those differences from frame to frame: short signals.
TEST_P(PitchShifterForm, FollowsThePlainPerBinFormWithinRounding)
{
    const auto in = whiteNoise(8 * frame, 19, 0.5f);
    QuarnPitchShifterVocoder vectorised;
    LiteralPitchShifter literal;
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

// Runs the shifter's edit once on a frame and exposes the per-bin lists.
class InspectedPitchShifter : public QuarnPitchShifterVocoder
{
public:
    void editOnce(const std::vector<float>& input)
    {
        prepare();
        for (size_t i = 0; i < input.size(); ++i)
            spectrum[static_cast<int>(i)] = { input[i], 0.0f };
        modification();
    }
    const std::vector<float>& sourceMagnitude() const { return analysisMagnitude; }
    const std::vector<float>& sourceFrequency() const { return analysisFrequency; }
    const std::vector<float>& targetMagnitude() const { return synthesisMagnitude; }
    const std::vector<float>& targetFrequency() const { return synthesisFrequency; }
};

TEST(QuarnPitchShifter, OctaveDownAddsPairsOfSourceBinsIntoOneTarget)
{
    InspectedPitchShifter shifter;
    shifter.pitchRatio = 0.5f;
    shifter.editOnce(whiteNoise(frame, 3, 1.0f)); // any spectrum with energy in every bin
    // floor(k / 2 + 0.5): bin 1 gets sources 1 and 2, bin 2 gets 3 and 4, ...; bin 0 only 0.
    EXPECT_EQ(shifter.targetMagnitude()[0], shifter.sourceMagnitude()[0]);
    for (int t = 1; t <= half / 2; ++t)
    {
        const size_t i = static_cast<size_t>(t);
        EXPECT_EQ(shifter.targetMagnitude()[i], shifter.sourceMagnitude()[2 * i - 1] + shifter.sourceMagnitude()[2 * i])
            << t;
        EXPECT_EQ(shifter.targetFrequency()[i], shifter.sourceFrequency()[2 * i] * 0.5f) << "the higher source wins";
    }
    for (int t = half / 2 + 1; t <= half; ++t)
        EXPECT_EQ(shifter.targetMagnitude()[static_cast<size_t>(t)], 0.0f) << t;
}

TEST(QuarnPitchShifter, OctaveUpLeavesOddTargetsEmptyAndDropsTheUpperHalf)
{
    InspectedPitchShifter shifter;
    shifter.pitchRatio = 2.0f;
    shifter.editOnce(whiteNoise(frame, 4, 1.0f));
    for (int t = 0; t <= half; ++t)
    {
        const size_t i = static_cast<size_t>(t);
        if (t % 2 == 1)
            EXPECT_EQ(shifter.targetMagnitude()[i], 0.0f) << t;
        else
        {
            EXPECT_EQ(shifter.targetMagnitude()[i], shifter.sourceMagnitude()[i / 2]) << t;
            EXPECT_EQ(shifter.targetFrequency()[i], shifter.sourceFrequency()[i / 2] * 2.0f) << t;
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
        for (int k = 0; k < frame; ++k)
            in.push_back(std::abs(spectrum[k]));
        magnitudesIn.push_back(in);
        QuarnWhisperVocoder::modification();
        std::vector<float> out;
        for (int k = 0; k < frame; ++k)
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
        for (int k = 0; k < frame; ++k)
        {
            const size_t re = 2 * static_cast<size_t>(k), im = re + 1;
            // Bins above N/2 are mirrors of the ones below, whose magnitude they take (the
            // transform gives the two halves of a real frame equal only up to rounding).
            const double expected = a.magnitudesIn[f][static_cast<size_t>(std::min(k, frame - k))];
            const double magnitudeA = std::hypot(a.binsOut[f][re], a.binsOut[f][im]);
            const double magnitudeC = std::hypot(c.binsOut[f][re], c.binsOut[f][im]);
            ASSERT_NEAR(magnitudeA, expected, 1e-6 * expected + 1e-30) << "frame " << f << " bin " << k;
            ASSERT_NEAR(magnitudeC, expected, 1e-6 * expected + 1e-30) << "frame " << f << " bin " << k;
            if (std::fabs(std::atan2(a.binsOut[f][im], a.binsOut[f][re]) - std::atan2(c.binsOut[f][im], c.binsOut[f][re])) > 1e-3)
                ++differingPhases;
            // Mirrored bins keep the frame real.
            if (k > 0 && k < half)
            {
                const size_t mirror = 2 * static_cast<size_t>(frame - k);
                ASSERT_EQ(a.binsOut[f][mirror], a.binsOut[f][re]);
                ASSERT_EQ(a.binsOut[f][mirror + 1], -a.binsOut[f][im]);
            }
        }
    }
    EXPECT_GT(differingPhases, static_cast<int>(0.99 * 32 * frame)) << "another seed, other phases";
}

} // namespace
