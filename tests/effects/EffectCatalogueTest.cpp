/*
 * Checks the effect registry against a catalogue written out by hand here, then checks how
 * parameter values are shown as text. Each ExpectedEffect row is matched by position against
 * EffectRegistry::all(): its texts, its parameter count, the class its factory makes, whether that
 * class seeds itself, and its latency after prepare. Each ExpectedParameter row is matched against
 * the parameter at its index in the named effect, including the range derived from it, and a total
 * count catches parameters the table lacks. classChecks() runs parallel to expectedEffects, so the
 * two lists must keep the same order. The value-display tests build descriptors from scratch and
 * exercise formatValue and choiceIndex directly.
 */
#include "effects/ChorusEffect.h"
#include "effects/CompressorEffect.h"
#include "effects/DecorrelateEffect.h"
#include "effects/DelayEffect.h"
#include "effects/DistortionEffect.h"
#include "effects/EffectRegistry.h"
#include "effects/FilterEffect.h"
#include "effects/FlangerEffect.h"
#include "effects/GainEffect.h"
#include "effects/GateEffect.h"
#include "effects/RingModEffect.h"
#include "effects/ShimmerEffect.h"
#include "effects/TiltEffect.h"
#include "effects/TremoloEffect.h"
#include "effects/VibratoEffect.h"
#include "effects/VocoderEffects.h"
#include "effects/WahEffect.h"

#include "support/EffectHarness.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using namespace orv::engine;
using namespace orv::engine::effects;
using orv::params::ParamBinding;
using orv::params::SplatAttribute;
using orv::test::catalogueRow;
using orv::test::testCaseName;

// The catalogue as the product presents it, written down here independently of the effect
// classes: every row, every parameter.
namespace
{

// One catalogue row. position indexes both EffectRegistry::all() and classChecks(), latency is the
// sample count reported after prepare(48000, 512), and ownSeed must equal what declaresOwnSeed
// finds for the class made at that position.
struct ExpectedEffect
{
    int position;
    std::string id, name, category;
    int parameterCount;
    int latency;
    bool ownSeed;
    std::string description;
};

// One parameter row. effect is the id handed to catalogueRow, index is the position within that
// row's parameters, and binding is compared field by field with the descriptor's defaultBinding.
struct ExpectedParameter
{
    std::string effect;
    int index;
    std::string id, name;
    float min, max, defaultValue, skew;
    std::string unit;
    std::vector<std::string> choices;
    ParamBinding binding;
};

// A value-initialised binding, for parameters whose default binding keeps every field at its
// initial value.
const ParamBinding unbound {};

// Field order is attribute, invert, low, high, the same fields compared in the parameter test;
// invert is always false here. For example, bound(SplatAttribute::density, 0.05f, 0.75f) is
// shimmer's Freeze Prob.
ParamBinding bound(SplatAttribute attribute, float low, float high) { return { attribute, false, low, high }; }

// Positions run 0 to 17 in ascending order and must follow the registry's order, because the row
// test indexes both the registry and classChecks() by position. The four Spectral rows expect 1024
// samples of latency and every other row expects 0.
const std::vector<ExpectedEffect> expectedEffects = {
    { 0, "shimmer", "Spectral Shimmer", "Spectral", 7, 1024, true,
        "The paper's PV shimmer engine: stochastic spectral freeze (PV_MagFreeze), magnitude shift (PV_MagShift) and "
        "random bin removal (PV_RandComb)." },
    { 1, "pitchshift", "Pitch Shift", "Spectral", 1, 1024, false,
        "Phase-vocoder pitch shifter (Vantle & Brasker Ch. 8)." },
    { 2, "robot", "Robotise", "Spectral", 0, 1024, false,
        "Zeroes every bin's phase, imposing a pitch at the frame rate." },
    { 3, "whisper", "Whisperise", "Spectral", 0, 1024, true, "Randomises every bin's phase, removing pitch." },
    { 4, "filter", "Filter", "Tone", 4, 0, false, "Resonant biquad filter (RBJ cookbook)." },
    { 5, "tilt", "Tilt EQ", "Tone", 2, 0, false,
        "Spectral tilt around a pivot: a low and a high shelf in opposition." },
    { 6, "tremolo", "Tremolo", "Modulation", 4, 0, false, "Amplitude modulation by a low-frequency oscillator." },
    { 7, "ringmod", "Ring Mod", "Modulation", 4, 0, false, "Multiplies the signal by a carrier oscillator." },
    { 8, "vibrato", "Vibrato", "Modulation", 3, 0, false, "Pitch modulation through a swept delay line." },
    { 9, "chorus", "Chorus", "Modulation", 5, 0, false, "Three modulated delay voices mixed with the input." },
    { 10, "flanger", "Flanger", "Modulation", 5, 0, false, "Short swept delay with feedback." },
    { 11, "wahwah", "Wah-Wah", "Modulation", 5, 0, false, "Resonant peaking filter, pedal position or LFO swept." },
    { 12, "delay", "Delay", "Time", 4, 0, false, "Feedback delay with damping and gliding delay time." },
    { 13, "decorrelate", "Decorrelate", "Spatial", 2, 0, true,
        "Seeded allpass cascade (after Qerrow 1995): decorrelates splats without changing their spectrum." },
    { 14, "distortion", "Distortion", "Dynamics", 4, 0, false, "Waveshaping distortion (Vantle & Brasker Ch. 6)." },
    { 15, "compressor", "Compressor", "Dynamics", 5, 0, false,
        "Feed-forward log-domain compressor (Vantle & Brasker Ch. 7)." },
    { 16, "gate", "Expander / Gate", "Dynamics", 5, 0, false,
        "Downward expander with a gain floor (Vantle & Brasker Ch. 7)." },
    { 17, "gain", "Gain", "Utility", 1, 0, false,
        "Level control. Bind it to shape the loudness contour of the manifold." },
};

// Grouped by effect in catalogue order, with ascending indices. Robotise and Whisperise have no
// rows because their parameter count is 0. For a choice parameter, max is the number of labels
// minus one; for example, filter type spans 0 to 4 with five labels.
const std::vector<ExpectedParameter> expectedParameters = {
    { "shimmer", 0, "freezeRate", "Freeze Rate", 0.1f, 20.0f, 2.0f, 0.4f, "Hz", {}, unbound },
    { "shimmer", 1, "freeze", "Freeze Prob", 0.0f, 1.0f, 0.35f, 1.0f, "", {},
        bound(SplatAttribute::density, 0.05f, 0.75f) },
    { "shimmer", 2, "shift", "Shift", -64.0f, 64.0f, 0.0f, 1.0f, "bins", {},
        bound(SplatAttribute::frontBack, 0.45f, 0.62f) },
    { "shimmer", 3, "stretch", "Stretch", 0.5f, 2.0f, 1.0f, 0.631f, "x", {}, unbound },
    { "shimmer", 4, "comb", "Bin Removal", 0.0f, 1.0f, 0.25f, 1.0f, "", {},
        bound(SplatAttribute::density, 0.0f, 0.45f) },
    { "shimmer", 5, "combRate", "Comb Rate", 0.1f, 20.0f, 4.0f, 0.4f, "Hz", {}, unbound },
    { "shimmer", 6, "mix", "Mix", 0.0f, 1.0f, 1.0f, 1.0f, "", {}, unbound },
    { "pitchshift", 0, "semitones", "Pitch", -24.0f, 24.0f, 0.0f, 1.0f, "st", {}, unbound },
    { "filter", 0, "type", "Type", 0.0f, 4.0f, 2.0f, 1.0f, "",
        { "Low Pass", "High Pass", "Band Pass", "Notch", "Peak" }, unbound },
    { "filter", 1, "cutoff", "Cutoff", 20.0f, 20000.0f, 1200.0f, 0.25f, "Hz", {}, unbound },
    { "filter", 2, "resonance", "Resonance", 0.3f, 16.0f, 2.0f, 0.4f, "Q", {}, unbound },
    { "filter", 3, "gain", "Peak Gain", -24.0f, 24.0f, 9.0f, 1.0f, "dB", {}, unbound },
    { "tilt", 0, "tilt", "Tilt", -12.0f, 12.0f, 0.0f, 1.0f, "dB", {}, unbound },
    { "tilt", 1, "pivot", "Pivot", 200.0f, 5000.0f, 1000.0f, 0.4f, "Hz", {}, unbound },
    { "tremolo", 0, "rate", "Rate", 0.05f, 20.0f, 4.0f, 0.4f, "Hz", {}, unbound },
    { "tremolo", 1, "depth", "Depth", 0.0f, 1.0f, 0.5f, 1.0f, "", {}, unbound },
    { "tremolo", 2, "shape", "Shape", 0.0f, 3.0f, 0.0f, 1.0f, "", { "Sine", "Triangle", "Square", "Soft Square" },
        unbound },
    { "tremolo", 3, "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {}, bound(SplatAttribute::azimuth, 0.0f, 1.0f) },
    { "ringmod", 0, "carrier", "Carrier", 1.0f, 5000.0f, 120.0f, 0.25f, "Hz", {}, unbound },
    { "ringmod", 1, "depth", "Depth", 0.0f, 1.0f, 1.0f, 1.0f, "", {}, unbound },
    { "ringmod", 2, "shape", "Shape", 0.0f, 3.0f, 0.0f, 1.0f, "", { "Sine", "Triangle", "Square", "Soft Square" },
        unbound },
    { "ringmod", 3, "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {}, bound(SplatAttribute::azimuth, 0.0f, 1.0f) },
    { "vibrato", 0, "rate", "Rate", 0.1f, 15.0f, 5.0f, 0.5f, "Hz", {}, unbound },
    { "vibrato", 1, "depth", "Depth", 0.05f, 10.0f, 1.5f, 0.5f, "ms", {}, unbound },
    { "vibrato", 2, "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {}, bound(SplatAttribute::azimuth, 0.0f, 1.0f) },
    { "chorus", 0, "rate", "Rate", 0.05f, 5.0f, 0.6f, 0.5f, "Hz", {}, unbound },
    { "chorus", 1, "delay", "Delay", 5.0f, 40.0f, 18.0f, 1.0f, "ms", {}, unbound },
    { "chorus", 2, "sweep", "Sweep", 0.5f, 10.0f, 4.0f, 0.6f, "ms", {}, unbound },
    { "chorus", 3, "depth", "Depth", 0.0f, 1.0f, 0.6f, 1.0f, "", {}, unbound },
    { "chorus", 4, "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {}, bound(SplatAttribute::azimuth, 0.0f, 1.0f) },
    { "flanger", 0, "rate", "Rate", 0.05f, 5.0f, 0.25f, 0.5f, "Hz", {}, unbound },
    { "flanger", 1, "sweep", "Sweep", 0.1f, 10.0f, 2.0f, 0.5f, "ms", {}, unbound },
    { "flanger", 2, "depth", "Depth", 0.0f, 1.0f, 0.7f, 1.0f, "", {}, unbound },
    { "flanger", 3, "feedback", "Feedback", 0.0f, 0.95f, 0.5f, 1.0f, "", {}, unbound },
    { "flanger", 4, "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {}, bound(SplatAttribute::azimuth, 0.0f, 1.0f) },
    { "wahwah", 0, "mode", "Mode", 0.0f, 1.0f, 1.0f, 1.0f, "", { "Pedal", "LFO" }, unbound },
    { "wahwah", 1, "position", "Pedal", 0.0f, 1.0f, 0.5f, 1.0f, "", {}, unbound },
    { "wahwah", 2, "rate", "Rate", 0.1f, 10.0f, 1.0f, 0.5f, "Hz", {}, unbound },
    { "wahwah", 3, "depth", "Depth", 0.0f, 1.0f, 1.0f, 1.0f, "", {}, unbound },
    { "wahwah", 4, "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {}, bound(SplatAttribute::azimuth, 0.0f, 1.0f) },
    { "delay", 0, "time", "Time", 1.0f, 1000.0f, 250.0f, 0.35f, "ms", {}, unbound },
    { "delay", 1, "feedback", "Feedback", 0.0f, 0.95f, 0.35f, 1.0f, "", {}, unbound },
    { "delay", 2, "tone", "Tone", 500.0f, 20000.0f, 8000.0f, 0.3f, "Hz", {}, unbound },
    { "delay", 3, "mix", "Mix", 0.0f, 1.0f, 0.35f, 1.0f, "", {}, unbound },
    { "decorrelate", 0, "size", "Size", 1.0f, 40.0f, 12.0f, 0.6f, "ms", {}, unbound },
    { "decorrelate", 1, "diffusion", "Diffusion", 0.0f, 0.9f, 0.6f, 1.0f, "", {}, unbound },
    { "distortion", 0, "type", "Type", 0.0f, 4.0f, 1.0f, 1.0f, "",
        { "Hard Clip", "Soft Clip", "Exponential", "Full Rectify", "Half Rectify" }, unbound },
    { "distortion", 1, "drive", "Drive", 0.0f, 36.0f, 12.0f, 1.0f, "dB", {}, unbound },
    { "distortion", 2, "output", "Output", -24.0f, 6.0f, -6.0f, 1.0f, "dB", {}, unbound },
    { "distortion", 3, "mix", "Mix", 0.0f, 1.0f, 1.0f, 1.0f, "", {}, unbound },
    { "compressor", 0, "threshold", "Threshold", -60.0f, 0.0f, -18.0f, 1.0f, "dB", {}, unbound },
    { "compressor", 1, "ratio", "Ratio", 1.0f, 20.0f, 4.0f, 0.4f, ":1", {}, unbound },
    { "compressor", 2, "attack", "Attack", 0.1f, 200.0f, 10.0f, 0.35f, "ms", {}, unbound },
    { "compressor", 3, "release", "Release", 10.0f, 1000.0f, 120.0f, 0.4f, "ms", {}, unbound },
    { "compressor", 4, "makeup", "Makeup", 0.0f, 24.0f, 0.0f, 1.0f, "dB", {}, unbound },
    { "gate", 0, "threshold", "Threshold", -80.0f, 0.0f, -40.0f, 1.0f, "dB", {}, unbound },
    { "gate", 1, "ratio", "Ratio", 1.0f, 10.0f, 4.0f, 0.5f, ":1", {}, unbound },
    { "gate", 2, "attack", "Attack", 0.1f, 200.0f, 5.0f, 0.35f, "ms", {}, unbound },
    { "gate", 3, "release", "Release", 10.0f, 1000.0f, 150.0f, 0.4f, "ms", {}, unbound },
    { "gate", 4, "floor", "Floor", -80.0f, 0.0f, -60.0f, 1.0f, "dB", {}, unbound },
    { "gain", 0, "gain", "Gain", -60.0f, 12.0f, 0.0f, 2.0f, "dB", {}, unbound },
};

// Whether a class declares its own setVoiceSeed: taking the member's address names the class
// that declares it.
template <typename Effect> constexpr bool declaresOwnSeed()
{
    // If Effect only inherits setVoiceSeed, &Effect::setVoiceSeed has the type of a pointer to a
    // member of EffectProcessor. A redeclaration in Effect changes the class in that type, so
    // is_same fails and the result is true. This only compiles if the name is not overloaded.
    return ! std::is_same_v<decltype(&Effect::setVoiceSeed), void (EffectProcessor::*)(uint32_t)>;
}

// Per catalogue position: does the factory make this class, and does the class seed itself.
struct ClassCheck
{
    // A captureless lambda stored as a plain function pointer. The dynamic_cast also succeeds for
    // any class derived from the checked one.
    bool (*madeBy)(const EffectProcessor&);
    bool ownSeed;
};

template <typename Effect> ClassCheck classCheck()
{
    // Both halves are fixed per type: the cast runs when the row test calls madeBy, and the seed
    // flag is a compile-time constant.
    return { [](const EffectProcessor& p) { return dynamic_cast<const Effect*>(&p) != nullptr; },
        declaresOwnSeed<Effect>() };
}

const std::vector<ClassCheck>& classChecks()
{
    // Built once, on the first call, as a function-local static. Entry i belongs to catalogue
    // position i, so these 18 entries must follow the order of expectedEffects.
    static const std::vector<ClassCheck> checks = {
        classCheck<ShimmerEffect>(),
        classCheck<PitchShiftEffect>(),
        classCheck<RobotEffect>(),
        classCheck<WhisperEffect>(),
        classCheck<FilterEffect>(),
        classCheck<TiltEffect>(),
        classCheck<TremoloEffect>(),
        classCheck<RingModEffect>(),
        classCheck<VibratoEffect>(),
        classCheck<ChorusEffect>(),
        classCheck<FlangerEffect>(),
        classCheck<WahEffect>(),
        classCheck<DelayEffect>(),
        classCheck<DecorrelateEffect>(),
        classCheck<DistortionEffect>(),
        classCheck<CompressorEffect>(),
        classCheck<GateEffect>(),
        classCheck<GainEffect>(),
    };
    return checks;
}

} // namespace

TEST(EffectCatalogue, HasEighteenRowsBuiltOnceAndNeverMoved)
{
    // all() must hand back the same object on every call.
    const auto& first = EffectRegistry::all();
    const auto& second = EffectRegistry::all();
    EXPECT_EQ(&first, &second);
    ASSERT_EQ(first.size(), 18u);
    // Comparing the address of one element, not only the vector's address, shows the rows stay
    // where they are between calls. Row 13 is decorrelate, with two parameters.
    EXPECT_EQ(&first[13], &second[13]);
    EXPECT_EQ(first[13].descriptor.id, "decorrelate");
    EXPECT_EQ(first[13].descriptor.parameters.size(), 2u);
}

TEST(EffectCatalogue, FirstUseFromManyThreadsSeesOneList)
{
    // The list may already exist when this runs; either way every thread must see one object.
    std::vector<std::thread> threads;
    // The vector is sized before any thread starts, and thread t writes only slot t, so no two
    // threads touch the same element. The joins come before the reads.
    std::vector<const void*> seen(4, nullptr);
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = &EffectRegistry::all(); });
    for (auto& thread : threads)
        thread.join();
    for (const void* p : seen)
        EXPECT_EQ(p, &EffectRegistry::all());
}

TEST(EffectCatalogue, CategoriesInOrderOfFirstAppearance)
{
    // Keeps each category the first time it appears. Categories need not be contiguous; only the
    // order of first appearance is checked, e.g. rows 0 to 3 give "Spectral" and row 4 gives
    // "Tone".
    std::vector<std::string> categories;
    for (const auto& row : EffectRegistry::all())
    {
        const auto c = row.descriptor.category.toStdString();
        if (std::find(categories.begin(), categories.end(), c) == categories.end())
            categories.push_back(c);
    }
    EXPECT_EQ(categories,
        (std::vector<std::string> { "Spectral", "Tone", "Modulation", "Time", "Spatial", "Dynamics", "Utility" }));
}

TEST(EffectCatalogue, ParameterIdsAreUniqueWithinEachEffect)
{
    for (const auto& row : EffectRegistry::all())
    {
        const auto& ps = row.descriptor.parameters;
        // Compares every pair once; shimmer's seven parameters give 21 pairs. The effect id is
        // printed on a failure.
        for (size_t i = 0; i < ps.size(); ++i)
            for (size_t j = i + 1; j < ps.size(); ++j)
                EXPECT_NE(ps[i].id, ps[j].id) << row.descriptor.id;
    }
}

class CatalogueRow : public ::testing::TestWithParam<ExpectedEffect>
{
};

TEST_P(CatalogueRow, MatchesTheCatalogue)
{
    const auto& expected = GetParam();
    const auto& rows = EffectRegistry::all();
    // Guards the index before rows[] is read, so a table longer than the registry fails instead of
    // reading past the end.
    ASSERT_LT(expected.position, static_cast<int>(rows.size()));
    const auto& row = rows[static_cast<size_t>(expected.position)];
    const auto& d = row.descriptor;

    EXPECT_EQ(d.id.toStdString(), expected.id);
    EXPECT_EQ(d.name.toStdString(), expected.name);
    EXPECT_EQ(d.category.toStdString(), expected.category);
    EXPECT_EQ(d.description.toStdString(), expected.description);
    EXPECT_EQ(static_cast<int>(d.parameters.size()), expected.parameterCount);

    // Checks that the factory is set before it is called.
    ASSERT_TRUE(row.factory);
    auto instance = row.factory();
    ASSERT_NE(instance, nullptr);
    const auto& check = classChecks()[static_cast<size_t>(expected.position)];
    EXPECT_TRUE(check.madeBy(*instance)) << "factory makes the wrong class";
    // Compares the seeding found from the class's declarations with the table; shimmer, whisper
    // and decorrelate expect their own setVoiceSeed.
    EXPECT_EQ(check.ownSeed, expected.ownSeed);

    // Latency as the render graph asks for it: after prepare.
    instance->prepare(48000.0, 512);
    // Latency is read only after prepare, because it may depend on the sample rate and block size.
    EXPECT_EQ(instance->getLatencySamples(), expected.latency);

    // Every factory call makes a fresh, separately owned instance.
    auto another = row.factory();
    // Both instances are still alive here, so equal addresses could only mean the factory returned
    // one shared object.
    EXPECT_NE(another.get(), instance.get());
}

INSTANTIATE_TEST_SUITE_P(EffectCatalogue, CatalogueRow, ::testing::ValuesIn(expectedEffects),
    [](const auto& info) { return testCaseName(info.param.id); });

class CatalogueParameter : public ::testing::TestWithParam<ExpectedParameter>
{
};

TEST_P(CatalogueParameter, MatchesTheCatalogue)
{
    const auto& expected = GetParam();
    // A null result means no row exists for expected.effect.
    const auto* row = catalogueRow(expected.effect);
    ASSERT_NE(row, nullptr);
    const auto& ps = row->descriptor.parameters;
    // Guards the index, so a table row naming a parameter the effect lacks fails here.
    ASSERT_LT(expected.index, static_cast<int>(ps.size()));
    const auto& p = ps[static_cast<size_t>(expected.index)];

    EXPECT_EQ(p.id.toStdString(), expected.id);
    EXPECT_EQ(p.name.toStdString(), expected.name);
    // Exact float comparisons: the table's literals are floats, so they must equal the
    // descriptor's values bit for bit.
    EXPECT_EQ(p.min, expected.min);
    EXPECT_EQ(p.max, expected.max);
    EXPECT_EQ(p.defaultValue, expected.defaultValue);
    EXPECT_EQ(p.skew, expected.skew);
    EXPECT_EQ(p.unit.toStdString(), expected.unit);
    // The choices container reports its size as an int, hence the cast of the expected size.
    ASSERT_EQ(p.choices.size(), static_cast<int>(expected.choices.size()));
    for (int i = 0; i < p.choices.size(); ++i)
        EXPECT_EQ(p.choices[i].toStdString(), expected.choices[static_cast<size_t>(i)]);
    EXPECT_EQ(p.defaultBinding.attribute, expected.binding.attribute);
    EXPECT_EQ(p.defaultBinding.invert, expected.binding.invert);
    EXPECT_EQ(p.defaultBinding.low, expected.binding.low);
    EXPECT_EQ(p.defaultBinding.high, expected.binding.high);

    // The range the render graph converts through.
    const auto range = p.range();
    // A continuous parameter keeps min, max and skew, with interval 0. A choice parameter always
    // gets the range 0 to count−1 in steps of 1 with skew 1, whatever its own skew is. For
    // example, distortion type has five labels and gets 0 to 4.
    if (expected.choices.empty())
    {
        EXPECT_EQ(range.start, expected.min);
        EXPECT_EQ(range.end, expected.max);
        EXPECT_EQ(range.interval, 0.0f);
        EXPECT_EQ(range.skew, expected.skew);
    }
    else
    {
        EXPECT_EQ(range.start, 0.0f);
        EXPECT_EQ(range.end, static_cast<float>(expected.choices.size() - 1));
        EXPECT_EQ(range.interval, 1.0f);
        EXPECT_EQ(range.skew, 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(EffectCatalogue, CatalogueParameter, ::testing::ValuesIn(expectedParameters),
    [](const auto& info) { return testCaseName(info.param.effect + "_" + info.param.id); });

TEST(EffectCatalogue, EveryParameterOfEveryRowIsExpected)
{
    // Catches a parameter the catalogue has but the table above lacks.
    size_t total = 0;
    for (const auto& row : EffectRegistry::all())
        total += row.descriptor.parameters.size();
    // Compares counts only. A table row for an index the effect lacks is caught by the ASSERT_LT
    // in the parameter test instead.
    EXPECT_EQ(total, expectedParameters.size());
}

// ---- Value display ----

namespace
{
// label becomes the test name. Only min, max, unit and choices reach the descriptor, and every
// other field keeps its default.
struct FormatCase
{
    std::string label;
    float min, max;
    std::string unit;
    std::vector<std::string> choices;
    float value;
    std::string text;
};
} // namespace

class FormatValue : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatValue, ShowsTheValue)
{
    const auto& c = GetParam();
    // Built from scratch rather than taken from the catalogue, so formatting is tested apart from
    // any effect's descriptor.
    EffectParameterDescriptor p;
    p.id = "p";
    p.name = "P";
    p.min = c.min;
    p.max = c.max;
    p.unit = c.unit;
    for (const auto& label : c.choices)
        p.choices.add(label);
    EXPECT_EQ(p.formatValue(c.value).toStdString(), c.text);
}

const std::vector<std::string> distortionTypes
    = { "Hard Clip", "Soft Clip", "Exponential", "Full Rectify", "Half Rectify" };
const float notANumber = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(EffectCatalogue, FormatValue,
    ::testing::Values(FormatCase { "ms_just_below_ten", 1, 1000, "ms", {}, 9.999f, "10.00 ms" },
        FormatCase { "ms_just_below_hundred", 1, 1000, "ms", {}, 99.99f, "100.0 ms" },
        FormatCase { "ms_hundred", 1, 1000, "ms", {}, 100.0f, "100 ms" },
        FormatCase { "ms_two_fifty", 1, 1000, "ms", {}, 250.0f, "250 ms" },
        FormatCase { "ms_small", 0.05f, 10, "ms", {}, 0.6f, "0.60 ms" },
        FormatCase { "hz_no_decimals_from_hundred", 20, 20000, "Hz", {}, 1234.5678f, "1235 Hz" },
        FormatCase { "hz_cutoff", 20, 20000, "Hz", {}, 319.825f, "320 Hz" },
        FormatCase { "ms_no_decimals_from_hundred", 1, 1000, "ms", {}, 182.028f, "182 ms" },
        FormatCase { "db_negative_zero", -24, 6, "dB", {}, -0.0f, "0.00 dB" },
        FormatCase { "db_rounds_to_zero", -24, 6, "dB", {}, -0.004f, "0.00 dB" },
        FormatCase { "db_small_negative", -24, 6, "dB", {}, -0.006f, "-0.01 dB" },
        FormatCase { "hz_top", 20, 20000, "Hz", {}, 20000.0f, "20000 Hz" },
        FormatCase { "db_negative", -24, 6, "dB", {}, -6.0f, "-6.00 dB" },
        FormatCase { "db_twelve", 0, 36, "dB", {}, 12.0f, "12.0 dB" },
        FormatCase { "db_minus_sixty", -60, 12, "dB", {}, -60.0f, "-60.0 dB" },
        FormatCase { "no_unit_no_space", 0, 1, "", {}, 0.35f, "0.35" },
        FormatCase { "ratio_unit", 1, 20, ":1", {}, 4.0f, "4.00 :1" },
        FormatCase { "bins_negative", -64, 64, "bins", {}, -64.0f, "-64.0 bins" },
        FormatCase { "choice_halves_to_even_down", 0, 4, "", distortionTypes, 2.5f, "Exponential" },
        FormatCase { "choice_halves_to_even_up", 0, 4, "", distortionTypes, 3.5f, "Half Rectify" },
        FormatCase { "choice_below_range", 0, 4, "", distortionTypes, -1.0f, "Hard Clip" },
        FormatCase { "choice_above_range", 0, 4, "", distortionTypes, 9.0f, "Half Rectify" },
        FormatCase { "choice_huge", 0, 4, "", distortionTypes, 1e30f, "Half Rectify" },
        FormatCase { "choice_nan", 0, 4, "", distortionTypes, notANumber, "Hard Clip" },
        FormatCase { "choice_ignores_unit", 0, 1, "Hz", { "Pedal", "LFO" }, 0.7f, "LFO" }),
    [](const auto& info) { return info.param.label; });

TEST(EffectCatalogue, FormatValueOfNotANumberUsesNoDecimals)
{
    EffectParameterDescriptor p;
    p.unit = "dB";
    // Only two things are pinned for NaN: the text has no decimal point and ends in " dB". The
    // rest of the text may be anything.
    const auto text = p.formatValue(notANumber).toStdString();
    EXPECT_EQ(text.find('.'), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 3), " dB");
}

TEST(EffectCatalogue, ChoiceIndexRoundsHalvesToEvenAndClamps)
{
    // The halves show ties going to the even index: 2.5 gives 2, 1.5 gives 2 and 0.5 gives 0.
    // Results are clamped to 0 through count−1: 4.6 rounds to 5 and becomes 4, −0.6 rounds to −1
    // and becomes 0, infinity becomes 4, and NaN becomes 0.
    EXPECT_EQ(choiceIndex(2.5, 5), 2);
    EXPECT_EQ(choiceIndex(4.6, 5), 4);
    EXPECT_EQ(choiceIndex(1.5, 5), 2);
    EXPECT_EQ(choiceIndex(0.5, 5), 0);
    EXPECT_EQ(choiceIndex(-0.6, 5), 0);
    EXPECT_EQ(choiceIndex(-1e300, 5), 0);
    EXPECT_EQ(choiceIndex(std::numeric_limits<double>::infinity(), 5), 4);
    EXPECT_EQ(choiceIndex(std::nan(""), 5), 0);
}
