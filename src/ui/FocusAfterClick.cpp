#include "ui/FocusAfterClick.h"

namespace orv::app
{

bool FocusAfterClick::clicked(juce::Component& holder, juce::Component& clicked)
{
    // Only the clicked control, or one that contains it, keeps what JUCE gave it.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && focused != &holder && (focused == &clicked || focused->isParentOf(&clicked)))
        return false;
    lastPlace = &clicked;
    holder.grabKeyboardFocus();
    return true;
}

} // namespace orv::app
