#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orv::app
{

// Shows `content` in a call-out box on the desktop, pointing at `screenArea`, drawn in a window
// look and feel of its own that lives exactly as long as the box (the editor that opened it may
// be gone first). The box stands beside the area, on the side with more room when one side has
// room for it, so that what lies above and below the area (the rest of the panel it belongs
// to, and the status that panel shows) stays in view while the box is open. It goes as JUCE's
// own call-out goes: on a click outside it, on Escape, or when the application stops being the
// active one; then the box and the content are deleted.
juce::CallOutBox& launchThemedCallOut(std::unique_ptr<juce::Component> content, juce::Rectangle<int> screenArea);

} // namespace orv::app
