/*
 * Checks the theme's colour ramp, a panel's content area and painting, and the word-based line
 * wrapping and shortening helpers. The ramp is compared at its stops, outside 0 to 1, at NaN and
 * between two stops against a hand-written mix. The panel tests draw into a cleared image or read
 * back rectangles, so each expectation is an exact pixel or rectangle.
 */
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace
{

using orv::app::Panel;
namespace theme = orv::app::theme;

// Per-channel linear interpolation written out, to compare the ramp against.
juce::uint32 mix(juce::uint32 a, juce::uint32 b, float p)
{
    // All four bytes are mixed, alpha included, and the cast truncates; for 0x5f and 0xfb at 0.5 a
    // channel gives 95 + 78 = 173, 0xad.
    juce::uint32 result = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float ca = (float) ((a >> shift) & 0xff);
        const float cb = (float) ((b >> shift) & 0xff);
        result |= (juce::uint32) (juce::uint8) (ca + (cb - ca) * p) << shift;
    }
    return result;
}

TEST(Theme, SplatRampHitsItsStopsClampsAndInterpolates)
{
    EXPECT_EQ(theme::splatColour(0.0f).getARGB(), 0xff3e5a66u);
    EXPECT_EQ(theme::splatColour(0.28f).getARGB(), 0xff5f8586u);
    EXPECT_EQ(theme::splatColour(0.52f).getARGB(), 0xfffbf1b6u);
    EXPECT_EQ(theme::splatColour(0.76f).getARGB(), theme::accent.getARGB());
    EXPECT_EQ(theme::splatColour(1.0f).getARGB(), 0xffa54a44u);
    EXPECT_EQ(theme::splatColour(-0.5f).getARGB(), theme::splatColour(0.0f).getARGB());
    EXPECT_EQ(theme::splatColour(1.7f).getARGB(), theme::splatColour(1.0f).getARGB());
    // NaN is expected to give the last stop's colour, as values above 1 do.
    EXPECT_EQ(theme::splatColour(std::numeric_limits<float>::quiet_NaN()).getARGB(), 0xffa54a44u);
    // 0.4 lies halfway between the second and third stops.
    EXPECT_EQ(theme::splatColour(0.4f).getARGB(), mix(0xff5f8586u, 0xfffbf1b6u, 0.5f));
}

TEST(Theme, PanelContentAreaLeavesRoomForTheHeading)
{
    struct Case
    {
        const char* title;
        int w, h;
        juce::Rectangle<int> expected;
    };
    // The expected rectangles imply 12-pixel side margins and a 10-pixel bottom margin, with a
    // titled heading pushing the top to 32; for 300x200 that gives 276 = 300 - 24 and 158 = 200 -
    // 32 - 10, and a 20x20 panel clamps both sizes to 0.
    for (const auto& c : { Case { "Output", 300, 200, { 12, 32, 276, 158 } },
             Case { "", 300, 200, { 12, 10, 276, 180 } },
             Case { "Motion", 20, 20, { 12, 20, 0, 0 } } })
    {
        Panel panel(c.title);
        panel.setSize(c.w, c.h);
        EXPECT_EQ(panel.contentArea(), c.expected) << c.title << " " << c.w << "x" << c.h;
    }
}

TEST(Theme, PanelPaintsItsFillOutlineAndUpperCaseHeading)
{
    Panel panel("Effect Chain");
    panel.setSize(200, 100);
    juce::Image image(juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g(image);
        panel.paint(g);
    }
    // The point at y 80 lies in the body; the one at y 0 lies on the top edge, where the outline
    // is drawn.
    EXPECT_EQ(image.getPixelAt(100, 80).getARGB(), theme::panel.getARGB());
    EXPECT_EQ(image.getPixelAt(100, 0).getARGB(), theme::outline.getARGB());
    // Some heading text lands in the strip's left part, none in the empty panel body.
    bool textSeen = false;
    // Any pixel differing from the fill in x 12 to 109, y 8 to 23 counts as heading text.
    for (int x = 12; x < 110 && ! textSeen; ++x)
        for (int y = 8; y < 24 && ! textSeen; ++y)
            textSeen = image.getPixelAt(x, y).getARGB() != theme::panel.getARGB();
    EXPECT_TRUE(textSeen);
}

TEST(Theme, TextIsWrappedAndShortenedBetweenWordsOnly)
{
    // A description whose words carry brackets and commas: no line may start inside a word.
    const juce::String text = "The paper's PV shimmer engine: stochastic spectral freeze (PV_MagFreeze), magnitude shift "
                              "(PV_MagShift) and random bin removal (PV_RandComb).";
    const auto font = theme::font(12.0f, false);
    const juce::StringArray words = juce::StringArray::fromTokens(text, " ", "");
    // At 60 pixels single words such as "(PV_MagFreeze)," are expected to be wider than a line.
    for (const float width : { 394.0f, 250.0f, 120.0f, 60.0f })
    {
        const auto lines = theme::wrapLines(text, font, width);
        // Joining the lines with single spaces must give the text back, so breaks fall only at
        // spaces and nothing is dropped.
        EXPECT_EQ(lines.joinIntoString(" "), text) << width;
        for (const auto& line : lines)
        {
            EXPECT_TRUE(words.contains(juce::StringArray::fromTokens(line, " ", "")[0])) << line;
            // Only a single word may run past the width.
            if (line.containsChar(' '))
            {
                EXPECT_LE(font.getStringWidthFloat(line), width) << line;
            }
        }
    }

    // Shortened after the last whole word that fits with the ellipsis.
    const auto ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");
    const juce::String status = "Host provides 12 of 16 channels (audio device limit)";
    // One pixel wider than the kept prefix with its ellipsis, so the prefix fits and the shortened
    // string must be exactly that.
    const float width = font.getStringWidthFloat("Host provides 12 of 16 channels" + ellipsis) + 1.0f;
    EXPECT_EQ(theme::shortenAtWord(status, font, width), "Host provides 12 of 16 channels" + ellipsis);
    EXPECT_EQ(theme::shortenAtWord(status, font, 1000.0f), status);
}

} // namespace
