/*
 * Helpers and fixture bodies shared by the focus suites. tabWalk flattens the component tree into
 * the expected Tab order, and controlBeside searches that order. editableState records everything
 * the arrow keys could change as strings, so two records compare for equality. EditorOnTheDesktop
 * shows the editor alone and waits for its window's focus and for the pointer. EditorInAWindow
 * builds a DocumentWindow that owns the editor, and its tests must call showInFront before sending
 * input.
 */
#include "EditorFocusSupport.h"

#include "PrivateXServer.h"
#include "app_support/JuceTestEnvironment.h"
#include "app_support/MouseEvents.h"

#include <algorithm>
#include <functional>
#include <typeinfo>

namespace orv::test
{

namespace
{
// The Tab order written out plainly (see controlBeside): every component is listed, the places
// clicked as well as the controls.
void tabWalk(juce::Component& parent, std::vector<juce::Component*>& walk)
{
    // Hidden or disabled children are dropped, and the recursion never enters them, so their
    // descendants are dropped too.
    std::vector<juce::Component*> children;
    for (auto* child : parent.getChildren())
        if (child->isVisible() && child->isEnabled())
            children.push_back(child);
    // The stable sort keeps the child order for components at the same position.
    std::stable_sort(children.begin(), children.end(), [](auto* a, auto* b)
                     { return std::make_pair(a->getY(), a->getX()) < std::make_pair(b->getY(), b->getX()); });
    for (auto* child : children)
    {
        // Each parent is listed before its children: depth first.
        walk.push_back(child);
        tabWalk(*child, walk);
    }
}
} // namespace

void settleMessages()
{
    ASSERT_TRUE(runPostedMessages());
}

juce::Component* controlBeside(juce::Component& root, juce::Component* place, bool forwards)
{
    std::vector<juce::Component*> walk;
    tabWalk(root, walk);
    // Reversed, the walk puts children before their parent, as Shift+Tab meets them.
    if (! forwards)
        std::reverse(walk.begin(), walk.end());
    auto from = std::find(walk.begin(), walk.end(), place);
    // A place that is not in the walk (nullptr, or hidden) starts at the beginning. From nothing,
    // Tab gives the first focusable component and Shift+Tab the last.
    const auto start = from == walk.end() ? walk.begin() : std::next(from);
    for (auto it = start; it != walk.end(); ++it)
        if ((*it)->getWantsKeyboardFocus() && ! (place != nullptr && place->getWantsKeyboardFocus() && place->isParentOf(*it)))
            return *it;
    // Round the end: the first focusable component of the whole walk. The result is nullptr only
    // when nothing takes focus.
    for (auto* c : walk)
        if (c->getWantsKeyboardFocus())
            return c;
    return nullptr;
}

bool nearAccent(juce::Colour c)
{
    const auto a = orv::app::theme::accent;
    // Sum of per-channel differences. A colour off by 30 in every channel sums to 90 and is not
    // near.
    return std::abs(c.getRed() - a.getRed()) + std::abs(c.getGreen() - a.getGreen()) + std::abs(c.getBlue() - a.getBlue()) < 90;
}

std::string describe(const juce::Component* c)
{
    if (c == nullptr)
        return "nothing";
    // The form of this type name depends on the compiler.
    std::string type = typeid(*c).name();
    if (auto* button = dynamic_cast<const juce::Button*>(c))
        return type + " \"" + button->getButtonText().toStdString() + "\"";
    if (auto* box = dynamic_cast<const juce::ComboBox*>(c))
        return type + " showing \"" + box->getText().toStdString() + "\"";
    return type + " \"" + c->getName().toStdString() + "\"";
}

std::vector<std::string> editableState(OrvAudioProcessor& processor, juce::Component& root)
{
    std::vector<std::string> state;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            state.push_back(withId->paramID.toStdString() + "=" + std::to_string(parameter->getValue()));

    // A std::function so that the lambda can call itself for each child.
    std::function<void(juce::Component&, const std::string&)> visit = [&](juce::Component& component, const std::string& path)
    {
        int index = 0;
        for (auto* child : component.getChildren())
        {
            // Paths are child indices, such as "/2/0", so combo boxes are told apart by position,
            // not by name.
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

void EditorOnTheDesktop::SetUp()
{
    // GTEST_SKIP ends SetUp, and the test body does not run.
    if (! PrivateXServer::available())
        GTEST_SKIP() << "no X display for the editor's window";
    processor = std::make_unique<OrvAudioProcessor>();
    // A non-matching editor type casts to nullptr, which the next assertion catches.
    editor.reset(dynamic_cast<OrvAudioProcessorEditor*>(processor->createEditor()));
    ASSERT_NE(editor, nullptr);
    // Putting the editor on the desktop gives it the peer that clicks and keys enter through.
    editor->addToDesktop(0);
    editor->setVisible(true);
    editor->toFront(true);
    peer = editor->getPeer();
    ASSERT_NE(peer, nullptr);
    peer->grabFocus();
    ASSERT_TRUE(runMessageLoopUntil([&] { return peer->isFocused(); }, hangGuardMs)) << "the window never got the keyboard focus";
    // The editor's left margin shows no tip.
    ASSERT_TRUE(waitForTheWindowSystem(*editor, { 4, editor->getHeight() / 2 })) << "the pointer moved into the window never reached it";
    // A short run of the message loop lets the events left from start-up settle before the test
    // begins.
    runMessageLoopFor(100);
}

void EditorOnTheDesktop::TearDown()
{
    // The editor goes first, before the processor that created it.
    editor.reset();
    processor.reset();
}

void EditorOnTheDesktop::clickAt(juce::Component& component, juce::Point<int> local)
{
    clickThroughPeer(component, local);
    // The loop runs so that the click's focus changes are handled before the caller looks.
    runMessageLoopFor(60);
}

void EditorOnTheDesktop::pressKeys(std::initializer_list<int> keyCodes, juce::Component& window)
{
    for (const int code : keyCodes)
    {
        pressKeyThroughPeer(window, code);
        // Each key is handled before the next is sent, and the final pause settles the last one.
        runMessageLoopFor(30);
    }
    runMessageLoopFor(60);
}

std::string EditorOnTheDesktop::describeFocus()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr)
        return "nothing";
    // Only a combo box shows its text; other components show empty quotes.
    const auto* type = dynamic_cast<juce::ComboBox*>(focused) != nullptr ? "a combo box" : "a component";
    return std::string(type) + " \"" + focused->getName().toStdString() + "\" showing \""
        + (dynamic_cast<juce::ComboBox*>(focused) != nullptr ? static_cast<juce::ComboBox*>(focused)->getText().toStdString() : "")
        + "\"";
}

void EditorInAWindow::SetUp()
{
    if (! PrivateXServer::available())
        GTEST_SKIP() << "no X display for the editor's window";
    // After setContentOwned the window owns and deletes the editor, so only a raw pointer is kept.
    editor = dynamic_cast<OrvAudioProcessorEditor*>(processor.createEditor());
    ASSERT_NE(editor, nullptr);
    window = std::make_unique<juce::DocumentWindow>("Orvanel", orv::app::theme::background, juce::DocumentWindow::allButtons);
    // The application's look for its window's own parts.
    window->setLookAndFeel(&windowLook);
    window->setUsingNativeTitleBar(false);
    window->setContentOwned(editor, true);
}

void EditorInAWindow::showInFront()
{
    window->setVisible(true);
    window->toFront(true);
    // The peer exists once the window is visible on the desktop.
    auto* windowPeer = window->getPeer();
    ASSERT_NE(windowPeer, nullptr);
    windowPeer->grabFocus();
    ASSERT_TRUE(runMessageLoopUntil([&] { return windowPeer->isFocused(); }, hangGuardMs));
    // The title bar's middle shows no tip.
    ASSERT_TRUE(waitForTheWindowSystem(*window, { window->getWidth() / 2, window->getTitleBarHeight() / 2 }))
        << "the pointer moved into the window never reached it";
}

} // namespace orv::test
