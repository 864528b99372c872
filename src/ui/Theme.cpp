#include "ui/Theme.h"

#include "ui/FontCompat.h"

#include <array>
#include <cmath>
#include <utility>

namespace orv::app
{

juce::Font theme::font(float size, bool bold)
{
    // Through FontCompat, where the difference between JUCE 7 and JUCE 8 fonts is kept.
    return makeFont(size, bold);
}

void theme::drawHeading(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour)
{
    g.setColour(colour);
    g.setFont(font(11.5f, true));
    g.drawText(text.toUpperCase(), area.toFloat(), juce::Justification::centredLeft, false);
}

// Our own wrapping rather than JUCE's: the tooltip is sized and drawn from these same lines, so
// its window always fits exactly the text drawn in it.
juce::StringArray theme::wrapLines(const juce::String& text, const juce::Font& font, float width)
{
    juce::StringArray lines;
    auto rest = text.trim();
    while (rest.isNotEmpty())
    {
        if (stringWidth(font, rest) <= width)
        {
            lines.add(rest);
            break;
        }
        // The longest start that ends before a blank and fits; else the first word alone.
        int cut = -1;
        for (int i = rest.indexOfChar(' '); i > 0; i = rest.indexOfChar(i + 1, ' '))
        {
            if (stringWidth(font, rest.substring(0, i).trimEnd()) > width)
                break;
            cut = i;
        }
        if (cut < 0)
            cut = rest.indexOfChar(' ');
        if (cut < 0)
        {
            lines.add(rest);
            break;
        }
        lines.add(rest.substring(0, cut).trimEnd());
        rest = rest.substring(cut).trimStart();
    }
    return lines;
}

juce::String theme::shortenAtWord(const juce::String& text, const juce::Font& font, float width)
{
    if (stringWidth(font, text) <= width)
        return text;
    const auto ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");
    juce::String kept;
    for (int i = text.indexOfChar(' '); i > 0; i = text.indexOfChar(i + 1, ' '))
    {
        const auto start = text.substring(0, i).trimEnd();
        if (stringWidth(font, start + ellipsis) > width)
            break;
        kept = start;
    }
    return kept.isEmpty() ? text : kept + ellipsis;
}

void theme::drawWrappedText(juce::Graphics& g, const juce::String& text, const juce::Font& font,
                            juce::Rectangle<float> area, juce::Justification justification, int maxLines)
{
    maxLines = juce::jmax(maxLines, 1);
    auto lines = wrapLines(text, font, area.getWidth());
    if (lines.size() > maxLines)
    {
        juce::StringArray rest;
        for (int i = maxLines - 1; i < lines.size(); ++i)
            rest.add(lines[i]);
        lines.removeRange(maxLines - 1, lines.size());
        // Overflow folds into the last line, cut at a word with an ellipsis, not mid-word as drawText does.
        lines.add(shortenAtWord(rest.joinIntoString(" "), font, area.getWidth()));
    }

    const float lineHeight = font.getHeight();
    const float block = lineHeight * static_cast<float>(lines.size());
    float y = area.getY();
    if (justification.testFlags(juce::Justification::verticallyCentred))
        y += (area.getHeight() - block) / 2.0f;
    else if (justification.testFlags(juce::Justification::bottom))
        y += area.getHeight() - block;

    g.setFont(font);
    const auto lineJustification = juce::Justification(justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
    for (const auto& line : lines)
    {
        g.drawText(line, juce::Rectangle<float>(area.getX(), y, area.getWidth(), lineHeight), lineJustification, true);
        y += lineHeight;
    }
}

const char* theme::attributeLabel(orv::params::SplatAttribute attribute)
{
    static constexpr const char* labels[orv::params::numSplatAttributes] = {
        "Manual", "Density", "Eccentricity", "SH Colour", "Curvature", "Hub Index", "Random",
        "Facing", "Azimuth", "Elevation", "Left / Right", "Front / Back", "Height",
    };
    const auto index = static_cast<int>(attribute);
    return index >= 0 && index < orv::params::numSplatAttributes ? labels[index] : labels[0];
}

float theme::meterPosition(float level)
{
    if (! (level > 0.0f))
        return 0.0f;
    const float db = juce::jmax(20.0f * std::log10(level), -60.0f);
    // -60 dB is the floor and +6 dB the top, so overs still show as a full bar.
    return juce::jlimit(0.0f, 1.0f, (db + 60.0f) / 66.0f);
}

juce::Colour theme::splatColour(float t)
{
    static const std::array<std::pair<float, juce::Colour>, 5> stops { {
        { 0.0f, juce::Colour(0xff3e5a66) },
        { 0.28f, juce::Colour(0xff5f8586) },
        { 0.52f, juce::Colour(0xfffbf1b6) },
        { 0.76f, juce::Colour(0xffd7a254) },
        { 1.0f, juce::Colour(0xffa54a44) },
    } };

    // A NaN survives the clamp and matches no stop: it takes the last colour.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    for (size_t i = 1; i < stops.size(); ++i)
    {
        if (stops[i].first >= t)
        {
            const auto& [from, fromColour] = stops[i - 1];
            const float proportion = (t - from) / (stops[i].first - from);
            return fromColour.interpolatedWith(stops[i].second, proportion);
        }
    }
    return stops.back().second;
}

Panel::Panel(const juce::String& panelTitle) : title(panelTitle) {}

Panel::~Panel() = default;

void Panel::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setColour(theme::panel);
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 6.0f);
    g.setColour(theme::outline);
    // JUCE strokes a path centred on its outline: the half-pixel inset keeps the 1-px line
    // inside the component and on whole pixels.
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(juce::jmax(w - 1, 0)), static_cast<float>(juce::jmax(h - 1, 0)),
                           6.0f, 1.0f);
    if (title.isNotEmpty())
        theme::drawHeading(g, title, { 12, 0, juce::jmax(w - 24, 0), juce::jmin(juce::jmax(h, 0), 32) }, theme::textDim);
}

juce::Rectangle<int> Panel::contentArea() const
{
    auto area = getLocalBounds().reduced(12, 0);
    area.removeFromTop(title.isEmpty() ? 10 : 32);
    area.removeFromBottom(10);
    return area;
}

} // namespace orv::app
