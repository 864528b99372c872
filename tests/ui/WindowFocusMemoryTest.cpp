// What the editor's window gives the keyboard focus back to: after a visit to another program,
// after a click took the focus from a control, and when a number box's field closes.

#include "EditorFocusSupport.h"
#include "app_support/MouseEvents.h"
#include "app_support/Snapshot.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::test
{

// Going to another program and back: JUCE gives the control that had the focus when the window
// went to the back its focus again, also when a click took it away meanwhile.
TEST_F(EditorOnTheDesktop, AWindowComingBackDoesNotGiveBackTheFocusAClickTookAway)
{
    auto& e = *editor;
    auto& mode = e.outputPanel.modeBox;
    auto awayAndBack = [&]
    {
        peer->handleFocusLoss();
        settleMessages();
        peer->handleFocusGain();
        settleMessages();
    };

    mode.grabKeyboardFocus();
    ASSERT_TRUE(mode.hasKeyboardFocus(true));
    awayAndBack();
    EXPECT_TRUE(mode.hasKeyboardFocus(true)) << "a control a person picked keeps the focus over a visit elsewhere";

    clickAt(e.outputPanel, *orv::test::emptySpotOf(e.outputPanel));
    ASSERT_FALSE(mode.hasKeyboardFocus(true)) << describe(juce::Component::getCurrentlyFocusedComponent());
    awayAndBack();
    EXPECT_FALSE(mode.hasKeyboardFocus(true)) << "the focus is on " << describe(juce::Component::getCurrentlyFocusedComponent());
    const int modeBefore = mode.getSelectedItemIndex();
    const auto stateBefore = editableState(*processor, e);
    pressKeys({ juce::KeyPress::downKey, juce::KeyPress::upKey, juce::KeyPress::downKey }, e);
    EXPECT_EQ(mode.getSelectedItemIndex(), modeBefore);
    EXPECT_EQ(editableState(*processor, e), stateBefore);

    // Tab still goes on from the place clicked.
    orv::test::pressKeyThroughPeer(e, juce::KeyPress::tabKey);
    settleMessages();
    EXPECT_TRUE(mode.hasKeyboardFocus(true)) << describe(juce::Component::getCurrentlyFocusedComponent());
}

// The window gives the focus back to the component it remembers each time it is told it is in
// front, also when it already was (the window system may say so twice, and after a click). Once a
// click has taken the focus from a control, the window must remember the holder, not the control.
TEST_F(EditorOnTheDesktop, AfterAClickTookTheFocusTheWindowRemembersNoControl)
{
    auto& e = *editor;
    auto& mode = e.outputPanel.modeBox;
    mode.grabKeyboardFocus();
    // A visit elsewhere, so that the window remembers the mode box.
    peer->handleFocusLoss();
    peer->handleFocusGain();
    settleMessages();
    ASSERT_TRUE(mode.hasKeyboardFocus(true));

    clickAt(e.outputPanel, *orv::test::emptySpotOf(e.outputPanel));
    ASSERT_FALSE(mode.hasKeyboardFocus(true));
    // Told once more that it is in front, without having gone to the back.
    peer->handleFocusGain();
    settleMessages();
    EXPECT_FALSE(mode.hasKeyboardFocus(true)) << "the focus is on " << describe(juce::Component::getCurrentlyFocusedComponent());
    const auto stateBefore = editableState(*processor, e);
    pressKeys({ juce::KeyPress::downKey, juce::KeyPress::downKey }, e);
    EXPECT_EQ(editableState(*processor, e), stateBefore);
}

// A value typed into a number box: Return takes it, Escape drops it, and the box keeps the focus
// either way, marked by its ring, so that Tab and Shift+Tab go on from it as they do straight
// from its field. The place last clicked is the caption above it, from which Tab would reach the
// box itself again.
TEST_F(EditorOnTheDesktop, ANumberBoxKeepsTheFocusWhenItsFieldCloses)
{
    auto& e = *editor;
    auto& motion = e.motionPanel;
    auto focused = [] { return juce::Component::getCurrentlyFocusedComponent(); };
    auto numberBoxOf = [](juce::Slider& slider) -> juce::Label*
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
        return nullptr;
    };
    auto* roll = numberBoxOf(motion.rollKnob.slider);
    auto* yaw = numberBoxOf(motion.yawSpinKnob.slider);
    auto* pitch = numberBoxOf(motion.pitchSpinKnob.slider);
    ASSERT_TRUE(roll != nullptr && yaw != nullptr && pitch != nullptr);
    ASSERT_EQ(controlBeside(e, yaw, true), pitch);
    ASSERT_EQ(controlBeside(e, yaw, false), roll);
    auto& yawSlider = motion.yawSpinKnob.slider;
    auto press = [&](const juce::KeyPress& key)
    {
        orv::test::pressKeyThroughPeer(e, key);
        settleMessages();
    };
    // The box and a 5-pixel margin round it, in a picture of the editor.
    const auto area = e.getLocalArea(yaw->getParentComponent(), yaw->getBounds()).expanded(5);
    const auto shiftTab = juce::KeyPress(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);

    struct Case
    {
        const char* what;
        int closingKey; // 0: none, Tab leaves the field itself
        juce::KeyPress tab;
        juce::Label* expected;
        bool valueTaken;
    };
    const std::vector<Case> cases {
        { "Return, then Tab", juce::KeyPress::returnKey, juce::KeyPress(juce::KeyPress::tabKey), pitch, true },
        { "Return, then Shift+Tab", juce::KeyPress::returnKey, shiftTab, roll, true },
        { "Escape, then Tab", juce::KeyPress::escapeKey, juce::KeyPress(juce::KeyPress::tabKey), pitch, false },
        { "Escape, then Shift+Tab", juce::KeyPress::escapeKey, shiftTab, roll, false },
        { "Tab from the field", 0, juce::KeyPress(juce::KeyPress::tabKey), pitch, true },
        { "Shift+Tab from the field", 0, shiftTab, roll, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        yawSlider.setValue(0.0, juce::sendNotificationSync);
        clickAt(motion.yawSpinKnob.captionLabel, motion.yawSpinKnob.captionLabel.getLocalBounds().getCentre());
        press(juce::KeyPress(juce::KeyPress::tabKey));
        ASSERT_TRUE(yaw->isBeingEdited()) << "Tab from the caption reached " << describe(focused());
        press(juce::KeyPress('1', {}, '1'));
        press(juce::KeyPress('0', {}, '0'));
        if (c.closingKey != 0)
        {
            press(juce::KeyPress(c.closingKey));
            EXPECT_FALSE(yaw->isBeingEdited());
            EXPECT_EQ(focused(), yaw) << "the focus is on " << describe(focused());
        }
        const auto withFocus = e.createComponentSnapshot(area);
        press(c.tab);
        EXPECT_TRUE(focused() == c.expected || c.expected->isParentOf(focused()))
            << "reached " << describe(focused()) << ", not " << describe(c.expected);
        EXPECT_EQ(yawSlider.getValue(), c.valueTaken ? 10.0 : 0.0);
        if (c.closingKey == 0)
            continue;
        // The ring round the box, along its edge where the slider leaves no room outside it,
        // gone once the focus has moved on.
        const auto withoutFocus = e.createComponentSnapshot(area);
        orv::test::savePicture(withFocus.rescaled(area.getWidth() * 4, area.getHeight() * 4, juce::Graphics::lowResamplingQuality),
                               juce::String("number-box-focused-after-") + (c.closingKey == juce::KeyPress::returnKey ? "return" : "escape"));
        const auto inside = juce::Rectangle<int>(area.getWidth(), area.getHeight()).reduced(5 + 4);
        int accent = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                if (! inside.contains(x, y) && nearAccent(withFocus.getPixelAt(x, y)) && ! nearAccent(withoutFocus.getPixelAt(x, y)))
                    ++accent;
        EXPECT_GE(accent, area.getWidth()) << "no ring round the box that has the focus";
    }
}

} // namespace orv::test
