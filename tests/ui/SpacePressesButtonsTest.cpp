// Space on the focused button of the real editor.

#include "EditorFocusSupport.h"
#include "app_support/MouseEvents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orv::test
{

// Space presses the focused button as Return does (the desktop's convention; JUCE's buttons take
// Return only): text buttons and toggles. In a text field it types a space, and where no button
// has the focus it changes nothing.
TEST_F(EditorOnTheDesktop, SpacePressesTheFocusedButtonAsReturnDoes)
{
    auto& e = *editor;
    ASSERT_NE(e.effectChain.editor, nullptr);
    juce::Button* invert = nullptr;
    for (auto* row : e.effectChain.editor->parameterRows)
        if (row->invertButton.isShowing())
            invert = &row->invertButton;
    ASSERT_NE(invert, nullptr) << "no bound effect parameter shows its INV button";
    auto press = [&](const juce::KeyPress& key)
    {
        const bool used = orv::test::pressKeyThroughPeer(e, key);
        settleMessages(); // a button's click comes as a message
        return used;
    };
    auto seed = [&] { return e.manifoldPanel.seedEditor.getText().toStdString(); };
    auto everything = [&]
    {
        auto state = editableState(*processor, e);
        state.push_back("seed=" + seed());
        return state;
    };

    struct Case
    {
        const char* what;
        juce::Button& button;
        std::function<std::string()> outcome;
    };
    const std::vector<Case> cases {
        { "A/B REF, a toggle", e.header.referenceButton,
          [&] { return std::to_string(processor->apvts.getRawParameterValue("reference")->load()); } },
        { "Randomise", e.manifoldPanel.randomiseButton, seed },
        { "INV of a bound effect parameter, a toggle", *invert, [&] { return std::to_string(invert->getToggleState()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const int key : { juce::KeyPress::returnKey, juce::KeyPress::spaceKey })
        {
            c.button.grabKeyboardFocus();
            settleMessages();
            const auto before = c.outcome();
            EXPECT_TRUE(press(juce::KeyPress(key, {}, key == juce::KeyPress::spaceKey ? ' ' : 0)));
            EXPECT_NE(c.outcome(), before) << (key == juce::KeyPress::spaceKey ? "Space" : "Return") << " did not press it";
        }
    }

    // In a text field Space is a character like any other.
    auto& seedBox = e.manifoldPanel.seedEditor;
    seedBox.showEditor();
    ASSERT_NE(seedBox.getCurrentTextEditor(), nullptr);
    auto before = everything();
    press(juce::KeyPress(juce::KeyPress::spaceKey, {}, ' '));
    ASSERT_NE(seedBox.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE(seedBox.getCurrentTextEditor()->getText().containsChar(' '));
    EXPECT_EQ(everything(), before);
    seedBox.hideEditor(true);

    // Nothing to press on the holder of the focus (after a click beside the controls) and on a
    // combo box.
    for (auto* notAButton : { static_cast<juce::Component*>(&e), static_cast<juce::Component*>(&e.outputPanel.modeBox) })
    {
        notAButton->grabKeyboardFocus();
        settleMessages();
        before = everything();
        EXPECT_FALSE(press(juce::KeyPress(juce::KeyPress::spaceKey, {}, ' '))) << describe(notAButton);
        EXPECT_EQ(everything(), before) << describe(notAButton);
    }
}

} // namespace orv::test
