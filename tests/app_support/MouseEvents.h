#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::test
{

// Synthesised mouse events for driving components headless, positions in the component's
// own coordinates. A drag carries where its button went down.
juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position,
                              juce::Point<float> downPosition, bool dragged = false,
                              juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);

// Press, optional drag steps and release through the component's own handlers.
void click(juce::Component& component, juce::Point<float> position);
void drag(juce::Component& component, juce::Point<float> from, juce::Point<float> to, int steps = 4);

} // namespace orv::test
