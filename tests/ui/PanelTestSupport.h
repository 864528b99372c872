#pragma once

// Helpers of the settings-panel suites: counting the processor's change messages, typing into
// an editable label the way a person does, and the level-to-height rule of the meters written
// out once more, independently of the editor's own code.

#include "app_support/JuceTestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

namespace orv::test
{

// Counts the change messages a broadcaster delivers to its listeners.
class ChangeMessageCounter : private juce::ChangeListener
{
public:
    explicit ChangeMessageCounter(juce::ChangeBroadcaster& broadcasterToWatch) : broadcaster(broadcasterToWatch)
    {
        broadcaster.addChangeListener(this);
    }
    ~ChangeMessageCounter() override { broadcaster.removeChangeListener(this); }

    // The messages delivered so far, after letting pending ones arrive.
    int settle(int milliseconds = 60)
    {
        runMessageLoopFor(milliseconds);
        return count;
    }
    int count = 0;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    juce::ChangeBroadcaster& broadcaster;
};

// Opens the label's text editor, types `text` over what it shows and commits it as a click
// elsewhere does (focus loss commits in the panels that use this).
inline void typeInto(juce::Label& label, const juce::String& text)
{
    label.showEditor();
    if (auto* editor = label.getCurrentTextEditor())
        editor->setText(text, false);
    label.hideEditor(false);
}

// The fraction of a meter's height that a linear peak level fills: -60 dBFS at the bottom,
// +6 dBFS at the top, 0 dBFS at 60/66.
inline double expectedMeterFraction(double level)
{
    if (level <= 0.0)
        return 0.0;
    const double db = 20.0 * std::log10(level);
    const double fraction = ((db < -60.0 ? -60.0 : db) + 60.0) / 66.0;
    return fraction < 0.0 ? 0.0 : (fraction > 1.0 ? 1.0 : fraction);
}

// Number of pixels, counted up from the bottom row `bottom - 1` at column x, that have exactly
// the colour `fill` (the level bar stops where the well's colour or an edge blend begins). The
// row `crossingRow`, where a line drawn across the bars tints them, counts as filled when the
// rows on both sides of it are.
inline int filledHeight(const juce::Image& image, int x, int bottom, juce::Colour fill, int crossingRow = -1)
{
    int rows = 0;
    for (int y = bottom - 1; y >= 0; --y)
    {
        const bool filled = image.getPixelAt(x, y) == fill
                         || (y == crossingRow && y > 0 && image.getPixelAt(x, y - 1) == fill);
        if (! filled)
            break;
        ++rows;
    }
    return rows;
}

// Whether some pixel of the area has the colour (text is anti-aliased, so only its fully
// covered pixels carry the exact colour; a nearly equal one is accepted).
inline bool areaShows(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            if (std::abs(p.getRed() - colour.getRed()) + std::abs(p.getGreen() - colour.getGreen())
                    + std::abs(p.getBlue() - colour.getBlue())
                <= 12)
                return true;
        }
    return false;
}

} // namespace orv::test
