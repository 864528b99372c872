// Where a click leaves the keyboard focus on the real editor: a click on a panel's background, a
// caption, a meter or a slider must leave no control with the focus that the arrow keys would
// then change; a click on the focused control, or a part of it, leaves it the focus.

#include "EditorFocusSupport.h"
#include "app_support/MouseEvents.h"
#include "app_support/Snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orv::test
{

TEST_F(EditorOnTheDesktop, ClicksBesideTheControlsLeaveTheArrowKeysWithoutEffect)
{
    auto& e = *editor;
    ASSERT_NE(e.effectChain.editor, nullptr) << "the default chain shows no effect editor";
    auto& effectEditor = *e.effectChain.editor;
    ASSERT_GT(effectEditor.parameterRows.size(), 0);
    auto& firstRow = *effectEditor.parameterRows[0];

    struct Case
    {
        const char* what;
        juce::Component& component;
        bool middle; // the middle of the component, else an empty spot of it
    };
    const std::vector<Case> cases {
        { "the header's background", e.header, false },
        { "the effect chain panel's background", e.effectChain, false },
        { "the effect editor's background", effectEditor, false },
        { "an effect parameter's name", firstRow.nameLabel, true },
        { "the middle of an effect parameter's slider", firstRow.slider, true },
        { "the manifold view", e.manifoldView, false },
        { "the motion panel's background", e.motionPanel, false },
        { "the middle of the roll knob", e.motionPanel.rollKnob.slider, true },
        { "the manifold panel's background", e.manifoldPanel, false },
        { "the caption \"Shape\"", e.manifoldPanel.shapeLabel, true },
        { "the middle of the hubs slider", e.manifoldPanel.hubsSlider, true },
        { "the output panel's background", e.outputPanel, false },
        { "the caption \"Mode\"", e.outputPanel.modeLabel, true },
        { "the middle of the channels slider", e.outputPanel.channelsSlider, true },
        { "the middle of the spread knob", e.outputPanel.spreadKnob.slider, true },
        { "the channel meters", e.outputPanel.meters, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.component.isShowing());
        const auto spot = c.middle ? std::optional<juce::Point<int>>(c.component.getLocalBounds().getCentre()) : orv::test::emptySpotOf(c.component);
        ASSERT_TRUE(spot.has_value()) << "no empty spot";
        clickAt(c.component, *spot);
        const auto afterClick = editableState(*processor, e);
        EXPECT_EQ(dynamic_cast<juce::ComboBox*>(juce::Component::getCurrentlyFocusedComponent()), nullptr)
            << "the focus is on " << describeFocus();
        pressKeys({ juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey }, e);
        const auto afterKeys = editableState(*processor, e);
        EXPECT_EQ(afterKeys, afterClick) << "the arrow keys changed something, with the focus on " << describeFocus();
    }
    orv::test::saveSnapshot(e, "editor-focus-after-clicks");

    // The keys do reach a control a person picks: the mode box, once it has the focus.
    e.outputPanel.modeBox.grabKeyboardFocus();
    ASSERT_TRUE(e.outputPanel.modeBox.hasKeyboardFocus(true));
    const int modeBefore = e.outputPanel.modeBox.getSelectedItemIndex();
    pressKeys({ juce::KeyPress::downKey }, e);
    EXPECT_EQ(e.outputPanel.modeBox.getSelectedItemIndex(), modeBefore + 1);

    // And a click on the panel's background takes it away again.
    clickAt(e.outputPanel, *orv::test::emptySpotOf(e.outputPanel));
    EXPECT_FALSE(e.outputPanel.modeBox.hasKeyboardFocus(true));
}

// A click on a part of the control that has the focus is a click on that control: the effect
// editor's scroll bar is part of its view, which keeps the focus, and the arrow keys scroll on.
TEST_F(EditorOnTheDesktop, AClickOnAPartOfTheFocusedControlKeepsItsFocus)
{
    auto& e = *editor;
    e.setSize(1120, 720);
    auto& view = e.effectChain.viewport;
    auto& bar = view.getVerticalScrollBar();
    // More effects in the chain leave the selected one's editor less room, until it scrolls.
    const int effects = static_cast<int>(orv::engine::EffectRegistry::all().size());
    for (int added = 0; added < 11 && ! bar.isShowing(); ++added)
    {
        e.effectChain.addFromMenu(1 + added % effects);
        settleMessages();
    }
    ASSERT_TRUE(bar.isShowing()) << "the effect editor fits its view at the smallest size; nothing to scroll";
    view.grabKeyboardFocus();
    // As after a visit to another window: whenever the window is told again that it is in
    // front, it gives the view the focus back.
    peer->handleFocusLoss();
    peer->handleFocusGain();
    ASSERT_TRUE(view.hasKeyboardFocus(false));
    const auto spot = juce::Point<int>(bar.getWidth() / 2, bar.getHeight() - 4);
    ASSERT_EQ(bar.getComponentAt(spot), &bar);
    clickAt(bar, spot);
    EXPECT_TRUE(view.hasKeyboardFocus(false)) << "the focus went to " << describe(juce::Component::getCurrentlyFocusedComponent());
    const int scrolled = view.getViewPositionY();
    pressKeys({ juce::KeyPress::upKey }, e);
    EXPECT_LT(view.getViewPositionY(), scrolled) << "the arrow key did not scroll the view";
}

} // namespace orv::test
