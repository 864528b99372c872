#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::app
{

// Every control of a watched window that takes the keyboard focus shows it: combo boxes and text
// fields draw it themselves, every other one is given the look and feel's focus outline. Called
// from a focus listener as the focus arrives: JUCE looks for the outline after telling them.
void showTheFocusOf(juce::Component& focused);

} // namespace orv::app
