#include "ui/RadialGlow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

using orv::app::RadialGlowPainter;

// A backdrop with something to blend over: opaque colours across most of it, a translucent
// band and a fully transparent one, as a view's layer has at its corners.
juce::Image backdrop(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff203040), 0.0f, 0.0f, juce::Colour(0xffc0a080),
                                           static_cast<float>(width), static_cast<float>(height), false));
    g.fillRect(0, 0, width, height - 20);
    g.setColour(juce::Colour(0x80406080));
    g.fillRect(0, height - 20, width, 10);
    return image;
}

struct Difference
{
    int largest = 0;
    int pixels = 0;
};

// The largest difference of the stored (premultiplied) channels of one pixel.
int channelDifference(const juce::Image& a, const juce::Image& b, int x, int y)
{
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly), pb(b, juce::Image::BitmapData::readOnly);
    const auto* p = pa.getPixelPointer(x, y);
    const auto* q = pb.getPixelPointer(x, y);
    int largest = 0;
    for (int c = 0; c < 4; ++c)
        largest = std::max(largest, std::abs(static_cast<int>(p[c]) - static_cast<int>(q[c])));
    return largest;
}

Difference compare(const juce::Image& a, const juce::Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const int here = channelDifference(a, b, x, y);
            d.largest = std::max(d.largest, here);
            d.pixels += here > 0 ? 1 : 0;
        }
    return d;
}

// What the glow stands in for: JUCE's own radial gradient fill of the circle.
juce::Image gradientFill(juce::Image image, juce::Point<float> centre, float radius, juce::Colour colour)
{
    image = image.createCopy();
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(colour, centre.x, centre.y, colour.withAlpha(0.0f), centre.x + radius, centre.y, true));
    g.fillEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    return image;
}

juce::Image glow(RadialGlowPainter& painter, juce::Image image, juce::Rectangle<int> clip, juce::Point<float> centre, float radius,
                 juce::Colour colour)
{
    image = image.createCopy();
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    painter.blend(pixels, clip, centre, radius, colour);
    return image;
}

// Centred on a pixel centre, the glow is the gradient fill: the same colour table read at the
// same distances, so inside the circle at most a distance rounded the other way at an entry's
// edge differs, by one step. On the rim the fill covers pixels in part, where the glow takes a
// pixel whole when its centre is inside: there they differ by at most what the gradient gives
// within a pixel of the radius.
TEST(RadialGlow, IsTheGradientFillOfItsCircle)
{
    struct Case
    {
        float x, y, radius;
        juce::Colour colour;
    };
    const Case cases[] = {
        { 60.5f, 50.5f, 3.2f, juce::Colour(0x8cff8040) },   // the smallest a view draws
        { 60.5f, 50.5f, 12.7f, juce::Colour(0x30ffffff) },  // faint
        { 60.5f, 50.5f, 19.0f, juce::Colour(0xffffd040) },  // opaque centre
        { 70.5f, 60.5f, 60.8f, juce::Colour(0x8c40a0ff) },  // the largest a view draws, past the edges
        { 4.5f, 95.5f, 30.25f, juce::Colour(0x6000ff80) },  // over the translucent and empty bands
        { 60.5f, 50.5f, 90.0f, juce::Colour(0x20ff0000) },  // longer than a gradient's 256 colours
    };
    RadialGlowPainter painter;
    const auto base = backdrop(140, 120);
    for (const auto& c : cases)
    {
        const juce::Point<float> centre(c.x, c.y);
        const auto expected = gradientFill(base, centre, c.radius, c.colour);
        const auto drawn = glow(painter, base, base.getBounds(), centre, c.radius, c.colour);
        const int rimAllowance = 1 + static_cast<int>(std::ceil(c.colour.getAlpha() / c.radius));
        int inside = 0, largestInside = 0, largestOnRim = 0;
        for (int y = 0; y < base.getHeight(); ++y)
            for (int x = 0; x < base.getWidth(); ++x)
            {
                const int d = channelDifference(expected, drawn, x, y);
                const float distance = centre.getDistanceFrom({ static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f });
                if (distance < c.radius - 1.0f)
                {
                    largestInside = std::max(largestInside, d);
                    inside += d > 0 ? 1 : 0;
                }
                else
                {
                    largestOnRim = std::max(largestOnRim, d);
                }
            }
        EXPECT_LE(largestInside, 1) << "radius " << c.radius << " at " << c.x << "," << c.y;
        // A wrong distance, colour or centre would differ over most of the disc.
        EXPECT_LT(inside, static_cast<int>(c.radius * 4.0f)) << "radius " << c.radius;
        EXPECT_LE(largestOnRim, rimAllowance) << "radius " << c.radius;
        EXPECT_GT(compare(base, drawn).pixels, 0) << "radius " << c.radius;
    }
}

// Off a pixel centre, the glow is drawn about the nearest pixel centre: at most half a pixel
// from where it was asked for, and the same wherever inside that pixel it was asked for.
TEST(RadialGlow, TakesTheNearestPixelCentre)
{
    RadialGlowPainter painter;
    const auto base = backdrop(120, 120);
    const auto colour = juce::Colour(0x8cff8040);
    for (const auto offset : { juce::Point<float>(0.0f, 0.0f), juce::Point<float>(0.3f, 0.9f), juce::Point<float>(0.99f, 0.5f) })
    {
        const auto drawn = glow(painter, base, base.getBounds(), juce::Point<float>(50.0f, 60.0f) + offset, 17.3f, colour);
        EXPECT_LE(compare(gradientFill(base, { 50.5f, 60.5f }, 17.3f, colour), drawn).largest, 1) << offset.toString();
    }
}

// Only pixels inside the clip change, and those exactly as without the clip.
TEST(RadialGlow, KeepsToItsClip)
{
    RadialGlowPainter painter;
    const auto base = backdrop(120, 100);
    const juce::Point<float> centre(55.5f, 45.5f);
    const auto colour = juce::Colour(0xa0ffe0c0);
    const auto whole = glow(painter, base, base.getBounds(), centre, 30.0f, colour);
    for (const auto clip : { juce::Rectangle<int>(40, 30, 20, 25), juce::Rectangle<int>(0, 0, 56, 46), juce::Rectangle<int>(84, 0, 36, 100),
             juce::Rectangle<int>(-50, -50, 80, 70), juce::Rectangle<int>(100, 80, 500, 500) })
    {
        const auto clipped = glow(painter, base, clip, centre, 30.0f, colour);
        for (int y = 0; y < base.getHeight(); ++y)
            for (int x = 0; x < base.getWidth(); ++x)
            {
                ASSERT_EQ(channelDifference(clipped, clip.contains(x, y) ? whole : base, x, y), 0) << x << "," << y << " clip " << clip.toString();
            }
    }
}

// Values no view means to draw leave the pixels alone, without reading or writing outside them.
TEST(RadialGlow, LeavesThePixelsAloneForWhatCannotBeDrawn)
{
    RadialGlowPainter painter;
    const auto base = backdrop(64, 48);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float x, y, radius;
        juce::Colour colour;
    };
    for (const auto& c : { Case { nan, 10.0f, 8.0f, juce::Colours::white }, Case { 10.0f, inf, 8.0f, juce::Colours::white },
             Case { 10.0f, 10.0f, nan, juce::Colours::white }, Case { 10.0f, 10.0f, inf, juce::Colours::white },
             Case { 10.0f, 10.0f, 0.0f, juce::Colours::white }, Case { 10.0f, 10.0f, -5.0f, juce::Colours::white },
             Case { 10.0f, 10.0f, 8.0f, juce::Colours::transparentWhite }, Case { 3.0e9f, -3.0e9f, 8.0f, juce::Colours::white },
             Case { -400.0f, 20.0f, 300.0f, juce::Colours::white }, Case { 10.0f, 10.0f, 1.0e30f, juce::Colours::white } })
        EXPECT_EQ(compare(base, glow(painter, base, base.getBounds(), { c.x, c.y }, c.radius, c.colour)).pixels, 0)
            << c.x << "," << c.y << " radius " << c.radius;
}

// The eight-at-a-time blend is PixelARGB::blend, for every run length (the remainder after the
// last eight included) and for any premultiplied pixels.
TEST(RadialGlow, BlendsPixelsAsJuceDoes)
{
    std::mt19937 random(7);
    auto premultiplied = [&]
    {
        const auto alpha = static_cast<juce::uint8>(random() % 256);
        auto channel = [&] { return static_cast<juce::uint8>(alpha == 0 ? 0 : random() % (alpha + 1u)); };
        const auto r = channel(), g = channel(), b = channel();
        return juce::PixelARGB(alpha, r, g, b);
    };
    for (int count = 0; count <= 40; ++count)
    {
        std::vector<juce::PixelARGB> src, dst;
        for (int i = 0; i < count; ++i)
        {
            src.push_back(premultiplied());
            dst.push_back(premultiplied());
        }
        // The ends of the range: opaque and transparent sources over opaque and empty pixels.
        if (count >= 4)
        {
            src[0] = juce::PixelARGB(255, 10, 200, 30);
            src[1] = juce::PixelARGB(0, 0, 0, 0);
            dst[2] = juce::PixelARGB(255, 255, 255, 255);
            dst[3] = juce::PixelARGB(0, 0, 0, 0);
        }
        auto expected = dst;
        for (int i = 0; i < count; ++i)
            expected[static_cast<size_t>(i)].blend(src[static_cast<size_t>(i)]);
        RadialGlowPainter::blendPixels(dst.data(), src.data(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(dst[static_cast<size_t>(i)].getNativeARGB(), expected[static_cast<size_t>(i)].getNativeARGB())
                << "pixel " << i << " of " << count;
    }
}

} // namespace
