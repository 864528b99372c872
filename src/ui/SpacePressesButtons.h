#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::app
{

// JUCE's buttons take Return only; the desktop's convention is Space as well. So Space presses
// the focused button (text buttons and toggles) as Return does: a click message, which a disabled
// button ignores. True when the key was Space with a button focused. A text field has typed its
// space before the key comes up to the window, where this is asked.
bool spacePressesTheFocusedButton(const juce::KeyPress& key);

} // namespace orv::app
