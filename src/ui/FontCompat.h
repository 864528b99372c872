#pragma once

// The editor's meeting point with JUCE's font API, which JUCE 8 changed: fonts are built and
// measured only through these functions, so a move to a newer JUCE changes this file only
// (engine/JuceCompat.h does the same for the engine's threads and workgroups).

#include <juce_graphics/juce_graphics.h>

namespace orv::app
{

// JUCE 8 builds fonts from juce::FontOptions (default typeface, height, style); JUCE 7 has no
// FontOptions, and its Font(height, style) constructor makes the same font.
inline juce::Font makeFont(float height, bool bold)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}

// A named typeface and style at this height (JUCE 8: FontOptions(name, style, height)).
inline juce::Font makeFont(const juce::String& typefaceName, const juce::String& style, float height)
{
    return juce::Font(typefaceName, style, height);
}

// JUCE 8's GlyphArrangement::getStringWidth; JUCE 7 measures through the font itself.
inline float stringWidth(const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat(text);
}

} // namespace orv::app
