#include "ui/ClickFocus.h"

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

ClickFocusGuard::~ClickFocusGuard()
{
    if (watched != nullptr)
        stopWatching(*watched);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
}

void ClickFocusGuard::watch(juce::Component& root)
{
    jassert(watched == nullptr);
    watched = &root;
    root.setWantsKeyboardFocus(true);
    // Tab from a control steps among the root's controls, and never lands on the root itself,
    // which shows nothing for the focus.
    root.setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    root.addMouseListener(this, true);
    root.addKeyListener(this);
    root.addComponentListener(this);
    listenToTheWindow();
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

void ClickFocusGuard::componentParentHierarchyChanged(juce::Component&)
{
    listenToTheWindow();
}

void ClickFocusGuard::listenToTheWindow()
{
    auto* top = watched != nullptr ? watched->getTopLevelComponent() : nullptr;
    if (top == watched)
        top = nullptr;
    if (top == window)
        return;
    if (window != nullptr)
        window->removeKeyListener(this);
    window = top;
    if (window != nullptr)
        window->addKeyListener(this);
}

void ClickFocusGuard::stopWatching(juce::Component& root)
{
    root.removeMouseListener(this);
    root.removeKeyListener(this);
    root.removeComponentListener(this);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    if (watched == &root)
        watched = nullptr;
    if (window != nullptr)
        window->removeKeyListener(this);
    window = nullptr;
}

void ClickFocusGuard::mouseDown(const juce::MouseEvent& event)
{
    // JUCE has already moved the focus when the listeners hear of the press.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* clicked = event.originalComponent;
    if (watched == nullptr || clicked == nullptr)
        return;
    if (focused != nullptr && focused != watched && (focused == clicked || focused->isParentOf(clicked)))
        return;
    place = clicked;
    if (focused != watched)
        watched->grabKeyboardFocus();

    // The window gives the focus back, each time it is told it is in front again, to the
    // component that had it when it last went to the back: that must be the holder now, not a
    // control whose focus this click took away. The window learns it as it goes to the back.
    auto* peer = watched->getPeer();
    if (peer != nullptr && watched->hasKeyboardFocus(false))
    {
        auto* remembered = peer->getLastFocusedSubcomponent();
        if (remembered != watched && watched->isParentOf(remembered))
        {
            peer->handleFocusLoss();
            watched->grabKeyboardFocus();
        }
    }
}

bool ClickFocusGuard::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // A key that a control inside lets pass is heard here twice, from the watched component and
    // from its window: each step below moves the focus only where JUCE would not.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (! key.isKeyCode(juce::KeyPress::tabKey) || watched == nullptr || focused == nullptr)
        return false;
    const bool forwards = ! key.getModifiers().isShiftDown();
    const auto controls = juce::KeyboardFocusTraverser().getAllComponents(watched);

    if (focused == watched)
    {
        // Only the holder needs a start.
        if (place != nullptr && place != watched && watched->isParentOf(place))
        {
            // JUCE's own step from the place clicked, which need not take the focus itself;
            // from the last place it wraps round to the first control.
            place->moveKeyboardFocusToSibling(forwards);
            return true;
        }
        if (! controls.empty())
            (forwards ? controls.front() : controls.back())->grabKeyboardFocus();
        return true;
    }

    if (watched->isParentOf(focused))
    {
        // Past the last control (before the first) JUCE would wrap round within; the window's
        // next (previous) component outside comes first, if there is one.
        juce::KeyboardFocusTraverser within;
        if (focused->findKeyboardFocusContainer() != watched
            || (forwards ? within.getNextComponent(focused) : within.getPreviousComponent(focused)) != nullptr)
            return false;
        auto* outside = tabStepFrom(*watched, forwards);
        if (outside == nullptr || outside == watched || watched->isParentOf(outside))
            return false;
        watched->moveKeyboardFocusToSibling(forwards);
        return true;
    }

    // From outside, JUCE would give the focus to the holder: the first (last) control takes it.
    if (tabStepFrom(*focused, forwards) != watched || controls.empty())
        return false;
    (forwards ? controls.front() : controls.back())->grabKeyboardFocus();
    return true;
}

void ClickFocusGuard::globalFocusChanged(juce::Component* focused)
{
    if (watched == nullptr || ! watched->isShowing() || watched->isCurrentlyBlockedByAnotherModalComponent())
        return;

    if (focused != nullptr && focused != watched && watched->isParentOf(focused))
    {
        // Set before JUCE looks for the outline, which it does after telling the listeners.
        if (! marksItsOwnFocus(*focused))
            focused->setHasFocusOutline(true);
        return;
    }

    // The window came to the front, or the focus was given up, with no control inside focused:
    // the holder takes it, so that Tab has somewhere to start.
    auto* peer = watched->getPeer();
    if (peer != nullptr && peer->isFocused() && (focused == nullptr || focused->isParentOf(watched)))
        watched->grabKeyboardFocus();
}

} // namespace orv::app
