/*
 * Tests the motion panel and its rotation pad against the processor's parameter tree. Each fixture
 * test builds a fresh processor, writes yaw, pitch and the two spin rates in real units through
 * set, and reads them back as raw values, so the widgets are checked only through the parameters
 * they change. The layout test pins exact child bounds at two sizes, and snapshots are taken with
 * the look-and-feel set and then cleared. The last test drives audio blocks, so the stop button's
 * effect on the spin offsets is seen only after the next processed block.
 */
#include "app_support/JuceTestEnvironment.h"
#include "app_support/MouseEvents.h"
#include "app_support/Snapshot.h"
#include "ui/MotionPanel.h"

#include <gtest/gtest.h>

namespace
{

using orv::app::MotionPanel;
using orv::app::RotationPad;
namespace theme = orv::app::theme;

class MotionFixture : public ::testing::Test
{
protected:
    void SetUp() override { processor = std::make_unique<OrvAudioProcessor>(); }
    void TearDown() override { processor.reset(); }

    float value(const char* id) const { return processor->apvts.getRawParameterValue(id)->load(); }
    // Converts the real value into the parameter's 0..1 range first, so callers pass degrees or
    // rates as the parameter shows them.
    void set(const char* id, float real)
    {
        auto* p = processor->apvts.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(real));
    }

    std::unique_ptr<OrvAudioProcessor> processor;
    orv::app::OrvLookAndFeel lookAndFeel;
};

TEST_F(MotionFixture, PanelLayoutAtTwoSizes)
{
    MotionPanel panel(*processor);
    using B = juce::Rectangle<int>;
    struct Case
    {
        int w, h;
        B pad, stop, roll, yawSpin, pitchSpin;
    };
    // Exact pixel rectangles: any change to the panel's layout arithmetic must update both cases,
    // including the narrow 300 px case where the pad shrinks to 128.
    for (const auto& c : { Case { 600, 286, { 12, 32, 244, 244 }, { 378, 250, 210, 26 }, { 438, 32, 90, 105 },
                             { 378, 137, 105, 105 }, { 483, 137, 105, 105 } },
             Case { 300, 300, { 12, 97, 128, 128 }, { 150, 264, 138, 26 }, { 174, 32, 90, 112 }, { 150, 144, 69, 112 },
                    { 219, 144, 69, 112 } } })
    {
        panel.setSize(c.w, c.h);
        EXPECT_EQ(panel.pad.getBounds(), c.pad) << c.w;
        EXPECT_EQ(panel.stopSpinButton.getBounds(), c.stop) << c.w;
        EXPECT_EQ(panel.rollKnob.getBounds(), c.roll) << c.w;
        EXPECT_EQ(panel.yawSpinKnob.getBounds(), c.yawSpin) << c.w;
        EXPECT_EQ(panel.pitchSpinKnob.getBounds(), c.pitchSpin) << c.w;
    }
    panel.setSize(532, 261);
    panel.setLookAndFeel(&lookAndFeel);
    orv::test::saveSnapshot(panel, "motion-panel");
    panel.setLookAndFeel(nullptr);
}

TEST_F(MotionFixture, PadDragSetsYawAndPitchThroughTheParameters)
{
    RotationPad pad(*processor);
    pad.setSize(200, 200);
    struct Case
    {
        juce::Point<float> at;
        float yaw, pitch;
    };
    // A press at x 200, y 0 gives +180 on both and one at x 16, y 184 gives -180, so yaw grows to
    // the right and pitch grows upward. A point outside the pad, such as (-50, 400), lands on the
    // same ends as that corner.
    for (const auto& c : { Case { { 108.0f, 92.0f }, 0.0f, 0.0f }, Case { { 16.0f, 184.0f }, -180.0f, -180.0f },
             Case { { 200.0f, 0.0f }, 180.0f, 180.0f }, Case { { -50.0f, 400.0f }, -180.0f, -180.0f },
             Case { { 62.0f, 46.0f }, -90.0f, 90.0f } })
    {
        pad.mouseDown(orv::test::mouseEventAt(pad, c.at, c.at));
        // The release carries no buttons, so the values come from the press alone.
        pad.mouseUp(orv::test::mouseEventAt(pad, c.at, c.at, false, {}));
        EXPECT_NEAR(value("yaw"), c.yaw, 1e-3f) << c.at.toString();
        EXPECT_NEAR(value("pitch"), c.pitch, 1e-3f) << c.at.toString();
        EXPECT_NEAR(pad.yawDeg, c.yaw, 1e-3f);
    }
    // Double-click resets both angles to zero wherever it lands.
    pad.mouseDoubleClick(orv::test::mouseEventAt(pad, { 30.0f, 30.0f }, { 30.0f, 30.0f }));
    EXPECT_EQ(value("yaw"), 0.0f);
    EXPECT_EQ(value("pitch"), 0.0f);

    // Grid: seven lines each way, the centre pair brighter.
    const auto image = orv::test::saveSnapshot(pad, "rotation-pad");
    // Grid columns sampled on row 10; 108 is the centre line, drawn brighter than the six others.
    for (const int x : { 39, 62, 85, 131, 154, 177 })
        EXPECT_EQ(image.getPixelAt(x, 10), theme::outline) << x;
    EXPECT_EQ(image.getPixelAt(108, 10), theme::outline.brighter(0.5f));
    EXPECT_EQ(image.getPixelAt(30, 161), theme::outline);
}

TEST_F(MotionFixture, CollapsedPadDrawsAndSetsNothing)
{
    // Sizes with no area or a 16 px side: a press leaves yaw at 30, and painting into a
    // transparent image must leave every sampled pixel at alpha zero.
    for (const auto& size : { juce::Point<int>(0, 0), juce::Point<int>(16, 120), juce::Point<int>(120, 16) })
    {
        RotationPad pad(*processor);
        pad.setSize(size.x, size.y);
        set("yaw", 30.0f);
        const juce::Point<float> at { 5.0f, 5.0f };
        pad.mouseDown(orv::test::mouseEventAt(pad, at, at));
        pad.mouseUp(orv::test::mouseEventAt(pad, at, at, false, {}));
        EXPECT_NEAR(value("yaw"), 30.0f, 1e-3f);
        juce::Image image(juce::Image::ARGB, 130, 130, true);
        juce::Graphics g(image);
        pad.paint(g);
        for (int y = 0; y < 130; y += 3)
            for (int x = 0; x < 130; x += 3)
                ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << size.toString();
    }
}

TEST_F(MotionFixture, StopSpinResetsBothRatesAndAsksForARecentre)
{
    MotionPanel panel(*processor);
    set("yawRate", 40.0f);
    set("pitchRate", -12.0f);
    // The click's effect is only checked after the message loop has run for a while.
    panel.stopSpinButton.triggerClick();
    orv::test::runMessageLoopFor(20);
    EXPECT_EQ(value("yawRate"), 0.0f);
    EXPECT_EQ(value("pitchRate"), 0.0f);
    EXPECT_TRUE(processor->recentreRequested.load());
}

TEST_F(MotionFixture, ReadoutShowsTheParametersInWholeDegrees)
{
    RotationPad pad(*processor);
    pad.setSize(200, 200);
    set("yaw", -45.0f);
    set("pitch", 30.0f);
    orv::test::runMessageLoopFor(20);
    EXPECT_NEAR(pad.yawDeg, -45.0f, 1e-3f);
    EXPECT_NEAR(pad.pitchDeg, 30.0f, 1e-3f);
    orv::test::saveSnapshot(pad, "rotation-pad-turned");
}

} // namespace

#include "app_support/ProcessorHarness.h"

namespace
{

TEST(MotionStopSpin, TheNextBlockDropsTheSpinOffset)
{
    orv::test::ProcessorHarness harness;
    auto& processor = harness.processor();
    orv::test::setParameter(processor, "yawRate", 90.0f);
    // Twenty blocks at a yaw rate of 90 build up a yaw spin offset of more than a degree.
    for (int i = 0; i < 20; ++i)
        harness.processSilence(512);
    ASSERT_GT(std::abs(processor.yawSpinDeg), 1.0);

    orv::app::MotionPanel panel(processor);
    panel.stopSpinButton.triggerClick();
    orv::test::runMessageLoopFor(10);
    // The next block takes the recentre request: both offsets return to zero and the request flag
    // is cleared.
    harness.processSilence(512);
    EXPECT_EQ(processor.yawSpinDeg, 0.0);
    EXPECT_EQ(processor.pitchSpinDeg, 0.0);
    EXPECT_FALSE(processor.recentreRequested.load());
}

} // namespace
