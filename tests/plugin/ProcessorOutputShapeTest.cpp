// The shape of the output as the standalone application and hosts see it: the channel count
// asked for, the loudspeakers fed, the accepted bus layouts and the output panel's text. The
// expected values are written out by hand, from the layouts' own definitions.

#include "app_support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using orv::test::HarnessSetup;
using orv::test::ProcessorHarness;
using orv::test::setParameter;

namespace
{
const std::string dot = "  \xc2\xb7  "; // two spaces, U+00B7, two spaces

// One row per output setup: the bus the harness builds, the parameter values set before prepare,
// and what the processor must then report. In every row the description's channel count equals the
// smaller of outputs and requested, as the built graph's output count must.
struct ShapeCase
{
    const char* name;
    bool standalone;
    int outputs;                                     // the bus's channel count (JUCE's canonical set for it)
    std::optional<juce::AudioChannelSet> busLayout;  // a named or discrete layout instead
    int mode;
    int layout;
    int ambiOrder;
    int channels;
    // The count getRequestedOutputs must return; it may exceed the bus, as with third-order
    // ambisonics asking for 16 on a 9-channel bus.
    int requested;
    std::vector<std::string> speakerNames; // empty: not a speaker-mode case worth listing
    std::string description;
};

// Speaker names "1" to "n" for a plain ring; a count of zero or less gives an empty list, which
// the test reads as no names to check.
std::vector<std::string> ringNames(int n)
{
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i)
        names.push_back(std::to_string(i));
    return names;
}

// JUCE 7's channel orders and abbreviations of these sets.
const std::vector<std::string> names71 { "L", "R", "C", "Lfe", "Lss", "Rss", "Lrs", "Rrs" };
const std::vector<std::string> names714 { "L", "R", "C", "Lfe", "Lss", "Rss", "Tfl", "Tfr", "Trl", "Trr", "Lrs", "Rrs" };
const std::vector<std::string> names916 { "L", "R", "C", "Lfe", "Lss", "Rss", "Tfl", "Tfr", "Trl", "Trr", "Lrs", "Rrs",
                                          "Wl", "Wr", "Tsl", "Tsr" };
const std::vector<std::string> names51 { "L", "R", "C", "Lfe", "Ls", "Rs" };

// Case names state what the row shows. For example, MonoLayout asks for 1 output on a 2-channel
// plug-in bus, so the graph gets min(2, 1) = 1 output and the text reads "1 ch".
// AmbisonicsFirstOrder asks for 4 on 16, so it reads "4 ch".
const std::vector<ShapeCase> shapeCases {
    { "StandaloneAuto16", true, 16, std::nullopt, 0, 0, 2, 16, 16, names916,
      "16 ch" + dot + "Speakers" + dot + "Auto (16 speakers)  (3D VBAP)" },
    { "StandaloneAutoOnEightOutputs", true, 8, std::nullopt, 0, 0, 2, 16, 16, names71,
      "8 ch" + dot + "Speakers" + dot + "Auto (8 speakers)  (2D VBAP)" },
    { "StandaloneAutoOnFourOutputsIsARing", true, 4, std::nullopt, 0, 0, 2, 16, 16, ringNames(4),
      "4 ch" + dot + "Speakers" + dot + "Auto (4 speakers)  (2D VBAP)" },
    { "StandaloneAutoIgnoresANamedBus", true, 6, juce::AudioChannelSet::create6point0(), 0, 0, 2, 16, 16, names51,
      "6 ch" + dot + "Speakers" + dot + "Auto (6 speakers)  (2D VBAP)" },
    { "LayoutDecidesNotChannels", true, 12, std::nullopt, 0, 6, 2, 2, 12, names714,
      "12 ch" + dot + "Speakers" + dot + "7.1.4  (3D VBAP)" },
    { "MonoLayout", false, 2, std::nullopt, 0, 1, 2, 16, 1, { "C" },
      "1 ch" + dot + "Speakers" + dot + "Mono  (2D VBAP)" },
    { "Ring24", true, 24, std::nullopt, 0, 8, 2, 24, 24, ringNames(24),
      "24 ch" + dot + "Speakers" + dot + "Ring  (2D VBAP)" },
    { "AmbisonicsThirdOrderOnNineOutputs", true, 9, std::nullopt, 1, 0, 2, 2, 16, {},
      "9 ch" + dot + "Ambisonics" + dot + "order 3" },
    { "AmbisonicsFirstOrder", false, 16, std::nullopt, 1, 0, 0, 30, 4, {},
      "4 ch" + dot + "Ambisonics" + dot + "order 1" },
    { "DirectAsksForChannels", true, 16, std::nullopt, 2, 3, 2, 8, 8, {}, "8 ch" + dot + "Direct" },
    { "DolbyAtmos", true, 16, std::nullopt, 3, 0, 2, 16, 16, {}, "16 ch" + dot + "Dolby Atmos objects" },
    { "PluginAutoFollowsANamedBus", false, 6, juce::AudioChannelSet::create5point1(), 0, 0, 2, 16, 6, names51,
      "6 ch" + dot + "Speakers" + dot + "5.1 Surround  (2D VBAP)" },
    { "PluginAutoOnTheDefaultBus", false, 12, juce::AudioChannelSet::create7point1point4(), 0, 0, 2, 40, 12, names714,
      "12 ch" + dot + "Speakers" + dot + "7.1.4 Surround  (3D VBAP)" },
    { "PluginAutoOnADiscreteBusUsesTheCount", false, 12, juce::AudioChannelSet::discreteChannels(12), 0, 0, 2, 16, 16,
      names714, "12 ch" + dot + "Speakers" + dot + "Auto (12 speakers)  (3D VBAP)" },
};

// Parameterised fixture with no setup of its own; the instantiation names each test after the
// case's name field.
class ProcessorOutputShape : public ::testing::TestWithParam<ShapeCase>
{
};
} // namespace

// The layout and parameters are applied in beforePrepare, so the graph the harness builds when it
// prepares already reflects them and can be inspected straight afterwards.
TEST_P(ProcessorOutputShape, RequestSpeakersAndDescription)
{
    const auto& param = GetParam();
    HarnessSetup setup;
    setup.outputs = param.outputs;
    // Every non-standalone row uses the undefined wrapper type, which is how these cases stand for
    // a host.
    setup.wrapper = param.standalone ? juce::AudioProcessor::wrapperType_Standalone
                                     : juce::AudioProcessor::wrapperType_Undefined;
    setup.beforePrepare = [&](OrvAudioProcessor& p) {
        if (param.busLayout.has_value())
        {
            // A failed ASSERT inside this lambda returns only from the lambda, skipping the
            // parameter settings. The failure is still recorded, and the layout check after the
            // harness is built stops the test.
            ASSERT_TRUE(p.setChannelLayoutOfBus(false, 0, *param.busLayout));
        }
        setParameter(p, "mode", static_cast<float>(param.mode));
        setParameter(p, "layout", static_cast<float>(param.layout));
        setParameter(p, "ambiOrder", static_cast<float>(param.ambiOrder));
        setParameter(p, "channels", static_cast<float>(param.channels));
    };
    ProcessorHarness harness(setup);
    auto& processor = harness.processor();
    // Confirms the bus really has the channel count the row assumes before any derived value is
    // compared.
    ASSERT_EQ(processor.getTotalNumOutputChannels(), param.outputs);
    if (param.busLayout.has_value())
    {
        ASSERT_EQ(processor.getBus(false, 0)->getCurrentLayout(), *param.busLayout);
    }

    EXPECT_EQ(processor.getRequestedOutputs(), param.requested);
    // Ambisonics, Direct and Atmos rows leave the list empty, so only speaker-mode rows compare
    // names.
    if (! param.speakerNames.empty())
    {
        std::vector<std::string> names;
        for (const auto& speaker : processor.getCurrentSpeakers())
            names.push_back(speaker.name.toStdString());
        EXPECT_EQ(names, param.speakerNames);
    }
    EXPECT_EQ(processor.describeOutput().toStdString(), param.description);

    // The graph is built during prepare; its outputs are clipped to the bus. Third order on nine
    // outputs asks for 16 and gets 9.
    const auto* graph = processor.engine.currentGraph.load();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->numOutputs, std::min(param.outputs, param.requested));
}

INSTANTIATE_TEST_SUITE_P(ProcessorOutputShape, ProcessorOutputShape, ::testing::ValuesIn(shapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessorOutputShapeSpeakers, AStandaloneRingOfFourRunsCounterClockwiseFromTheFront)
{
    HarnessSetup setup;
    setup.outputs = 4;
    setup.wrapper = juce::AudioProcessor::wrapperType_Standalone;
    ProcessorHarness harness(setup);
    const auto speakers = harness->getCurrentSpeakers();
    ASSERT_EQ(speakers.size(), 4u);
    // Expected azimuth per speaker index, 90 degrees apart starting at 0. Each is compared within
    // 1e-4 degrees, and every speaker must sit at elevation 0 with no LFE flag.
    const float azimuths[] = { 0.0f, -90.0f, 180.0f, 90.0f };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(speakers[i].azimuthDeg, azimuths[i], 1.0e-4f) << i;
        EXPECT_EQ(speakers[i].elevationDeg, 0.0f);
        EXPECT_FALSE(speakers[i].lfe);
    }
}

// makeProcessor is not run through the harness, and this test never prepares it, so the text ends
// without the panning suffix that every prepared case carries. The default 12-channel bus gives
// "Auto (12 speakers)".
TEST(ProcessorOutputShapeSpeakers, WithoutAGraphTheDescriptionHasNoPanningSuffix)
{
    auto processor = orv::test::makeProcessor(juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ(processor->describeOutput().toStdString(), "12 ch" + dot + "Speakers" + dot + "Auto (12 speakers)");
}

TEST(ProcessorOutputShapeSpeakers, DirectAndAtmosClampTheChannelRequest)
{
    auto processor = orv::test::makeProcessor();
    // Modes 2 and 3 are the Direct and Dolby Atmos rows of the table; in both, the channels
    // parameter is the request as it stands. 37 checks that an in-between value passes unchanged.
    for (const int mode : { 2, 3 })
    {
        setParameter(*processor, "mode", static_cast<float>(mode));
        for (const auto& [channels, expected] : { std::pair { 2, 2 }, std::pair { 64, 64 }, std::pair { 37, 37 } })
        {
            setParameter(*processor, "channels", static_cast<float>(channels));
            EXPECT_EQ(processor->getRequestedOutputs(), expected) << "mode " << mode;
        }
        // The parameter itself cannot go below 2 or above 64: the raw value tells the same story.
        processor->rawParameters[OrvAudioProcessor::rawChannels]->store(100.0f);
        EXPECT_EQ(processor->getRequestedOutputs(), 64);
        processor->rawParameters[OrvAudioProcessor::rawChannels]->store(0.0f);
        EXPECT_EQ(processor->getRequestedOutputs(), 2);
    }
}

// A single-bus layout to offer isBusesLayoutSupported; supported is the answer expected.
struct LayoutCase
{
    const char* name;
    int inputs; // -1: no input bus at all
    int outputs;
    bool supported;
};

class ProcessorBusLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

// Only discrete channel sets are built here, so this checks channel counts alone; the named-set
// test covers channel types.
TEST_P(ProcessorBusLayouts, OneToSixtyFourOutputsAndAtMostSixtyFourInputs)
{
    const auto& param = GetParam();
    auto processor = orv::test::makeProcessor();
    juce::AudioProcessor::BusesLayout layout;
    if (param.inputs >= 0)
        layout.inputBuses.add(juce::AudioChannelSet::discreteChannels(param.inputs));
    layout.outputBuses.add(juce::AudioChannelSet::discreteChannels(param.outputs));
    EXPECT_EQ(processor->isBusesLayoutSupported(layout), param.supported);
}

// The rows bracket each limit. Outputs of 0 and 65 are refused, and 64 inputs are accepted while
// 65 are not. A zero-channel input bus and no input bus are both accepted with 64 outputs.
INSTANTIATE_TEST_SUITE_P(ProcessorOutputShape, ProcessorBusLayouts,
                         ::testing::Values(LayoutCase { "NoOutput", 2, 0, false },
                                           LayoutCase { "SixtyFiveOutputs", 2, 65, false },
                                           LayoutCase { "SixtyFourOutputsNoInput", 0, 64, true },
                                           LayoutCase { "SixtyFourOutputsNoInputBus", -1, 64, true },
                                           LayoutCase { "OneOutputSixtyFourInputs", 64, 1, true },
                                           LayoutCase { "OneOutputSixtyFiveInputs", 65, 1, false },
                                           LayoutCase { "SevenDiscreteOutputs", 2, 7, true }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessorOutputShapeSpeakers, AnyChannelTypesOfAnAllowedSizeAreAccepted)
{
    auto processor = orv::test::makeProcessor();
    // Third-order ambisonics has 16 channels, 7.1.2 has 10, mono has 1 and 9.1.6 has 16. All fall
    // within the allowed output range, so each must pass whatever its channel types.
    for (const auto& set : { juce::AudioChannelSet::ambisonic(3), juce::AudioChannelSet::create7point1point2(),
                             juce::AudioChannelSet::mono(), juce::AudioChannelSet::create9point1point6() })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::stereo());
        layout.outputBuses.add(set);
        EXPECT_TRUE(processor->isBusesLayoutSupported(layout)) << set.getDescription();
    }
}
