// The views that poll the processor on a timer repaint only what changed, and what they ask to
// repaint is enough: painting just those areas over the previous picture, as a window does with
// its dirty regions, gives the picture a whole paint gives.

#include "app_support/JuceTestEnvironment.h"
#include "app_support/ManualClock.h"
#include "app_support/MouseEvents.h"
#include "app_support/ProcessorHarness.h"
#include "app_support/Snapshot.h"
#include "manifold/SplatAttributes.h"
#include "ui/EffectEditor.h"
#include "ui/ManifoldView.h"
#include "ui/MotionPanel.h"
#include "ui/OrvLookAndFeel.h"
#include "ui/OutputPanel.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

using orv::params::SplatAttribute;

// Stands where a window would: records the areas a component asks to repaint. The component
// owns it once installed.
class RepaintRequests : public juce::CachedComponentImage
{
public:
    static RepaintRequests& watch(juce::Component& component)
    {
        auto* requests = new RepaintRequests(component);
        component.setVisible(true);
        component.setCachedComponentImage(requests);
        return *requests;
    }

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add(component.getLocalBounds());
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.add(area);
        return false;
    }
    void releaseResources() override {}

    juce::RectangleList<int> areas;

private:
    explicit RepaintRequests(juce::Component& componentToWatch) : component(componentToWatch) {}
    juce::Component& component;
};

juce::Image paintWhole(juce::Component& component)
{
    juce::Image picture(juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g(picture);
    component.paintEntireComponent(g, true);
    return picture;
}

// Paints the component over `picture` only inside `areas`, as a window repaints its dirty regions.
void repaintInto(juce::Component& component, juce::Image& picture, const juce::RectangleList<int>& areas)
{
    for (const auto& area : areas)
        picture.clear(area);
    juce::LowLevelGraphicsSoftwareRenderer context(picture, {}, areas);
    juce::Graphics g(context);
    component.paintEntireComponent(g, true);
}

using orv::test::differingPixels;

TEST(RepaintScheduling, MetersRepaintOnlyTheBarsWhoseLevelMoved)
{
    orv::test::ProcessorHarness harness; // 12 outputs: labelled bars
    auto& processor = harness.processor();
    for (size_t i = 0; i < 12; ++i)
        processor.outputMeters[i].store(0.05f * static_cast<float>(i + 1));
    orv::app::ChannelMeters meters(processor);
    meters.setSize(293, 220);
    meters.stopTimer(); // ticked by hand
    auto& requests = RepaintRequests::watch(meters);

    auto picture = paintWhole(meters);
    requests.areas.clear();
    meters.timerCallback();
    EXPECT_TRUE(requests.areas.isEmpty()) << "nothing moved, yet it asked for " << requests.areas.getBounds().toString();

    processor.outputMeters[3].store(0.9f);
    meters.timerCallback();
    const auto asked = requests.areas.getBounds();
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_LT(asked.getWidth(), meters.getWidth() / 6) << asked.toString();
    EXPECT_LE(asked.getBottom(), meters.getHeight() - 14) << "the labels did not change";
    repaintInto(meters, picture, requests.areas);
    EXPECT_EQ(differingPixels(picture, paintWhole(meters)), 0);

    // A new channel count moves every bar and label: the whole component.
    requests.areas.clear();
    orv::test::setParameter(processor, "channels", 8.0f);
    harness.prepare(2, 8, 48000.0, 512);
    meters.timerCallback();
    EXPECT_EQ(requests.areas.getBounds(), meters.getLocalBounds());
}

TEST(RepaintScheduling, BoundRowsRepaintTheirMarksOnlyWhenTheMarksMove)
{
    OrvAudioProcessor processor; // no audio: the shown rotation is the parameters'
    orv::app::OrvLookAndFeel lookAndFeel;
    orv::engine::EffectChainModel chain;
    const auto slot = chain.addEffect("gain");
    struct Case
    {
        SplatAttribute attribute;
        bool followsRotation;
    };
    for (const auto& c : { Case { SplatAttribute::density, false }, Case { SplatAttribute::frontBack, true } })
    {
        orv::test::setParameter(processor, "yaw", 0.0f);
        orv::app::ParameterRow row(processor, slot, 0);
        row.setLookAndFeel(&lookAndFeel);
        row.setBounds(0, 0, 402, 44);
        row.stopTimer();
        row.bindingBox.setSelectedId(static_cast<int>(c.attribute) + 1, juce::sendNotificationSync);
        auto& requests = RepaintRequests::watch(row);

        auto picture = paintWhole(row);
        requests.areas.clear();
        row.timerCallback();
        EXPECT_TRUE(requests.areas.isEmpty()) << orv::params::attributeName(c.attribute);

        orv::test::setParameter(processor, "yaw", 90.0f);
        row.timerCallback();
        EXPECT_EQ(! requests.areas.isEmpty(), c.followsRotation) << orv::params::attributeName(c.attribute);
        if (c.followsRotation)
        {
            EXPECT_LE(requests.areas.getBounds().getHeight(), 5) << "only the marks' strip";
            repaintInto(row, picture, requests.areas);
            EXPECT_EQ(differingPixels(picture, paintWhole(row)), 0);
        }
        row.setLookAndFeel(nullptr);
    }
}

// After the spin stops, or after a drag, the ring still shows where the audio thread last put
// the manifold until the audio has caught up, or until the published rotation is too old to be
// shown (audio stopped); the pad repaints until then, and not after. The processor reads a clock
// the test moves, so a stalled machine cannot age the published rotation between the steps.
TEST(RepaintScheduling, RotationPadRepaintsUntilTheShownRotationSettles)
{
    constexpr juce::uint32 blockMs = 11; // 512 samples at 48 kHz, rounded up
    struct Case
    {
        const char* name;
        bool stopSpin; // otherwise a drag to yaw 90, pitch 0
        bool audioStops; // otherwise the audio catches up at its next block
    };
    for (const auto& c : { Case { "stop spin", true, false }, Case { "drag", false, false },
             Case { "stop spin, then audio stops", true, true }, Case { "drag, then audio stops", false, true } })
    {
        orv::test::ProcessorHarness harness;
        auto& processor = harness.processor();
        orv::test::ManualClock::drive(processor);
        const auto processBlock = [&]
        {
            orv::test::ManualClock::advance(blockMs);
            harness.processSilence(512);
        };
        if (c.stopSpin)
            orv::test::setParameter(processor, "yawRate", 90.0f);

        orv::app::MotionPanel panel(processor);
        panel.setSize(532, 261);
        auto& pad = panel.pad;
        pad.stopTimer();
        auto& requests = RepaintRequests::watch(pad);
        for (int i = 0; i < 20; ++i)
            processBlock();
        const auto published = [&]
        {
            const auto shown = processor.getShownRotation();
            return pad.pointFor(shown.yaw, shown.pitch);
        };
        const auto puck = [&] { return pad.pointFor(pad.yawDeg, pad.pitchDeg); };
        const auto ringBox = [&](juce::Point<float> centre)
        { return juce::Rectangle<float>(centre.x - 9.0f, centre.y - 9.0f, 18.0f, 18.0f).getSmallestIntegerContainer(); };

        if (c.stopSpin)
            panel.stopSpin();
        else
            orv::test::click(pad, pad.pointFor(90.0f, 0.0f));
        orv::test::runMessageLoopFor(10);
        // A frame painted before the audio has seen the change shows the ring apart from the puck.
        const auto lagging = published();
        ASSERT_GT(lagging.getDistanceFrom(puck()), 2.0f) << c.name;
        auto picture = paintWhole(pad);

        if (c.audioStops)
        {
            // As late as a block may be, the last published rotation is still the one shown:
            // nothing to repaint.
            orv::test::ManualClock::advance(orv::test::oldestRunningBlockAgeMs(48000.0, 512, 512));
            requests.areas.clear();
            pad.timerCallback();
            EXPECT_EQ(published(), lagging) << c.name;
            EXPECT_TRUE(requests.areas.isEmpty()) << c.name;
            orv::test::ManualClock::advance(1);
        }
        else
        {
            processBlock();
        }
        ASSERT_LE(published().getDistanceFrom(puck()), 2.0f) << c.name;
        requests.areas.clear();
        pad.timerCallback();
        EXPECT_FALSE(requests.areas.isEmpty()) << c.name << ": the ring stays where the audio lagged";
        repaintInto(pad, picture, requests.areas);
        const auto settled = paintWhole(pad);
        EXPECT_EQ(differingPixels(picture, settled, ringBox(lagging).getIntersection(pad.getLocalBounds())), 0) << c.name;

        // Settled: the audio keeps publishing the same rotation, or stays stopped, and nothing
        // more is repainted.
        requests.areas.clear();
        for (int i = 0; i < 3; ++i)
        {
            if (c.audioStops)
                orv::test::ManualClock::advance(1000);
            else
                processBlock();
            pad.timerCallback();
        }
        EXPECT_TRUE(requests.areas.isEmpty()) << c.name;
    }
}

// Between camera moves the view repaints the scene's area, the status line when its text
// changes and the hover card, never the heading with its colour box or the legend; and
// nothing while nothing it shows moves.
TEST(RepaintScheduling, ManifoldViewRepaintsWhatCanChange)
{
    OrvAudioProcessor processor; // no audio: the shown rotation is the parameters'
    orv::app::OrvLookAndFeel lookAndFeel;
    orv::app::ManifoldView view(processor);
    view.setLookAndFeel(&lookAndFeel);
    view.setSize(532, 495);
    view.stopTimer();
    auto& requests = RepaintRequests::watch(view);
    auto picture = paintWhole(view);
    const juce::Rectangle<int> heading(0, 0, view.getWidth(), 34);
    requests.areas.clear();
    view.timerCallback();
    EXPECT_TRUE(requests.areas.isEmpty()) << "a still picture, yet it asked for " << requests.areas.getBounds().toString();

    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        { "turn", [&] { orv::test::setParameter(processor, "yaw", 40.0f); } },
        { "tilt", [&] { orv::test::setParameter(processor, "pitch", -25.0f); } },
        { "hover", [&]
          {
              // The splat nearest the middle, so that the card stays clear of the heading.
              const juce::Point<float> middle(266.0f, 250.0f);
              auto p = view.projections.front();
              for (const auto& q : view.projections)
                  if (middle.getDistanceFrom({ q.x, q.y }) < middle.getDistanceFrom({ p.x, p.y }))
                      p = q;
              view.mouseMove(orv::test::mouseEventAt(view, { p.x, p.y }, { p.x, p.y }, false, {}));
          } },
        { "leave", [&] { view.mouseExit(orv::test::mouseEventAt(view, { 5.0f, 5.0f }, { 5.0f, 5.0f }, false, {})); } },
    };
    for (const auto& step : steps)
    {
        step.change();
        requests.areas.clear();
        view.timerCallback();
        EXPECT_FALSE(requests.areas.intersects(heading)) << step.name << ": " << requests.areas.getBounds().toString();
        repaintInto(view, picture, requests.areas);
        EXPECT_EQ(differingPixels(picture, paintWhole(view)), 0) << step.name;
    }
    view.setLookAndFeel(nullptr);
}

// The view keeps its background, rings and heading in an image: moving the camera or resizing
// must redraw it, so the view always looks as a new view with the same camera does.
TEST(RepaintScheduling, ManifoldViewLooksTheSameAfterCameraAndSizeChanges)
{
    OrvAudioProcessor processor;
    orv::app::OrvLookAndFeel lookAndFeel;
    orv::app::ManifoldView view(processor);
    view.setLookAndFeel(&lookAndFeel);
    view.setSize(532, 495);
    paintWhole(view);

    orv::test::drag(view, { 200.0f, 200.0f }, { 260.0f, 170.0f });
    view.setSize(500, 470);
    const auto moved = paintWhole(view);

    orv::app::ManifoldView fresh(processor);
    fresh.setLookAndFeel(&lookAndFeel);
    fresh.setSize(500, 470);
    fresh.orbitYaw = view.orbitYaw;
    fresh.orbitPitch = view.orbitPitch;
    EXPECT_EQ(differingPixels(moved, paintWhole(fresh)), 0);
    fresh.setLookAndFeel(nullptr);
    view.setLookAndFeel(nullptr);
}

} // namespace
