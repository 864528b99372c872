#include "ui/ClickFocus.h"

namespace orv::app
{

void ClickFocusGuard::watch(juce::Component& root)
{
    root.addMouseListener(this, true);
}

void ClickFocusGuard::stopWatching(juce::Component& root)
{
    root.removeMouseListener(this);
}

void ClickFocusGuard::mouseDown(const juce::MouseEvent& event)
{
    // JUCE has already moved the focus when the listeners hear of the press.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* clicked = event.originalComponent;
    if (focused == nullptr || clicked == nullptr || focused == clicked || focused->isParentOf(clicked))
        return;
    focused->giveAwayKeyboardFocus();
}

} // namespace orv::app
