#include "ui/RadialGlow.h"

#include <cmath>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace orv::app
{

void RadialGlowPainter::blend(const juce::Image::BitmapData& pixels, juce::Rectangle<int> clip, juce::Point<float> centre,
                              float radius, juce::Colour colour)
{
    jassert(pixels.pixelFormat == juce::Image::ARGB);
    clip = clip.getIntersection({ pixels.width, pixels.height });
    if (! (radius > 0.0f && radius <= largestRadius) || ! std::isfinite(centre.x) || ! std::isfinite(centre.y)
        || colour.isTransparent() || clip.isEmpty())
        return;
    // Far enough out that the glow cannot reach the pixels (and whole-pixel sums stay in range).
    const float middleX = std::floor(centre.x), middleY = std::floor(centre.y);
    const float farOut = 2.0f * largestRadius;
    if (std::abs(middleX) > farOut || std::abs(middleY) > farOut)
        return;
    const int cx = static_cast<int>(middleX), cy = static_cast<int>(middleY);
    const int reach = static_cast<int>(std::ceil(radius));
    const auto area = juce::Rectangle<int>(cx - reach, cy - reach, 2 * reach + 1, 2 * reach + 1).getIntersection(clip);
    if (area.isEmpty())
        return;

    // The colour table a gradient fill builds, read the way its radial pixel iterator reads it:
    // nothing at and beyond the radius (the last entry is transparent), otherwise the nearest
    // entry to the distance.
    const juce::ColourGradient gradient(colour, centre.x, centre.y, colour.withAlpha(0.0f), centre.x + radius, centre.y, true);
    const int entries = gradient.createLookupTable(juce::AffineTransform(), colours);
    const float entriesPerPixel = static_cast<float>(entries - 1) / radius;
    const float radiusSquared = radius * radius;

    // A fill samples each pixel at its centre; with the glow's centre on a pixel centre every
    // squared distance is a whole number. The roots are tabled up to the glows a view draws
    // (radius 256); a larger glow takes its roots one by one.
    const int farthestX = juce::jmax(std::abs(area.getX() - cx), std::abs(area.getRight() - 1 - cx));
    const int farthestY = juce::jmax(std::abs(area.getY() - cy), std::abs(area.getBottom() - 1 - cy));
    const auto largestSquare = static_cast<size_t>(juce::square(static_cast<juce::int64>(farthestX)) + juce::square(static_cast<juce::int64>(farthestY)));
    const bool tabled = largestSquare < largestTabledSquare;
    if (tabled && rootOf.size() <= largestSquare)
    {
        const size_t known = rootOf.size();
        rootOf.resize(largestSquare + 1);
        for (size_t n = known; n < rootOf.size(); ++n)
            rootOf[n] = std::sqrt(static_cast<float>(n));
    }
    const int lastEntry = entries - 1;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const juce::int64 dy = y - cy;
        const float rowRoom = radiusSquared - static_cast<float>(dy * dy);
        if (rowRoom <= 0.0f)
            continue;
        // The pixels of this row strictly inside the radius.
        int halfSpan = static_cast<int>(std::sqrt(rowRoom));
        while (halfSpan > 0 && static_cast<float>(halfSpan * halfSpan) >= rowRoom)
            --halfSpan;
        while (static_cast<float>((halfSpan + 1) * (halfSpan + 1)) < rowRoom)
            ++halfSpan;
        const int left = juce::jmax(area.getX(), cx - halfSpan);
        const int right = juce::jmin(area.getRight(), cx + halfSpan + 1);
        if (left >= right)
            continue;
        row.resize(static_cast<size_t>(right - left));
        for (int x = left; x < right; ++x)
        {
            const juce::int64 dx = x - cx;
            const juce::int64 n = dx * dx + dy * dy;
            const float distance = tabled ? rootOf[static_cast<size_t>(n)] : std::sqrt(static_cast<float>(n));
            row[static_cast<size_t>(x - left)] = colours[juce::jmin(juce::roundToInt(distance * entriesPerPixel), lastEntry)];
        }
        blendPixels(reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(left, y)), row.data(), right - left);
    }
}

void RadialGlowPainter::blendPixels(juce::PixelARGB* dst, const juce::PixelARGB* src, int count) noexcept
{
    int i = 0;
#if defined(__AVX2__)
    // Eight pixels at a time, in 16-bit lanes: each channel becomes src + ((dst * (256 - srcAlpha)) >> 8),
    // saturated at 255, which is PixelARGB::blend's arithmetic. Pixels keep their byte order
    // (blue, green, red, alpha in memory), so alpha is the fourth lane of every pixel.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i whole = _mm256_set1_epi16(256);
    auto blendHalf = [&](__m256i s, __m256i d)
    {
        const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xff), 0xff);
        return _mm256_add_epi16(s, _mm256_srli_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(whole, alpha)), 8));
    };
    for (; i + 8 <= count; i += 8)
    {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i low = blendHalf(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
        const __m256i high = blendHalf(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(low, high));
    }
#endif
    for (; i < count; ++i)
        dst[i].blend(src[i]);
}

} // namespace orv::app
