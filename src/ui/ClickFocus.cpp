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
    // Tab from a control stays among the root's controls, and never lands on the root itself,
    // which shows nothing for the focus.
    root.setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    root.addMouseListener(this, true);
    root.addKeyListener(this);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

void ClickFocusGuard::stopWatching(juce::Component& root)
{
    root.removeMouseListener(this);
    root.removeKeyListener(this);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    if (watched == &root)
        watched = nullptr;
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
    // A control with the focus moves it on Tab as JUCE does; only the holder needs a start.
    if (! key.isKeyCode(juce::KeyPress::tabKey) || watched == nullptr
        || juce::Component::getCurrentlyFocusedComponent() != watched)
        return false;
    const bool forwards = ! key.getModifiers().isShiftDown();
    if (place != nullptr && place != watched && watched->isParentOf(place))
    {
        // JUCE's own step from the place clicked, which need not take the focus itself; from
        // the last place it wraps round to the first control.
        place->moveKeyboardFocusToSibling(forwards);
        return true;
    }
    const auto controls = juce::KeyboardFocusTraverser().getAllComponents(watched);
    if (! controls.empty())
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
