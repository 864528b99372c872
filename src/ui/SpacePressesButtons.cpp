/*
 * Turns a Space key press into a click on the button holding the keyboard focus, reporting whether
 * it did so.
 */
#include "ui/SpacePressesButtons.h"

namespace orv::app
{

bool spacePressesTheFocusedButton(const juce::KeyPress& key)
{
    if (key != juce::KeyPress(juce::KeyPress::spaceKey))
        return false;
    auto* button = dynamic_cast<juce::Button*>(juce::Component::getCurrentlyFocusedComponent());
    // With no focus, or a focused component that is not a button, the key is left unhandled here.
    if (button == nullptr)
        return false;
    button->triggerClick();
    return true;
}

} // namespace orv::app
