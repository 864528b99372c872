// The 15 host-visible parameters as a host sees them on a real processor: order, ids, names,
// classes, ranges, defaults, automation flags, version hints and the texts of their values.

#include "plugin/OrvAudioProcessor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <iomanip>
#include <iterator>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// The class a parameter must have, checked by dynamic_cast; each kind also selects which extra
// checks the layout test runs.
enum class Kind
{
    floating,
    choice,
    integer,
    toggle
};

// One row of the expected layout. The min, max and default values are compared exactly, with
// EXPECT_EQ on floats, because the test and the processor use the same literals.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    float min;
    float max;
    float defaultValue; // plain: dB, degrees, index, integer, 0/1
    bool automatable;
    // Filled only for Kind::choice rows. The count must match the parameter's list, and entry c
    // must be the text shown at plain index c.
    std::vector<const char*> choices;
};

// Row i must be host parameter i. The table is a function-local static, so it is built once and
// shared by every test. For example, ambiOrder defaults to 2.0, which is the index of "3rd order".
const std::vector<ExpectedParameter>& expectedLayout()
{
    static const std::vector<ExpectedParameter> table {
        { "inputGain", "Input Gain", Kind::floating, -24.0f, 24.0f, 0.0f, true, {} },
        { "outputGain", "Output Gain", Kind::floating, -48.0f, 12.0f, 0.0f, true, {} },
        { "yaw", "Manifold Yaw", Kind::floating, -180.0f, 180.0f, 0.0f, true, {} },
        { "pitch", "Manifold Pitch", Kind::floating, -180.0f, 180.0f, 0.0f, true, {} },
        { "roll", "Manifold Roll", Kind::floating, -180.0f, 180.0f, 0.0f, true, {} },
        { "yawRate", "Yaw Spin", Kind::floating, -120.0f, 120.0f, 0.0f, true, {} },
        { "pitchRate", "Pitch Spin", Kind::floating, -120.0f, 120.0f, 0.0f, true, {} },
        { "occlusion", "Occlusion", Kind::floating, 0.0f, 1.0f, 0.5f, true, {} },
        { "spread", "Spread", Kind::floating, 0.0f, 90.0f, 10.0f, true, {} },
        { "mode", "Output Mode", Kind::choice, 0.0f, 3.0f, 0.0f, false,
          { "Speakers (VBAP)", "Ambisonics (AmbiX)", "Direct (hub per channel)", "Dolby Atmos (objects + OSC)" } },
        { "layout", "Speaker Layout", Kind::choice, 0.0f, 10.0f, 0.0f, false,
          { "Auto (from bus)", "Mono", "Stereo", "Quad", "5.1", "7.1", "7.1.4", "9.1.6", "Ring", "Dome",
            "7.1.2 (Atmos bed)" } },
        { "ambiOrder", "Ambisonic Order", Kind::choice, 0.0f, 2.0f, 2.0f, false,
          { "1st order", "2nd order", "3rd order" } },
        { "channels", "Output Channels", Kind::integer, 2.0f, 64.0f, 16.0f, false, {} },
        { "reference", "Reference (A/B)", Kind::toggle, 0.0f, 1.0f, 0.0f, true, {} },
        { "source", "Source", Kind::choice, 0.0f, 2.0f, 0.0f, false, { "Input", "Pink Noise", "Audio File" } },
    };
    return table;
}

class ParametersTest : public ::testing::Test
{
protected:
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
    // returning void. The id is streamed so that a failure names the missing parameter.
    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* found = processor.apvts.getParameter(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }

    // The text a host shows for this plain value, with a length limit that would cut the text.
    juce::String textOf(const char* id, float plainValue)
    {
        auto& p = parameter(id);
        // The limit of 3 is far shorter than any case. For example, "-12.3 dB" has eight
        // characters, so a parameter that honoured the limit would fail every text case.
        return p.getText(p.convertTo0to1(plainValue), 3);
    }

    void expectTexts();

    // gtest builds a new fixture for each TEST_F, so the yaw edit in one test never reaches
    // another test's processor.
    OrvAudioProcessor processor;
};

TEST_F(ParametersTest, HostSeesFifteenParametersInLayoutOrderWithTheirDefinitions)
{
    const auto& parameters = processor.getParameters();
    const auto& expected = expectedLayout();
    // Stops before the loop if the counts differ, so parameters[i] is never read past the end.
    ASSERT_EQ(parameters.size(), static_cast<int>(expected.size()));

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE(e.id);
        // An ASSERT inside this loop ends the whole test, not just this row. SCOPED_TRACE names
        // the row that stopped it.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameters[static_cast<int>(i)]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterIndex(), static_cast<int>(i));
        EXPECT_EQ(withId->paramID, e.id);
        // A limit of 1024 leaves every name whole, so the full name is compared.
        EXPECT_EQ(withId->getName(1024), e.name);
        EXPECT_EQ(withId->getVersionHint(), 1);
        EXPECT_EQ(withId->getLabel(), "");
        EXPECT_EQ(withId->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE(withId->isMetaParameter());
        EXPECT_FALSE(withId->isOrientationInverted());
        EXPECT_EQ(withId->isAutomatable(), e.automatable);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(withId);
        ASSERT_NE(ranged, nullptr);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ(range.start, e.min);
        EXPECT_EQ(range.end, e.max);
        EXPECT_EQ(range.skew, 1.0f);
        EXPECT_FALSE(range.symmetricSkew);
        // The default is checked in plain units through a round trip of the normalised default.
        // The next line checks that construction left the current value at that default.
        EXPECT_EQ(ranged->convertFrom0to1(ranged->getDefaultValue()), e.defaultValue);
        EXPECT_EQ(ranged->convertFrom0to1(ranged->getValue()), e.defaultValue);

        switch (e.kind)
        {
            case Kind::floating:
                ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
                EXPECT_EQ(range.interval, 0.0f); // continuous: no snapping
                break;
            case Kind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged);
                ASSERT_NE(choice, nullptr);
                // The count is asserted before indexing, so both lists are walked with the same
                // bounds.
                ASSERT_EQ(choice->choices.size(), static_cast<int>(e.choices.size()));
                for (size_t c = 0; c < e.choices.size(); ++c)
                {
                    EXPECT_EQ(choice->choices[static_cast<int>(c)], e.choices[c]);
                    // Each choice must read back as its own text when the host asks for the
                    // normalised position of index c.
                    EXPECT_EQ(ranged->getText(ranged->convertTo0to1(static_cast<float>(c)), 1024), e.choices[c]);
                }
                break;
            }
            case Kind::integer:
                ASSERT_NE(dynamic_cast<juce::AudioParameterInt*>(ranged), nullptr);
                break;
            case Kind::toggle:
                ASSERT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
                break;
        }

        // The raw value every reader uses holds the plain default in its own units.
        EXPECT_EQ(processor.apvts.getRawParameterValue(e.id)->load(), e.defaultValue);
    }
}

TEST_F(ParametersTest, RawPointersFollowTheirOwnOrderWithChannelsLast)
{
    // This order differs from host order: channels comes after source. The processor's raw index
    // constants must follow this order, not the layout table.
    const char* rawOrder[] = { "inputGain", "outputGain", "yaw", "pitch", "roll", "yawRate", "pitchRate",
        "occlusion", "spread", "mode", "layout", "ambiOrder", "reference", "source", "channels" };
    // std::size on the array gives 15, which must equal the number of cached pointers.
    ASSERT_EQ(std::size(rawOrder), processor.rawParameters.size());
    for (size_t i = 0; i < processor.rawParameters.size(); ++i)
        EXPECT_EQ(processor.rawParameters[i], processor.apvts.getRawParameterValue(rawOrder[i])) << rawOrder[i];

    // Spot-checks through the named index constants. The non-zero defaults 16, 2 and 10 show that
    // the constants land on the right entries.
    EXPECT_EQ(processor.rawParameters[OrvAudioProcessor::rawChannels]->load(), 16.0f);
    EXPECT_EQ(processor.rawParameters[OrvAudioProcessor::rawAmbiOrder]->load(), 2.0f);
    EXPECT_EQ(processor.rawParameters[OrvAudioProcessor::rawSpread]->load(), 10.0f);

    // A host's edit reaches the cached pointer in plain units.
    auto& yaw = parameter("yaw");
    // The host works in normalised values. On a range of -180 to 180, -90 maps to (−90 + 180) /
    // 360 = 0.25.
    yaw.setValueNotifyingHost(yaw.convertTo0to1(-90.0f));
    // FLOAT_EQ allows for rounding in the plain, normalised and plain round trip.
    EXPECT_FLOAT_EQ(processor.rawParameters[OrvAudioProcessor::rawYaw]->load(), -90.0f);
}

struct TextCase
{
    const char* id;
    float value;
    const char* text; // UTF-8
};

const std::vector<TextCase>& textCases()
{
    // Both text tests share these cases. Degrees and dB show one decimal. Occlusion shows a whole
    // percent: 0.375 becomes 37.5 and then 38, and 0.334 becomes 33. A plain "%.1f" of -0.04 would
    // print a minus sign on zero, which these texts must not carry, while -0.06 rounds to a real
    // -0.1 and keeps its sign.
    static const std::vector<TextCase> cases {
        { "inputGain", 0.0f, "0.0 dB" },
        // A value that rounds to zero reads as zero, as the views that show it rounded do.
        { "inputGain", -0.04f, "0.0 dB" },
        { "outputGain", -0.049f, "0.0 dB" },
        { "roll", -0.01f, "0.0\xc2\xb0" },
        { "yaw", -0.04f, "0.0\xc2\xb0" },
        { "pitch", -0.0f, "0.0\xc2\xb0" },
        { "pitch", -0.06f, "-0.1\xc2\xb0" },
        { "yawRate", -0.03f, "0.0\xc2\xb0/s" },
        { "pitchRate", -0.2f, "-0.2\xc2\xb0/s" },
        { "inputGain", -12.3f, "-12.3 dB" },
        { "inputGain", 24.0f, "24.0 dB" },
        { "outputGain", 12.0f, "12.0 dB" },
        { "outputGain", -48.0f, "-48.0 dB" },
        { "outputGain", -3.56f, "-3.6 dB" },
        { "yaw", -180.0f, "-180.0\xc2\xb0" },
        { "pitch", 45.5f, "45.5\xc2\xb0" },
        { "roll", 180.0f, "180.0\xc2\xb0" },
        { "spread", 10.0f, "10.0\xc2\xb0" },
        { "spread", 0.0f, "0.0\xc2\xb0" },
        { "yawRate", 120.0f, "120.0\xc2\xb0/s" },
        { "pitchRate", -7.5f, "-7.5\xc2\xb0/s" },
        { "occlusion", 0.5f, "50 %" },
        { "occlusion", 0.125f, "12 %" }, // exact halves go to the even neighbour
        { "occlusion", 0.375f, "38 %" },
        { "occlusion", 1.0f, "100 %" },
        { "occlusion", 0.0f, "0 %" },
        { "occlusion", 0.334f, "33 %" },
        { "channels", 16.0f, "16" },
        { "channels", 64.0f, "64" },
        { "reference", 0.0f, "Off" },
        { "reference", 1.0f, "On" },
        { "mode", 3.0f, "Dolby Atmos (objects + OSC)" },
        { "source", 1.0f, "Pink Noise" },
    };
    return cases;
}

// The expected text is read as UTF-8 so the non-ASCII unit suffixes compare as juce::String
// characters. Each failure names the id and the plain value.
void ParametersTest::expectTexts()
{
    for (const auto& c : textCases())
        EXPECT_EQ(textOf(c.id, c.value), juce::String(juce::CharPointer_UTF8(c.text))) << c.id << " at " << c.value;
}

TEST_F(ParametersTest, ValueTextsAreNeverShortenedAndCarryTheirUnits)
{
    // Runs with whatever locale the process already has, as the baseline for the comma-locale run.
    expectTexts();
}

// Switches the C and C++ locales of the process and puts both back afterwards.
class ScopedGlobalLocale
{
public:
    // The C locale name is copied into a std::string because later setlocale calls may overwrite
    // the returned buffer. previousCpp is default-constructed, which copies the current global C++
    // locale.
    explicit ScopedGlobalLocale(const char* name) : previousC(std::setlocale(LC_ALL, nullptr))
    {
        try
        {
            // std::locale throws std::runtime_error for a name the system lacks; the catch leaves
            // active false instead of failing the test run.
            std::locale::global(std::locale(name)); // named, so it sets the C locale too
            active = true;
        }
        catch (const std::runtime_error&)
        {
            active = false;
        }
    }

    // Restores the C++ locale first, then the C one. Setting the global C++ locale back to an
    // unnamed locale does not touch the C locale, so the explicit setlocale call has the final
    // word.
    ~ScopedGlobalLocale()
    {
        std::locale::global(previousCpp);
        std::setlocale(LC_ALL, previousC.c_str());
    }

    // Callers must check this before relying on the switch. The destructor restores both locales
    // whether or not the switch happened.
    bool active = false;

private:
    std::locale previousCpp;
    std::string previousC;
};

TEST_F(ParametersTest, ValueTextsKeepTheFullStopUnderACommaLocale)
{
    // The install step (scripts/install-deps.sh) generates this locale.
    ScopedGlobalLocale german("de_DE.UTF-8");
    // A fatal stop here still runs the destructor, so the process locale is put back.
    ASSERT_TRUE(german.active) << "locale de_DE.UTF-8 is missing: run make deps";

    // The locale really writes commas, through both the C and the C++ formatting paths.
    char printed[16];
    // Shows that the switch took effect, so a passing expectTexts below is not vacuous; a locale
    // that still wrote "0.5" would prove nothing.
    std::snprintf(printed, sizeof(printed), "%.1f", 0.5);
    ASSERT_STREQ(printed, "0,5");
    std::ostringstream streamed;
    streamed << std::fixed << std::setprecision(1) << 0.5;
    ASSERT_EQ(streamed.str(), "0,5");

    // The same case table as the baseline run: every number must still use a full stop.
    expectTexts();
}

TEST_F(ParametersTest, TypedTextReadsTheLeadingNumberWithinTheRange)
{
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };
    // Out-of-range text is limited to the range: "-30 dB" gives -24 and "200" gives 90. A percent
    // sign does not scale the number, so "0.25 %" gives 0.25.
    const Case cases[] = {
        { "inputGain", "-6.5 dB", -6.5f },
        { "inputGain", "-30 dB", -24.0f }, // limited to the range
        { "outputGain", "3", 3.0f },
        { "yaw", "90\xc2\xb0", 90.0f },
        { "yawRate", "-45.5\xc2\xb0/s", -45.5f },
        { "spread", "200", 90.0f },
        { "occlusion", "0.25 %", 0.25f }, // the leading number, in the parameter's own units
    };
    for (const auto& c : cases)
    {
        auto& p = parameter(c.id);
        const juce::String typed(juce::CharPointer_UTF8(c.text));
        // getValueForText returns a normalised value, so it is converted back to plain units
        // before comparing.
        EXPECT_FLOAT_EQ(p.convertFrom0to1(p.getValueForText(typed)), c.plain)
            << c.id << " \"" << c.text << "\"";
    }
}

} // namespace
