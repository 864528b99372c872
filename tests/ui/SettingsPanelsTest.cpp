/*
 * Checks the settings panels against a fresh processor: how the seed text is parsed, where the
 * manifold panel's rows sit and what they show, how the OSC panel turns typed fields into stored
 * settings, and how the meters colour their bars. The OSC tests type into fields first and then
 * call apply or change the format. The stored settings are checked only after that, since apply
 * and a format change are what store the typed fields. Snapshots are saved while the look-and-feel
 * is set, and it is cleared again before the panel goes away.
 */
#include "app_support/JuceTestEnvironment.h"
#include "app_support/Snapshot.h"
#include "ui/ManifoldPanel.h"
#include "ui/OrvLookAndFeel.h"
#include "ui/OscSettingsPanel.h"
#include "ui/OutputPanel.h"

#include <gtest/gtest.h>

namespace
{

using orv::app::ManifoldPanel;
using orv::app::OscSettingsPanel;
namespace theme = orv::app::theme;

TEST(ManifoldPanelSeed, ReadsLeadingDigitsAndRefusesWhatDoesNotFit)
{
    struct Case
    {
        const char* text;
        std::optional<uint32_t> seed;
    };
    // Leading digits are read after spaces and a plus sign. No digits, zero or a negative give 1.
    // Anything above 4294967295, the largest 32-bit unsigned value, gives no seed, so "4294967296"
    // fails where "4294967295" passes.
    const Case cases[] = {
        { "42", 42u }, { "   42", 42u }, { "+7", 7u }, { "12abc", 12u }, { "abc", 1u }, { "", 1u }, { "0", 1u },
        { "-5", 1u }, { "-99999999999999", 1u }, { "2147483648", 2147483648u }, { "4294967295", 4294967295u },
        { "4294967296", std::nullopt }, { "99999999999", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ManifoldPanel::parseSeed(c.text), c.seed) << '"' << c.text << '"';
}

// Each test gets its own processor from SetUp, so settings one test stores never reach the next;
// panels are locals of the test body and so are gone before TearDown resets it.
class PanelFixture : public ::testing::Test
{
protected:
    void SetUp() override { processor = std::make_unique<OrvAudioProcessor>(); }
    void TearDown() override { processor.reset(); }

    std::unique_ptr<OrvAudioProcessor> processor;
    orv::app::OrvLookAndFeel lookAndFeel;
};

TEST_F(PanelFixture, ManifoldPanelLaysOutItsRowsAndShowsTheStoredConfiguration)
{
    ManifoldPanel panel(*processor);
    panel.setSize(310, 268);
    using B = juce::Rectangle<int>;
    EXPECT_EQ(panel.shapeBox.getBounds(), B(98, 32, 200, 26));
    EXPECT_EQ(panel.hubsSlider.getBounds(), B(98, 64, 200, 24));
    EXPECT_EQ(panel.pointsSlider.getBounds(), B(98, 92, 200, 24));
    EXPECT_EQ(panel.spreadLabel.getBounds(), B(12, 120, 86, 24));
    EXPECT_EQ(panel.seedEditor.getBounds(), B(98, 150, 64, 26));
    EXPECT_EQ(panel.randomiseButton.getBounds(), B(168, 150, 84, 26));
    EXPECT_EQ(panel.paperButton.getBounds(), B(12, 184, 286, 26));

    EXPECT_EQ(panel.shapeBox.getSelectedId(), 1);
    EXPECT_EQ(panel.hubsSlider.getValue(), 64.0);
    EXPECT_EQ(panel.pointsSlider.getValue(), 1.0);
    EXPECT_EQ(panel.seedEditor.getText(), "1");
    EXPECT_FALSE(panel.spreadSlider.isEnabled());
    // 64 hubs with 1 point each give the 64 splats the footer counts.
    EXPECT_EQ(panel.footerText(), std::make_pair(juce::String("64 splats, each running the full effect chain"), false));
    // The hubs slider's middle shows 48.
    EXPECT_NEAR(panel.hubsSlider.proportionOfLengthToValue(0.5), 48.0, 1e-9);

    // A seed of 2^31 or more is shown as it is stored, never negative.
    {
        // The seed is written under chainLock, as the processor's config is shared;
        // refreshFromProcessor then copies it into the editor. 3000000000 is above 2^31 - 1, so a
        // signed conversion would show it as negative.
        const juce::ScopedLock lock(processor->chainLock);
        processor->manifoldConfig.seed = 3000000000u;
    }
    panel.refreshFromProcessor();
    EXPECT_EQ(panel.seedEditor.getText(), "3000000000");
    panel.setLookAndFeel(&lookAndFeel);
    orv::test::saveSnapshot(panel, "manifold-panel");
    panel.setLookAndFeel(nullptr);
}

TEST_F(PanelFixture, OscPanelAppliesWhatIsTypedWithItsReplacements)
{
    OscSettingsPanel panel(*processor);
    EXPECT_EQ(panel.getWidth(), 400);
    EXPECT_EQ(panel.hostEditor.getBounds(), juce::Rectangle<int>(110, 78, 206, 26));
    EXPECT_EQ(panel.zEditor.getBounds(), juce::Rectangle<int>(272, 142, 48, 26));
    EXPECT_EQ(panel.descriptionLabel.getBounds(), juce::Rectangle<int>(14, 178, 372, 108));
    EXPECT_FALSE(panel.fxEditor.isEnabled());

    struct Case
    {
        const char* host;
        const char* port;
        const char* expectedHost;
        int expectedPort;
    };
    // Hosts are trimmed and a blank one becomes 127.0.0.1. Ports take their leading digits and are
    // held to 1..65535, so "0", "-5" and "" give 1 and "70000" gives 65535.
    for (const auto& c : { Case { "  studio.local  ", "9000abc", "studio.local", 9000 }, Case { "   ", "0", "127.0.0.1", 1 },
             Case { "", "-5", "127.0.0.1", 1 }, Case { "10.0.0.2", "70000", "10.0.0.2", 65535 },
             Case { "h", "", "h", 1 } })
    {
        panel.hostEditor.setText(c.host, false);
        panel.portEditor.setText(c.port, false);
        panel.apply();
        EXPECT_EQ(processor->oscSender.settings.host, c.expectedHost) << c.host;
        EXPECT_EQ(processor->oscSender.settings.port, c.expectedPort) << c.port;
    }

    // The REAPER format stores the first field as the first track and enables the indices.
    panel.firstEditor.setText("5", false);
    panel.fxEditor.setText("0", false);
    panel.xEditor.setText("abc", false);
    panel.yEditor.setText("123456", false);
    // Format 1 stores the first field as a track, so the object number must stay as it was.
    const int objectBefore = processor->oscSender.settings.firstObject;
    panel.formatBox.setSelectedItemIndex(1, juce::sendNotificationSync);
    const auto s = processor->oscSender.settings;
    EXPECT_EQ(s.format, 1);
    EXPECT_EQ(s.firstTrack, 5);
    EXPECT_EQ(s.firstObject, objectBefore);
    EXPECT_EQ(s.fxIndex, 1);
    EXPECT_EQ(s.xParam, 1);
    EXPECT_EQ(s.yParam, 123456);
    EXPECT_EQ(panel.firstLabel.getText(), "First track");
    EXPECT_TRUE(panel.fxEditor.isEnabled());
    EXPECT_TRUE(panel.descriptionLabel.getText().startsWith("The paper's set-up"));

    // Format 2 stores the same typed "5" as the first object instead, and turns the z field off.
    panel.formatBox.setSelectedItemIndex(2, juce::sendNotificationSync);
    EXPECT_EQ(processor->oscSender.settings.firstObject, 5);
    EXPECT_EQ(panel.firstLabel.getText(), "First object");
    EXPECT_FALSE(panel.zEditor.isEnabled());
    orv::test::saveSnapshot(panel, "osc-settings-panel");
}

TEST_F(PanelFixture, OscPanelOpenedOnABadStoredFormatStoresTheFirstFormat)
{
    // Format 7 matches no item, so the box shows no selection (id 0) and the panel writes format 0
    // back, while the stored first object of 9 is still shown.
    auto settings = processor->oscSender.settings;
    settings.format = 7;
    settings.firstObject = 9;
    processor->oscSender.setSettings(settings);
    OscSettingsPanel panel(*processor);
    EXPECT_EQ(panel.formatBox.getSelectedId(), 0);
    EXPECT_EQ(panel.firstEditor.getText(), "9");
    EXPECT_EQ(processor->oscSender.settings.format, 0);
    EXPECT_TRUE(panel.descriptionLabel.getText().startsWith("ADM-OSC"));
}

TEST_F(PanelFixture, MetersColourTheirBarsByLevel)
{
    orv::app::ChannelMeters meters(*processor);
    meters.setSize(240, 114);
    // The same bar count the meters use: outputs limited by those requested, held to 1..64; four
    // levels need four bars.
    const int bars = juce::jlimit(1, 64, juce::jmin(processor->getTotalNumOutputChannels(), processor->getRequestedOutputs()));
    ASSERT_GE(bars, 4);
    const float levels[] = { 1.0f, 1.01f, 0.25f, 0.0f };
    for (size_t i = 0; i < 64; ++i)
        processor->outputMeters[i].store(i < 4 ? levels[i] : 0.0f);
    const auto image = orv::test::saveSnapshot(meters, "channel-meters");

    const float barHeight = 100.0f; // 114 less the 14-px label strip
    // Bars share the width less a 3-px gap between neighbours; with 12 bars, (240 - 33) / 12 =
    // 17.25 px each.
    const float barWidth = (240.0f - 3.0f * (float) (bars - 1)) / (float) bars;
    auto pixelInBar = [&](int bar, float fromBottom)
    {
        // Samples the bar's horizontal centre, with y counted up from the bottom of the 100-px bar
        // area.
        return image.getPixelAt(juce::roundToInt((barWidth + 3.0f) * (float) bar + barWidth / 2.0f),
                                juce::roundToInt(barHeight - fromBottom));
    };
    EXPECT_EQ(pixelInBar(0, 20.0f), theme::accent);  // exactly 0 dBFS
    EXPECT_EQ(pixelInBar(1, 20.0f), theme::danger);  // just above
    EXPECT_EQ(pixelInBar(2, 20.0f), theme::binding); // about -12 dBFS
    EXPECT_EQ(pixelInBar(3, 20.0f), theme::panelRaised);
    // 0 dBFS fills 60/66 of the bar; nothing above it for a level of exactly 1.
    EXPECT_EQ(pixelInBar(0, 100.0f * 60.0f / 66.0f - 3.0f), theme::accent);
    // 60/66 of 100 px is about 90.9 px, so 3 px below that line is still lit and 3 px above it is
    // background.
    EXPECT_EQ(pixelInBar(0, 100.0f * 60.0f / 66.0f + 3.0f), theme::panelRaised);
}

} // namespace
