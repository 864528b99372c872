// The helpers that fill and stroke within a shape's own bounds draw exactly what juce::Graphics
// draws for the same call, at every display density: a stroke flattened for one density and
// drawn at another shows facets on curves and corners.

#include "app_support/Snapshot.h"
#include "ui/LocalFill.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace
{

constexpr int viewWidth = 120;
constexpr int viewHeight = 90;

// A view-sized picture drawn at `scale` device pixels per view pixel over a backdrop, with a
// clip as large as the view (as under a whole repaint).
juce::Image drawAt(float scale, const std::function<void(juce::Graphics&)>& draw)
{
    const int w = juce::roundToInt(viewWidth * scale);
    const int h = juce::roundToInt(viewHeight * scale);
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    g.setColour(juce::Colour(0xff271e20));
    g.fillRect(0, 0, viewWidth, viewHeight / 2);
    g.setColour(juce::Colour(0xc0d7a254));
    draw(g);
    return image;
}

using orv::test::differingPixels;

int inkedPixels(const juce::Image& image, const juce::Image& backdrop)
{
    return differingPixels(image, backdrop);
}

// Shapes like the view's: a splat's ellipse, a listener's head with its nose, a marker's
// diamond, each at a fractional position, one reaching past the view's edge.
juce::Path ellipse()
{
    juce::Path path;
    path.addEllipse(20.3f, 14.6f, 23.7f, 17.2f);
    return path;
}

// The path with a closed outline through the corners added to it.
juce::Path polygon(juce::Path path, std::initializer_list<juce::Point<float>> corners)
{
    bool first = true;
    for (const auto& corner : corners)
    {
        if (first)
            path.startNewSubPath(corner);
        else
            path.lineTo(corner);
        first = false;
    }
    path.closeSubPath();
    return path;
}

juce::Path head()
{
    juce::Path circle;
    circle.addEllipse(60.45f, 40.2f, 14.0f, 14.0f);
    return polygon(circle, { { 67.45f, 36.1f }, { 64.1f, 41.0f }, { 70.8f, 41.0f } });
}

juce::Path diamond()
{
    return polygon({}, { { 95.2f, 60.7f }, { 103.9f, 69.4f }, { 95.2f, 78.1f }, { 86.5f, 69.4f } });
}

juce::Path pastTheEdge()
{
    juce::Path path;
    path.addRoundedRectangle(108.4f, 5.3f, 20.0f, 11.0f, 4.0f);
    return path;
}

TEST(LocalFill, HelpersDrawWhatGraphicsDrawsAtEveryDensity)
{
    struct Shape
    {
        const char* name;
        juce::Path path;
        float thickness;
    };
    const Shape shapes[] = {
        { "ellipse", ellipse(), 1.5f },
        { "head", head(), 1.4f },
        { "diamond", diamond(), 2.5f },
        { "past the edge", pastTheEdge(), 1.3f },
    };
    struct Line
    {
        juce::Line<float> line;
        float thickness;
    };
    const Line lines[] = { { { 10.2f, 80.7f, 55.9f, 61.3f }, 2.0f }, { { 30.5f, 50.5f, 31.7f, 88.4f }, 1.0f },
                           { { 70.1f, 20.1f, 125.0f, 27.3f }, 1.0f } };

    for (const float scale : { 1.0f, 1.5f, 2.0f, 3.0f })
    {
        const auto backdrop = drawAt(scale, [](juce::Graphics&) {});
        for (const auto& shape : shapes)
        {
            SCOPED_TRACE(juce::String(shape.name) + " at " + juce::String(scale) + "x");
            const juce::PathStrokeType stroke(shape.thickness);
            const auto filled = drawAt(scale, [&](juce::Graphics& g) { g.fillPath(shape.path); });
            const auto filledLocally = drawAt(scale, [&](juce::Graphics& g) { orv::app::fillPathLocally(g, shape.path); });
            ASSERT_GT(inkedPixels(filled, backdrop), 0);
            EXPECT_EQ(differingPixels(filledLocally, filled), 0) << "filled";

            const auto stroked = drawAt(scale, [&](juce::Graphics& g) { g.strokePath(shape.path, stroke); });
            const auto strokedLocally
                = drawAt(scale, [&](juce::Graphics& g) { orv::app::strokePathLocally(g, shape.path, stroke); });
            ASSERT_GT(inkedPixels(stroked, backdrop), 0);
            EXPECT_EQ(differingPixels(strokedLocally, stroked), 0) << "stroked";
        }
        for (const auto& line : lines)
        {
            SCOPED_TRACE(line.line.getStart().toString() + " to " + line.line.getEnd().toString() + " at "
                         + juce::String(scale) + "x");
            const auto drawn = drawAt(scale, [&](juce::Graphics& g) { g.drawLine(line.line, line.thickness); });
            const auto drawnLocally
                = drawAt(scale, [&](juce::Graphics& g) { orv::app::drawLineLocally(g, line.line, line.thickness); });
            ASSERT_GT(inkedPixels(drawn, backdrop), 0);
            EXPECT_EQ(differingPixels(drawnLocally, drawn), 0);
        }
    }
}

// A clip smaller than the shape (a repaint of part of the view) cuts the helpers' shapes where
// it cuts JUCE's.
TEST(LocalFill, HelpersKeepToTheClipAsGraphicsDoes)
{
    const auto path = ellipse();
    const juce::PathStrokeType stroke(1.5f);
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE(scale);
        const auto clipped = [&](const std::function<void(juce::Graphics&)>& draw)
        {
            return drawAt(scale,
                          [&](juce::Graphics& g)
                          {
                              g.reduceClipRegion(juce::Rectangle<int>(25, 10, 9, 30));
                              draw(g);
                          });
        };
        EXPECT_EQ(differingPixels(clipped([&](juce::Graphics& g) { orv::app::fillPathLocally(g, path); }),
                                  clipped([&](juce::Graphics& g) { g.fillPath(path); })),
                  0);
        EXPECT_EQ(differingPixels(clipped([&](juce::Graphics& g) { orv::app::strokePathLocally(g, path, stroke); }),
                                  clipped([&](juce::Graphics& g) { g.strokePath(path, stroke); })),
                  0);
    }
}

} // namespace
