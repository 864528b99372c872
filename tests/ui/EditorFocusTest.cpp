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

#include <algorithm>
#include <iostream>
#include <typeinfo>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{

void settleMessages()
{
    ASSERT_TRUE(orv::test::runPostedMessages());
}

// The Tab order, written out plainly: depth first, the children of each component from top to
// bottom and, at one height, from left to right; hidden or disabled ones and all inside them are
// passed over. Every component is listed, the places clicked as well as the controls.
void tabWalk(juce::Component& parent, std::vector<juce::Component*>& walk)
{
    std::vector<juce::Component*> children;
    for (auto* child : parent.getChildren())
        if (child->isVisible() && child->isEnabled())
            children.push_back(child);
    std::stable_sort(children.begin(), children.end(), [](auto* a, auto* b)
                     { return std::make_pair(a->getY(), a->getX()) < std::make_pair(b->getY(), b->getX()); });
    for (auto* child : children)
    {
        walk.push_back(child);
        tabWalk(*child, walk);
    }
}

// The control Tab (or Shift+Tab) should reach from a place: the next (previous) component in the
// walk that takes the focus, round the end to the other end. From a control, what lies inside it
// is passed over: a number box that has the focus holds a text field of its own, which the next
// Tab deletes.
juce::Component* controlBeside(juce::Component& root, juce::Component* place, bool forwards)
{
    std::vector<juce::Component*> walk;
    tabWalk(root, walk);
    if (! forwards)
        std::reverse(walk.begin(), walk.end());
    auto from = std::find(walk.begin(), walk.end(), place);
    const auto start = from == walk.end() ? walk.begin() : std::next(from);
    for (auto it = start; it != walk.end(); ++it)
        if ((*it)->getWantsKeyboardFocus() && ! (place != nullptr && place->getWantsKeyboardFocus() && place->isParentOf(*it)))
            return *it;
    for (auto* c : walk)
        if (c->getWantsKeyboardFocus())
            return c;
    return nullptr;
}

bool nearAccent(juce::Colour c)
{
    const auto a = orv::app::theme::accent;
    return std::abs(c.getRed() - a.getRed()) + std::abs(c.getGreen() - a.getGreen()) + std::abs(c.getBlue() - a.getBlue()) < 90;
}

std::string describe(const juce::Component* c)
{
    if (c == nullptr)
        return "nothing";
    std::string type = typeid(*c).name();
    if (auto* button = dynamic_cast<const juce::Button*>(c))
        return type + " \"" + button->getButtonText().toStdString() + "\"";
    if (auto* box = dynamic_cast<const juce::ComboBox*>(c))
        return type + " showing \"" + box->getText().toStdString() + "\"";
    return type + " \"" + c->getName().toStdString() + "\"";
}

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
        ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return peer->isFocused(); }, orv::test::hangGuardMs))
            << "the window never got the keyboard focus";
        // The editor's left margin shows no tip.
        ASSERT_TRUE(orv::test::waitForTheWindowSystem(*editor, { 4, editor->getHeight() / 2 }))
            << "the pointer moved into the window never reached it";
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

// The editor's window marks the focus of its own controls only: a control of another window
// keeps the look its own window gives it.
TEST_F(EditorOnTheDesktop, AControlOfAnotherWindowIsNotMarked)
{
    juce::Component other;
    juce::TextButton elsewhere("Elsewhere");
    other.setSize(200, 60);
    other.addAndMakeVisible(elsewhere);
    elsewhere.setBounds(20, 15, 100, 30);
    other.addToDesktop(0);
    other.setVisible(true);
    auto* otherPeer = other.getPeer();
    ASSERT_NE(otherPeer, nullptr);
    otherPeer->grabFocus();
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return otherPeer->isFocused(); }, orv::test::hangGuardMs));
    ASSERT_TRUE(orv::test::waitForTheWindowSystem(other, { 5, 5 }));
    elsewhere.grabKeyboardFocus();
    settleMessages();
    ASSERT_TRUE(elsewhere.hasKeyboardFocus(false)) << describe(juce::Component::getCurrentlyFocusedComponent());
    EXPECT_FALSE(elsewhere.hasFocusOutline());
}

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

// Every control that Tab reaches shows that it has the focus: pictures of it with the focus and
// without differ in a frame round it, in the theme's accent. A slider's number box opens its
// text field when Tab reaches it; the stop is the box.
TEST_F(EditorOnTheDesktop, EveryControlTabReachesShowsTheFocus)
{
    auto& e = *editor;
    auto stopOf = [](juce::Component* focused) -> juce::Component*
    {
        if (focused != nullptr && dynamic_cast<juce::TextEditor*>(focused) != nullptr)
            if (auto* label = dynamic_cast<juce::Label*>(focused->getParentComponent()))
                return label;
        return focused;
    };
    // From the holder of the focus (where a click beside the controls leaves it), Tab after Tab.
    auto walk = [&](const std::function<void(int, juce::Component*)>& atStop)
    {
        e.grabKeyboardFocus();
        settleMessages();
        juce::Component* first = nullptr;
        for (int step = 0; step < 200; ++step)
        {
            orv::test::pressKeyThroughPeer(e, juce::KeyPress::tabKey);
            settleMessages();
            auto* now = stopOf(juce::Component::getCurrentlyFocusedComponent());
            ASSERT_NE(now, nullptr);
            ASSERT_TRUE(e.isParentOf(now)) << "Tab left the editor for " << describe(now);
            if (now == first)
                return;
            if (first == nullptr)
                first = now;
            atStop(step, now);
        }
        FAIL() << "Tab never came round to the first control";
    };

    std::vector<juce::Component*> stops;
    std::vector<juce::Rectangle<int>> areas;
    walk([&](int, juce::Component* stop)
    {
        stops.push_back(stop);
        areas.push_back(e.getLocalArea(stop->getParentComponent(), stop->getBounds()));
    });
    ASSERT_FALSE(stops.empty());

    e.grabKeyboardFocus();
    settleMessages();
    std::vector<juce::Image> without;
    for (const auto& bounds : areas)
        without.push_back(e.createComponentSnapshot(bounds.expanded(5).getIntersection(e.getLocalBounds())));

    std::set<std::string> typesSeen;
    walk([&](int index, juce::Component* stop)
    {
        SCOPED_TRACE(describe(stop) + " at stop " + std::to_string(index));
        ASSERT_LT(static_cast<size_t>(index), stops.size());
        ASSERT_EQ(stop, stops[static_cast<size_t>(index)]) << "the second round went another way";
        const auto bounds = areas[static_cast<size_t>(index)];
        const auto area = bounds.expanded(5).getIntersection(e.getLocalBounds());
        const auto with = e.createComponentSnapshot(area);
        const auto& before = without[static_cast<size_t>(index)];

        // The frame: from 4 px outside the control to 4 px inside its edge.
        const auto outer = bounds.expanded(4).translated(-area.getX(), -area.getY());
        const auto inner = bounds.reduced(4).translated(-area.getX(), -area.getY());
        int frame = 0, changed = 0, towardsAccent = 0;
        auto distance = [](juce::Colour a, juce::Colour b)
        {
            return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) + std::abs(a.getBlue() - b.getBlue());
        };
        for (int y = 0; y < with.getHeight(); ++y)
            for (int x = 0; x < with.getWidth(); ++x)
            {
                if (! outer.contains(x, y) || inner.contains(x, y))
                    continue;
                ++frame;
                const auto a = before.getPixelAt(x, y);
                const auto b = with.getPixelAt(x, y);
                if (distance(a, b) < 30)
                    continue;
                ++changed;
                if (distance(b, orv::app::theme::accent) < distance(a, orv::app::theme::accent))
                    ++towardsAccent;
            }
        EXPECT_GE(changed, frame / 12) << "no mark of the focus round it (" << changed << " of " << frame << " pixels changed)";
        EXPECT_GE(towardsAccent * 10, changed * 8) << towardsAccent << " of " << changed << " changed pixels turned towards the accent";

        typesSeen.insert(typeid(*stop).name());
        orv::test::savePicture(with.rescaled(with.getWidth() * 2, with.getHeight() * 2, juce::Graphics::lowResamplingQuality),
                               "editor-focus-stop-" + juce::String(index).paddedLeft('0', 2));
    });

    std::string types;
    for (const auto& t : typesSeen)
        types += t + " ";
    std::cout << "Tab stops: " << stops.size() << ", of the types " << types << "\n";
    for (size_t i = 0; i < stops.size(); ++i)
        std::cout << "  " << i << ": " << describe(stops[i]) << " at " << areas[i].toString() << "\n";
}


// The editor in a window of its own as the application shows it, not yet on the screen.
class EditorInAWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! orv::test::PrivateXServer::available())
            GTEST_SKIP() << "no X display for the editor's window";
        editor = dynamic_cast<OrvAudioProcessorEditor*>(processor.createEditor());
        ASSERT_NE(editor, nullptr);
        window = std::make_unique<juce::DocumentWindow>("Orvanel", orv::app::theme::background, juce::DocumentWindow::allButtons);
        // The application's look for its window's own parts.
        window->setLookAndFeel(&windowLook);
        window->setUsingNativeTitleBar(false);
        window->setContentOwned(editor, true);
    }

    // Shows the window in front with the keyboard focus.
    void showInFront()
    {
        window->setVisible(true);
        window->toFront(true);
        auto* peer = window->getPeer();
        ASSERT_NE(peer, nullptr);
        peer->grabFocus();
        ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return peer->isFocused(); }, orv::test::hangGuardMs));
        // The title bar's middle shows no tip.
        ASSERT_TRUE(orv::test::waitForTheWindowSystem(*window, { window->getWidth() / 2, window->getTitleBarHeight() / 2 }))
            << "the pointer moved into the window never reached it";
    }

    OrvAudioProcessor processor;
    OrvAudioProcessorEditor* editor = nullptr; // owned by the window
    orv::app::OrvWindowLookAndFeel windowLook; // goes after the window
    std::unique_ptr<juce::DocumentWindow> window;
};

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

// The window outlives its editor ("Reset to default state" puts a new one in): the keys of the
// window reach the new editor and what it lets pass goes on to the window, never to what the
// old editor left behind (a listener of a gone editor's is a use after free, which the
// AddressSanitizer build reports).
TEST_F(EditorInAWindow, KeysReachANewEditorAfterTheOldOneIsGone)
{
    ASSERT_NO_FATAL_FAILURE(showInFront());
    auto* fresh = dynamic_cast<OrvAudioProcessorEditor*>(processor.createEditor());
    ASSERT_NE(fresh, nullptr);
    window->setContentOwned(fresh, true); // deletes the old editor
    editor = fresh;
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return juce::Component::getCurrentlyFocusedComponent() == fresh; },
                                               orv::test::hangGuardMs))
        << "the focus is on " << describe(juce::Component::getCurrentlyFocusedComponent());
    const auto stateBefore = editableState(processor, *fresh);
    for (const int key : { juce::KeyPress::downKey, juce::KeyPress::upKey, juce::KeyPress::spaceKey })
    {
        orv::test::pressKeyThroughPeer(*window, juce::KeyPress(key, {}, key == juce::KeyPress::spaceKey ? ' ' : 0));
        settleMessages();
    }
    EXPECT_EQ(editableState(processor, *fresh), stateBefore);
    orv::test::pressKeyThroughPeer(*window, juce::KeyPress::tabKey);
    settleMessages();
    auto* first = controlBeside(*fresh, nullptr, true);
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

} // namespace
