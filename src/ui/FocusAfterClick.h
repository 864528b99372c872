#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::app
{

// Where a click leaves the keyboard focus inside a watched component, the holder of the focus.
//
// A click on a component that does not take the focus itself (a panel's background, a caption, a
// slider, a meter) makes JUCE hand the focus to the first control nearby that does, most often a
// combo box, whose choice the arrow keys would then change by surprise. So after a click only the
// clicked component, or one that contains it, keeps the focus; otherwise the holder takes it, and
// holds it without acting on any key. Such a click's place is kept: Tab goes on from there.
class FocusAfterClick
{
public:
    FocusAfterClick() = default;

    // For a press on `clicked`, once JUCE has moved the focus for it (it has when the mouse
    // listeners hear of the press). True when the holder has taken the focus from where JUCE put it.
    bool clicked(juce::Component& holder, juce::Component& clicked);

    // Where the last click landed that left no control with the focus, while it is there.
    juce::Component* place() const { return lastPlace.getComponent(); }

private:
    juce::Component::SafePointer<juce::Component> lastPlace;

    JUCE_DECLARE_NON_COPYABLE(FocusAfterClick)
};

} // namespace orv::app
