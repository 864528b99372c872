#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orv::app
{

// Where Tab and Shift+Tab take the keyboard focus in a window around a watched component, the
// holder of the focus, which shows nothing for it.
//
// Tab from the holder goes to the first control after the place last clicked (the first of all
// before any click), Shift+Tab to the last one before it, in JUCE's Tab order; between controls
// Tab goes as JUCE moves it. Left with nothing, JUCE would move no focus on Tab: it moves it only
// from a focused component. Tab never lands on the holder: from the last control (Shift+Tab from
// the first) it goes on to the next (previous) control of the window outside the holder, such as
// the "Options" button of the window's title bar, and from there back in at the first (last)
// control; alone in its window, Tab goes round.
class TabOrder
{
public:
    explicit TabOrder(juce::Component& holderOfTheFocus) : holder(holderOfTheFocus) {}

    // Tab (Shift+Tab when not `forwards`) from the focused component, where JUCE's own step
    // would go elsewhere; false where JUCE's step stands. `place`: where the last click left no
    // control with the focus, if anywhere.
    bool step(bool forwards, juce::Component* place) const;

    // The holder's Tab stop that is or holds `focused`; nothing for a component outside them.
    juce::Component* stopOf(juce::Component* focused) const;

private:
    // The component that must have the focus instead of where JUCE would move it, or nothing.
    juce::Component* target(bool forwards, juce::Component* focused, juce::Component* place) const;
    // The holder's Tab stops, in JUCE's order.
    std::vector<juce::Component*> stops() const;

    juce::Component& holder;
};

} // namespace orv::app
