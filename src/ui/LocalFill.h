#pragma once

// JUCE's software renderer builds the edge table of every filled shape over the whole height of
// the current clip. Under a large repaint a small shape then costs as much as the clip is tall
// (a table allocated, cleared, clipped and walked line by line). Held to the shape's own bounds
// first, it costs what its own pixels cost and draws the same pixels. For views that draw
// hundreds of small shapes a frame.

#include <juce_graphics/juce_graphics.h>

namespace orv::app
{

inline void fillPathLocally(juce::Graphics& g, const juce::Path& path)
{
    const juce::Graphics::ScopedSaveState state(g);
    if (g.reduceClipRegion(path.getBounds().getSmallestIntegerContainer().expanded(1)))
        g.fillPath(path);
}

// What Graphics::strokePath draws.
inline void strokePathLocally(juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& stroke)
{
    juce::Path outline;
    stroke.createStrokedPath(outline, path, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    fillPathLocally(g, outline);
}

// What Graphics::drawLine draws.
inline void drawLineLocally(juce::Graphics& g, juce::Line<float> line, float thickness)
{
    juce::Path segment;
    segment.addLineSegment(line, thickness);
    fillPathLocally(g, segment);
}

} // namespace orv::app
