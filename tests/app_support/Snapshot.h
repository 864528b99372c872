#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::test
{

// Renders the component (and its children) as a person would see it and writes it to
// <build directory>/snapshots/<name>.png, so every editor test leaves a picture behind.
// Returns the rendered image for pixel checks.
// scale: rendered at that many pixels per component pixel, as on a high-density display.
juce::Image saveSnapshot(juce::Component& component, const juce::String& name, float scale = 1.0f);

// Writes an image as it stands to <build directory>/snapshots/<name>.png (a screenshot of a real
// window, say); false when the file cannot be written.
bool savePicture(const juce::Image& image, const juce::String& name);

// Where the pictures go.
juce::File snapshotDirectory();

// The pixels of `area` (the whole of `a` when left out) whose colours differ between two pictures.
inline int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return count;
}

inline int differingPixels(const juce::Image& a, const juce::Image& b)
{
    return differingPixels(a, b, a.getBounds());
}

} // namespace orv::test
