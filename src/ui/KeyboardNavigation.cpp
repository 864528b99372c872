#include "ui/KeyboardNavigation.h"

#include <algorithm>

namespace orv::app
{

namespace
{
// Combo boxes and text fields draw their own focus outline; any control inside one (the text
// field of a box that is being edited) is marked by it.
bool marksItsOwnFocus(const juce::Component& control)
{
    for (auto* c = &control; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const juce::ComboBox*>(c) != nullptr || dynamic_cast<const juce::TextEditor*>(c) != nullptr)
            return true;
    return false;
}

// Where JUCE moves the focus on Tab (Shift+Tab) from `from`: the next (previous) component in
// its focus container's order, round the end to the other end.
juce::Component* tabStepFrom(juce::Component& from, bool forwards)
{
    auto traverser = from.createKeyboardFocusTraverser();
    if (traverser == nullptr)
        return nullptr;
    if (auto* step = forwards ? traverser->getNextComponent(&from) : traverser->getPreviousComponent(&from))
        return step;
    auto* container = from.findKeyboardFocusContainer();
    if (container == nullptr)
        return nullptr;
    const auto all = traverser->getAllComponents(container);
    if (all.empty())
        return nullptr;
    return forwards ? all.front() : all.back();
}
} // namespace

KeyboardNavigation::~KeyboardNavigation()
{
    if (watched != nullptr)
        stopWatching(*watched);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
}

void KeyboardNavigation::watch(juce::Component& root)
{
    jassert(watched == nullptr);
    watched = &root;
    root.setWantsKeyboardFocus(true);
    // Tab from a control steps among the root's controls; what lies inside them is theirs.
    root.setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    root.addMouseListener(this, true);
    root.addComponentListener(this);
    listenToTheWindow();
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

void KeyboardNavigation::stopWatching(juce::Component& root)
{
    root.removeMouseListener(this);
    root.removeComponentListener(this);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    if (watched == &root)
        watched = nullptr;
    if (window != nullptr)
        window->removeKeyListener(this);
    window = nullptr;
}

void KeyboardNavigation::componentParentHierarchyChanged(juce::Component&)
{
    listenToTheWindow();
}

void KeyboardNavigation::listenToTheWindow()
{
    auto* top = watched != nullptr ? watched->getTopLevelComponent() : nullptr;
    if (top == window)
        return;
    if (window != nullptr)
        window->removeKeyListener(this);
    window = top;
    if (window != nullptr)
        window->addKeyListener(this);
}

std::vector<juce::Component*> KeyboardNavigation::stops() const
{
    return juce::KeyboardFocusTraverser().getAllComponents(watched);
}

juce::Component* KeyboardNavigation::stopOf(juce::Component* focused) const
{
    const auto all = stops();
    for (auto* c = focused; c != nullptr && c != watched; c = c->getParentComponent())
        if (std::find(all.begin(), all.end(), c) != all.end())
            return c;
    return nullptr;
}

juce::Component* KeyboardNavigation::decide(Cause cause, juce::Component* focused, juce::Component* clicked) const
{
    auto* holder = watched.getComponent();
    switch (cause)
    {
        case Cause::click:
            // Only the clicked control, or one that contains it, keeps what JUCE gave it.
            if (focused != nullptr && focused != holder && (focused == clicked || focused->isParentOf(clicked)))
                return nullptr;
            return holder;

        case Cause::nothingFocused:
            // A number box whose field closed (Return, Escape) is still there and keeps the focus.
            if (lastStop != nullptr && lastStop->isShowing() && lastStop->getWantsKeyboardFocus())
                return lastStop;
            return holder;

        case Cause::tab:
        case Cause::shiftTab:
            break;
    }

    const bool forwards = cause == Cause::tab;
    const auto all = stops();
    if (all.empty())
        return nullptr;
    auto* firstStop = forwards ? all.front() : all.back();

    // From the holder, or from the window around it: on from the place clicked, or from the start.
    if (focused == nullptr || focused == holder || focused->isParentOf(holder))
        return place != nullptr && holder->isParentOf(place) ? tabStepFrom(*place, forwards) : firstStop;

    // From the last control (the first), out to the window's next (previous) control, if any.
    if (holder->isParentOf(focused))
    {
        if (stopOf(focused) != (forwards ? all.back() : all.front()))
            return nullptr;
        auto* outside = tabStepFrom(*holder, forwards);
        return outside != nullptr && outside != holder ? outside : firstStop;
    }

    // From the window's own control JUCE would go to the holder, which shows nothing.
    return tabStepFrom(*focused, forwards) == holder ? firstStop : nullptr;
}

void KeyboardNavigation::moveFocus(juce::Component& target, Cause cause)
{
    if (cause == Cause::tab || cause == Cause::shiftTab)
    {
        // JUCE tells a component how it got the focus, and a number box opens its field only
        // when Tab brought it; nothing but JUCE's own step to a sibling says so. So the step is
        // taken from the component before the target (after it, for Shift+Tab).
        const bool forwards = cause == Cause::tab;
        auto* before = tabStepFrom(target, ! forwards);
        (before != nullptr ? before : &target)->moveKeyboardFocusToSibling(forwards);
        return;
    }
    target.grabKeyboardFocus();
    if (cause == Cause::click && &target == watched)
        makeTheWindowRememberTheHolder();
}

void KeyboardNavigation::makeTheWindowRememberTheHolder()
{
    // The window gives the focus back, each time it is told it is in front again (also when it
    // already was), to the component that had it when it last went to the back: a control whose
    // focus a click has just taken must not be that one. JUCE's window learns that component
    // only as it goes to the back and offers no other way to set it, so it is told it went to
    // the back with the holder focused, and the holder takes the focus again.
    auto* peer = watched->getPeer();
    if (peer == nullptr || ! watched->hasKeyboardFocus(false))
        return;
    auto* remembered = peer->getLastFocusedSubcomponent();
    if (remembered == nullptr || remembered == watched)
        return;
    peer->handleFocusLoss();
    watched->grabKeyboardFocus();
}

void KeyboardNavigation::mouseDown(const juce::MouseEvent& event)
{
    if (watched == nullptr || event.originalComponent == nullptr)
        return;
    // JUCE has already moved the focus when the listeners hear of the press.
    auto* target = decide(Cause::click, juce::Component::getCurrentlyFocusedComponent(), event.originalComponent);
    if (target == nullptr)
        return;
    place = event.originalComponent;
    moveFocus(*target, Cause::click);
}

bool KeyboardNavigation::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    if (watched == nullptr)
        return false;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // JUCE's buttons take Return only; the desktop's convention is Space as well. A text field
    // has typed its space before the key comes up here.
    if (key == juce::KeyPress(juce::KeyPress::spaceKey))
    {
        auto* button = dynamic_cast<juce::Button*>(focused);
        if (button == nullptr)
            return false;
        button->triggerClick(); // as Return does: a click message, which a disabled button ignores
        return true;
    }

    if (! key.isKeyCode(juce::KeyPress::tabKey))
        return false;
    const auto cause = key.getModifiers().isShiftDown() ? Cause::shiftTab : Cause::tab;
    auto* target = decide(cause, focused, nullptr);
    if (target == nullptr)
        return false;
    moveFocus(*target, cause);
    return true;
}

void KeyboardNavigation::globalFocusChanged(juce::Component* focused)
{
    if (watched == nullptr || ! watched->isShowing())
        return;
    // While a menu, a dialog or the call-out is open, its own focus is none of this; a number box
    // is modal too while its field is open, but it is one of the watched component's own.
    if (watched->isCurrentlyBlockedByAnotherModalComponent()
        && ! watched->isParentOf(juce::Component::getCurrentlyModalComponent()))
        return;

    if (focused == watched)
    {
        lastStop = nullptr;
        return;
    }

    const bool nothingInside = focused == nullptr || focused->isParentOf(watched);
    if (! nothingInside)
    {
        if (window == nullptr || ! window->isParentOf(focused))
            return; // another window's
        lastStop = watched->isParentOf(focused) ? stopOf(focused) : nullptr;
        // Set before JUCE looks for the outline, which it does after telling the listeners.
        if (! marksItsOwnFocus(*focused))
            focused->setHasFocusOutline(true);
        return;
    }

    auto* peer = watched->getPeer();
    if (peer != nullptr && peer->isFocused())
        if (auto* target = decide(Cause::nothingFocused, focused, nullptr))
            moveFocus(*target, Cause::nothingFocused);
}

} // namespace orv::app
