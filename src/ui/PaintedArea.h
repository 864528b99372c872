#pragma once

// For views that repaint on a timer only what changed since their last paint: whether a paint
// reached the whole of an area, so that what it drew there may stand as what the screen shows.

#include <juce_graphics/juce_graphics.h>

namespace orv::app
{

// True when the clip of g spans the whole area (a repaint of other rectangles that only
// touches the area, or misses it, does not count: the screen there may still show older values).
inline bool paintReaches(juce::Graphics& g, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return true;
    const juce::Graphics::ScopedSaveState state(g);
    return g.reduceClipRegion(area) && g.getClipBounds() == area;
}

} // namespace orv::app
