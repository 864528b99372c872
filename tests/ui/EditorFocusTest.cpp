// The keyboard focus after clicks on the real editor in a window of its own: pointer and key
// events enter through the window's peer, as the window system delivers them, so JUCE's own
// focus rules run. A click on a panel's background, a caption, a meter or a slider must leave no
// control with the focus that the arrow keys would then change.

#include "PrivateXServer.h"
#include "app_support/JuceTestEnvironment.h"
#include "app_support/MouseEvents.h"
#include "app_support/Snapshot.h"
#include "ui/OrvAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Everything the arrow keys could change: the host parameters, every combo box's choice and
// every effect parameter's value and binding.
std::vector<std::string> editableState(OrvAudioProcessor& processor, juce::Component& root)
{
    std::vector<std::string> state;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            state.push_back(withId->paramID.toStdString() + "=" + std::to_string(parameter->getValue()));

    std::function<void(juce::Component&, const std::string&)> visit = [&](juce::Component& component, const std::string& path)
    {
        int index = 0;
        for (auto* child : component.getChildren())
        {
            const auto childPath = path + "/" + std::to_string(index++);
            if (auto* box = dynamic_cast<juce::ComboBox*>(child))
                state.push_back("combo" + childPath + "=" + std::to_string(box->getSelectedId()));
            visit(*child, childPath);
        }
    };
    visit(root, "");

    for (const auto& slot : processor.getSlots())
        for (size_t i = 0; i < slot->controls.size(); ++i)
        {
            const auto& control = *slot->controls[i];
            state.push_back("slot" + std::to_string(slot->slotId) + "." + std::to_string(i) + "="
                + std::to_string(control.value.load()) + " bound " + std::to_string(static_cast<int>(control.attribute.load()))
                + (control.invert.load() ? " inverted" : ""));
        }
    return state;
}

class EditorOnTheDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! orv::test::PrivateXServer::available())
            GTEST_SKIP() << "no X display for the editor's window";
        processor = std::make_unique<OrvAudioProcessor>();
        editor.reset(dynamic_cast<OrvAudioProcessorEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        editor->toFront(true);
        peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        peer->grabFocus();
        ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return peer->isFocused(); }, 5000))
            << "the window never got the keyboard focus";
        orv::test::runMessageLoopFor(100);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    void clickAt(juce::Component& component, juce::Point<int> local)
    {
        orv::test::clickThroughPeer(component, local);
        orv::test::runMessageLoopFor(60);
    }

    static void pressKeys(std::initializer_list<int> keyCodes, juce::Component& window)
    {
        for (const int code : keyCodes)
        {
            orv::test::pressKeyThroughPeer(window, code);
            orv::test::runMessageLoopFor(30);
        }
        orv::test::runMessageLoopFor(60);
    }

    static std::string describeFocus()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr)
            return "nothing";
        const auto* type = dynamic_cast<juce::ComboBox*>(focused) != nullptr ? "a combo box" : "a component";
        return std::string(type) + " \"" + focused->getName().toStdString() + "\" showing \""
            + (dynamic_cast<juce::ComboBox*>(focused) != nullptr ? static_cast<juce::ComboBox*>(focused)->getText().toStdString() : "")
            + "\"";
    }

    std::unique_ptr<OrvAudioProcessor> processor;
    std::unique_ptr<OrvAudioProcessorEditor> editor;
    juce::ComponentPeer* peer = nullptr;
};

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

} // namespace
