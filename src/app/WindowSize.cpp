/*
 * Keeps the main window's width and height in the settings and puts them back at start. On
 * restore, the saved size is cut to the usable area of the display the window now overlaps, and
 * the window is shifted just enough to stay wholly on that area. restore reads the window's
 * current bounds to pick that display, so it runs once the window exists.
 */
#include "app/WindowSize.h"

namespace orv::app
{

void WindowSize::save(const juce::Component& window, juce::PropertySet& settings)
{
    settings.setValue(widthKey, window.getWidth());
    settings.setValue(heightKey, window.getHeight());
}

juce::Rectangle<int> WindowSize::placeOnScreen(juce::Rectangle<int> current, int savedWidth, int savedHeight,
                                               juce::Rectangle<int> screen)
{
    const int width = juce::jmin(savedWidth, screen.getWidth());
    const int height = juce::jmin(savedHeight, screen.getHeight());
    // The upper bound is where the right edge meets the screen's. The jmax keeps it from falling
    // below the left edge when the width fills the screen. Example: screen x 0, width 1920, window
    // width 800, current x 1500: the range is 0..1120, so x becomes 1120.
    const int x = juce::jlimit(screen.getX(), juce::jmax(screen.getX(), screen.getRight() - width), current.getX());
    const int y = juce::jlimit(screen.getY(), juce::jmax(screen.getY(), screen.getBottom() - height), current.getY());
    return { x, y, width, height };
}

void WindowSize::restore(juce::ResizableWindow& window, const juce::PropertySet& settings)
{
    const int width = settings.getIntValue(widthKey, 0);
    const int height = settings.getIntValue(heightKey, 0);
    // Nothing saved yet, or nothing a window could have: the window keeps the editor's size.
    if (width <= 0 || height <= 0)
        return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window.getBounds());
    if (display == nullptr)
        return;
    // The window's constrainer may still change the placed bounds.
    window.setBoundsConstrained(placeOnScreen(window.getBounds(), width, height, display->userArea));
}

} // namespace orv::app
