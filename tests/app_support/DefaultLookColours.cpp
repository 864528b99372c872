/*
 * Builds the list of JUCE's default-look colours and scans an image region for pixels that match
 * any of them within a per-channel tolerance. For each match it records the total, a per-colour
 * hit count and a bounding rectangle, then picks the colour hit most often. describe turns the
 * result into one line for a test's failure message.
 */
#include "app_support/DefaultLookColours.h"

#include <cstdlib>

namespace orv::test
{

std::vector<juce::Colour> defaultLookColours()
{
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    const auto scheme = juce::LookAndFeel_V4::getDarkColourScheme();
    std::vector<juce::Colour> colours;
    for (const auto id : { UI::windowBackground, UI::widgetBackground, UI::menuBackground, UI::outline, UI::defaultText,
             UI::defaultFill, UI::highlightedText, UI::highlightedFill, UI::menuText })
    {
        const auto colour = scheme.getUIColour(id);
        // Several scheme entries can share one colour, so a colour is added only the first time it
        // appears; the list holds distinct colours in first-seen order.
        bool known = false;
        for (const auto& c : colours)
            known = known || c == colour;
        if (! known)
            colours.push_back(colour);
    }
    colours.push_back(juce::Colour(0xff1e282d));
    colours.push_back(juce::Colour(0xff737c80));
    // The glyphs of the title bar's close and minimise buttons.
    colours.push_back(juce::Colour(0xff9a131d));
    colours.push_back(juce::Colour(0xffaa8811));
    return colours;
}

DefaultLookCount countDefaultLookPixels(const juce::Image& image, juce::Rectangle<int> area, int tolerance)
{
    const auto colours = defaultLookColours();
    std::vector<int> hits(colours.size(), 0);
    // An empty area means the whole image; any other area is clipped to the image, so the pixel
    // reads below stay inside the bitmap.
    const auto bounds = area.isEmpty() ? image.getBounds() : area.getIntersection(image.getBounds());
    DefaultLookCount count;
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
        for (int x = bounds.getX(); x < bounds.getRight(); ++x)
        {
            // A see-through pixel (a call-out's frame, its shadow) as it shows over black, as on a
            // screen with nothing behind the window.
            const auto p = juce::Colours::black.overlaidWith(pixels.getPixelColour(x, y));
            // The first colour within tolerance takes the pixel and the loop breaks, so a pixel
            // near two colours counts once. For example, with tolerance 3, the pixel (30,40,45)
            // against (32,40,43) differs by 2, 0 and 2, so it matches.
            for (size_t i = 0; i < colours.size(); ++i)
            {
                const auto& c = colours[i];
                if (std::abs(p.getRed() - c.getRed()) <= tolerance && std::abs(p.getGreen() - c.getGreen()) <= tolerance
                    && std::abs(p.getBlue() - c.getBlue()) <= tolerance)
                {
                    ++count.pixels;
                    ++hits[i];
                    // The rectangle starts as the first hit's single pixel and then grows to the
                    // union of every hit.
                    count.where = count.where.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                                        : count.where.getUnion({ x, y, 1, 1 });
                    break;
                }
            }
        }
    // The strict comparison keeps the earlier colour on a tie; with no hits at all, mostFound
    // stays default and mostFoundPixels stays 0.
    for (size_t i = 0; i < colours.size(); ++i)
        if (hits[i] > count.mostFoundPixels)
        {
            count.mostFoundPixels = hits[i];
            count.mostFound = colours[i];
        }
    return count;
}

juce::String DefaultLookCount::describe() const
{
    return juce::String(pixels) + " pixels of JUCE's default colours in " + where.toString() + ", mostly "
        + mostFound.toDisplayString(false) + " (" + juce::String(mostFoundPixels) + ")";
}

} // namespace orv::test
