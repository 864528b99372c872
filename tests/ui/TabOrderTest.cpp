// Where Tab and Shift+Tab take the keyboard focus on the real editor: from nothing, from the place
// last clicked, between controls, and out to a control of the window's own and back in.

#include "EditorFocusSupport.h"
#include "app_support/MouseEvents.h"
#include "app_support/Snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orv::test
{

TEST_F(EditorOnTheDesktop, TabStartsFromNothingAndFromThePlaceClicked)
{
    auto& e = *editor;
    auto focused = [] { return juce::Component::getCurrentlyFocusedComponent(); };
    auto tab = [&](bool forwards)
    {
        orv::test::pressKeyThroughPeer(e, juce::KeyPress(juce::KeyPress::tabKey, forwards ? juce::ModifierKeys() : juce::ModifierKeys::shiftModifier, 0));
        settleMessages();
    };
    // A slider's number box that Tab reaches opens its text field, which takes the focus.
    auto reached = [&](juce::Component* control) { return focused() == control || (control != nullptr && control->isParentOf(focused())); };
    settleMessages();

    // At start no control has the focus, and Tab reaches the first one, Shift+Tab the last one.
    ASSERT_EQ(e.getPeer(), peer);
    EXPECT_TRUE(focused() == nullptr || focused() == &e) << describe(focused());
    auto* first = controlBeside(e, nullptr, true);
    auto* last = controlBeside(e, nullptr, false);
    ASSERT_NE(first, nullptr);
    tab(true);
    EXPECT_TRUE(reached(first)) << "Tab at start reached " << describe(focused()) << ", not " << describe(first);
    e.outputPanel.modeBox.grabKeyboardFocus();
    clickAt(e.motionPanel, *orv::test::emptySpotOf(e.motionPanel));
    clickAt(e, { 4, e.getHeight() / 2 }); // the editor's own margin: the place is nowhere in particular
    tab(false);
    EXPECT_TRUE(reached(last)) << "Shift+Tab reached " << describe(focused()) << ", not " << describe(last);

    // After a click beside the controls, the next one after the place clicked, or the one before.
    struct Case
    {
        const char* what;
        juce::Component& place;
        bool middle;
        bool forwards;
        juce::Component* expected; // where the order is known to a person; else the walk's answer
    };
    const std::vector<Case> cases {
        { "the output panel's background, Tab", e.outputPanel, false, true, &e.outputPanel.modeBox },
        { "the caption \"Shape\", Tab", e.manifoldPanel.shapeLabel, true, true, &e.manifoldPanel.shapeBox },
        { "the caption \"Mode\", Tab", e.outputPanel.modeLabel, true, true, &e.outputPanel.modeBox },
        { "the output panel's background, Shift+Tab", e.outputPanel, false, false, nullptr },
        { "the motion panel's background, Tab", e.motionPanel, false, true, nullptr },
        { "the middle of the hubs slider, Tab", e.manifoldPanel.hubsSlider, true, true, nullptr },
        { "the header's background, Shift+Tab", e.header, false, false, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto spot = c.middle ? std::optional<juce::Point<int>>(c.place.getLocalBounds().getCentre()) : orv::test::emptySpotOf(c.place);
        ASSERT_TRUE(spot.has_value());
        clickAt(c.place, *spot);
        ASSERT_EQ(dynamic_cast<juce::ComboBox*>(focused()), nullptr);
        auto* expected = c.expected != nullptr ? c.expected : controlBeside(e, &c.place, c.forwards);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(controlBeside(e, &c.place, c.forwards), expected) << "the walk disagrees with the case";
        tab(c.forwards);
        EXPECT_TRUE(reached(expected)) << "reached " << describe(focused()) << ", not " << describe(expected);
        // And from there on as JUCE moves it between controls.
        auto* after = controlBeside(e, expected, c.forwards);
        tab(c.forwards);
        EXPECT_TRUE(reached(after)) << "then reached " << describe(focused()) << ", not " << describe(after);
    }
}

// The window takes the keyboard focus when it comes to the front, and Tab must still reach the
// editor's first control.
TEST_F(EditorInAWindow, TabReachesTheFirstControlOnceTheWindowIsInFront)
{
    ASSERT_NO_FATAL_FAILURE(showInFront());
    auto& window = *this->window;
    // However the window system's notice and the window's own grab of the focus fall, the
    // editor ends with it, and nothing inside it.
    window.grabKeyboardFocus();
    settleMessages();
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return juce::Component::getCurrentlyFocusedComponent() == editor; }, orv::test::hangGuardMs))
        << "the focus is on " << describe(juce::Component::getCurrentlyFocusedComponent());

    orv::test::pressKeyThroughPeer(window, juce::KeyPress::tabKey);
    settleMessages();
    auto* first = controlBeside(*editor, nullptr, true);
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), first)
        << "Tab reached " << describe(juce::Component::getCurrentlyFocusedComponent()) << ", not " << describe(first);
}

// In a window that has a control of its own beside the editor, as the application's window has
// the button in its title bar that opens the menu of settings: Tab goes out to it past the
// editor's last control and back in at the first, Shift+Tab the other way round, and never lands
// on the editor itself, which shows nothing for the focus.
TEST_F(EditorInAWindow, TabGoesOutToTheWindowsOwnButtonAndBackIn)
{
    juce::TextButton options("Options");
    window->juce::Component::addAndMakeVisible(options);
    options.setBounds(8, 6, 60, window->getTitleBarHeight() - 8);
    ASSERT_NO_FATAL_FAILURE(showInFront());
    auto& window = *this->window;
    settleMessages();

    auto focused = [] { return juce::Component::getCurrentlyFocusedComponent(); };
    auto tab = [&](bool forwards)
    {
        orv::test::pressKeyThroughPeer(window, juce::KeyPress(juce::KeyPress::tabKey, forwards ? juce::ModifierKeys() : juce::ModifierKeys::shiftModifier, 0));
        settleMessages();
    };
    // A slider's number box that Tab reaches opens its text field, which takes the focus.
    auto reached = [&](juce::Component* control) { return focused() == control || (control != nullptr && control->isParentOf(focused())); };
    auto* first = controlBeside(*editor, nullptr, true);
    auto* last = controlBeside(*editor, nullptr, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);

    struct Step
    {
        const char* what;
        bool forwards;
        juce::Component* expected;
    };
    const std::vector<Step> rounds[] = {
        { { "Tab from the last control", true, &options }, { "Tab from the window's button", true, first } },
        { { "Shift+Tab from the first control", false, &options }, { "Shift+Tab from the window's button", false, last } },
    };
    for (const auto& round : rounds)
    {
        (round.front().forwards ? last : first)->grabKeyboardFocus();
        settleMessages();
        for (const auto& step : round)
        {
            SCOPED_TRACE(step.what);
            tab(step.forwards);
            EXPECT_TRUE(reached(step.expected)) << "reached " << describe(focused()) << ", not " << describe(step.expected);
            EXPECT_NE(focused(), editor) << "the editor itself shows nothing for the focus";
        }
    }

    // The button shows the focus as every control inside does, and Space presses it as Return
    // does.
    int clicks = 0;
    options.onClick = [&] { ++clicks; };
    const auto area = options.getBounds().expanded(5);
    editor->grabKeyboardFocus();
    settleMessages();
    const auto without = window.createComponentSnapshot(area);
    last->grabKeyboardFocus();
    settleMessages();
    tab(true);
    ASSERT_EQ(focused(), &options);
    const auto with = window.createComponentSnapshot(area);
    orv::test::savePicture(with.rescaled(area.getWidth() * 4, area.getHeight() * 4, juce::Graphics::lowResamplingQuality),
                           "window-button-focused");
    const auto face = options.getLocalBounds().translated(5, 5);
    int ring = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            if (! face.contains(x, y) && nearAccent(with.getPixelAt(x, y)) && ! nearAccent(without.getPixelAt(x, y)))
                ++ring;
    EXPECT_GE(ring, 2 * options.getWidth()) << "no ring round the window's button";
    for (const int key : { juce::KeyPress::spaceKey, juce::KeyPress::returnKey })
    {
        const int before = clicks;
        orv::test::pressKeyThroughPeer(window, juce::KeyPress(key, {}, key == juce::KeyPress::spaceKey ? ' ' : 0));
        settleMessages();
        EXPECT_EQ(clicks, before + 1) << (key == juce::KeyPress::spaceKey ? "Space" : "Return") << ", with the focus on " << describe(focused());
    }

    // Without the button the editor is alone again, and Tab goes round within it.
    options.setVisible(false);
    last->grabKeyboardFocus();
    settleMessages();
    tab(true);
    EXPECT_TRUE(reached(first)) << "reached " << describe(focused()) << ", not " << describe(first);
}

} // namespace orv::test
