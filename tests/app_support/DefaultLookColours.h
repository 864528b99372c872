#pragma once

// JUCE's default look, as colours: what a window drawn without the program's look and feel
// shows. A screenshot of a themed window has none of them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orv::test
{

// The nine colours of JUCE's default colour scheme (the V4 look and feel's dark scheme), taken
// from JUCE itself, with the frame a call-out box draws from them (its widget background and
// outline at 80 % over its black shadow) and the glyphs of a window's close and minimise buttons.
std::vector<juce::Colour> defaultLookColours();

struct DefaultLookCount
{
    int pixels = 0; // pixels within the tolerance of one of the colours
    juce::Colour mostFound; // the colour most of them are near
    int mostFoundPixels = 0;
    juce::Rectangle<int> where; // the smallest rectangle round all of them

    juce::String describe() const;
};

// Counts the pixels of the area (the whole image when empty) within `tolerance` of a default
// colour in every channel; see-through pixels count as they show over black.
DefaultLookCount countDefaultLookPixels(const juce::Image& image, juce::Rectangle<int> area = {}, int tolerance = 3);

} // namespace orv::test
