#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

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

// A click at a point of a component that is on the desktop, entered through its window's peer as
// the window system reports one (move, press, release), so that JUCE's own rules for the pointer
// and the keyboard focus run. Each click comes a second after the one before on the clock the
// events carry, so no two make a double click.
void clickThroughPeer(juce::Component& component, juce::Point<int> position);

// A key press entered through the window's peer of a component on the desktop; what the peer
// reports (whether some component used the key).
bool pressKeyThroughPeer(juce::Component& component, int keyCode);
bool pressKeyThroughPeer(juce::Component& component, const juce::KeyPress& key);

// A point of the component, at least `margin` from its edges, where a click reaches the component
// itself and none of its children: an empty part of a panel.
std::optional<juce::Point<int>> emptySpotOf(juce::Component& component, int margin = 8);

} // namespace orv::test
