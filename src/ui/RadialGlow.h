#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orv::app
{

// A soft round glow: a colour at the centre fading linearly to transparent at the radius, the
// picture a radial ColourGradient fill of the circle gives, blended straight into an image's
// pixels. For views that draw hundreds of glows a frame: each pixel takes the gradient's own
// colour table entry through a table of square roots (no square root, path or edge table per
// pixel), and each row of the glow is blended eight pixels at a time. The centre is taken to
// the nearest pixel centre (at most half a pixel away), which is what lets the distances come
// from a table.
class RadialGlowPainter
{
public:
    // Larger glows are not drawn: no view shows one.
    static constexpr float largestRadius = 16384.0f;

    // pixels: premultiplied ARGB; clip and centre in its pixel coordinates.
    void blend(const juce::Image::BitmapData& pixels, juce::Rectangle<int> clip, juce::Point<float> centre, float radius,
               juce::Colour colour);

    // Blends count premultiplied pixels of src over dst, each exactly as PixelARGB::blend does.
    static void blendPixels(juce::PixelARGB* dst, const juce::PixelARGB* src, int count) noexcept;

private:
    static constexpr size_t largestTabledSquare = 2 * 256 * 256;
    std::vector<float> rootOf; // rootOf[n] == sqrt(n)
    std::vector<juce::PixelARGB> row;
    juce::HeapBlock<juce::PixelARGB> colours;
};

} // namespace orv::app
