#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::app
{

// What the window gives the keyboard focus back to, around a watched component, the holder of the
// focus.
//
// The window gives the focus back, each time it is told it is in front again (also when it
// already was), to the component that had it when it last went to the back: a control whose focus
// a click has just taken must not be that one, or the arrow keys would change it by surprise after
// a visit to another program. When nothing inside has the focus (the window came to the front
// with nothing inside focused, at start too), the holder takes it; but a control that lets the
// focus go with nothing else taking it (a number box whose field closes on Return or Escape)
// keeps it, so the next Tab goes on from there.
class WindowFocusMemory
{
public:
    WindowFocusMemory() = default;

    // The focus came to `stop`, a Tab stop of the holder's (or to the holder, or to a control
    // of the window outside it: nothing).
    void focusCameTo(juce::Component* stop) { lastStop = stop; }

    // Nothing inside the holder has the focus: while the window is in front, the last stop takes
    // it if it is still there, else the holder does.
    void nothingFocused(juce::Component& holder);

    // After a click gave the holder the focus: the window remembers the holder, not the control
    // the click took the focus from.
    static void rememberTheHolder(juce::Component& holder);

private:
    // The stop inside that had the focus last, while the focus is inside.
    juce::Component::SafePointer<juce::Component> lastStop;

    JUCE_DECLARE_NON_COPYABLE(WindowFocusMemory)
};

} // namespace orv::app
