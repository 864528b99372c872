#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::app
{

// The main window's size is kept in the settings beside the position JUCE's window keeps there
// ("windowX", "windowY"), so that a window the user resized opens at that size again.
struct WindowSize
{
    static constexpr const char* widthKey = "windowWidth";
    static constexpr const char* heightKey = "windowHeight";

    // Stores the window's size.
    static void save(const juce::Component& window, juce::PropertySet& settings);

    // Gives the window the size the settings hold, if any: no larger than the usable area of the
    // display it opens on, and moved so that it lies within that area. The window's own limits
    // (its constrainer) have the last word.
    static void restore(juce::ResizableWindow& window, const juce::PropertySet& settings);

    // Where a window now at `current` goes with the saved size, on a display whose usable area
    // is `screen`: the size limited to the screen's, the position moved as little as it takes to
    // keep the whole window on it.
    static juce::Rectangle<int> placeOnScreen(juce::Rectangle<int> current, int savedWidth, int savedHeight,
                                              juce::Rectangle<int> screen);
};

} // namespace orv::app
