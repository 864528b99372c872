/*
 * Wraps a source stream, replacing chosen bytes and hiding everything past a shown length.
 * Position and seeking pass straight to the source, so read finds each read's overrides from the
 * source's position before it reads.
 */
#include "plugin/MaskedInputStream.h"

#include <algorithm>

// The caller keeps ownership of the source, which must outlive this stream.
orv::plugin::MaskedInputStream::MaskedInputStream(juce::InputStream& sourceStream, std::vector<ByteOverride> masked,
    juce::int64 shownLength)
    : source(&sourceStream, false),
      overrides(std::move(masked)),
      lengthShown(shownLength)
{
}

orv::plugin::MaskedInputStream::MaskedInputStream(std::unique_ptr<juce::InputStream> sourceStream,
    std::vector<ByteOverride> masked, juce::int64 shownLength)
    : source(sourceStream.release(), true),
      overrides(std::move(masked)),
      lengthShown(shownLength)
{
}

juce::int64 orv::plugin::MaskedInputStream::getTotalLength()
{
    const auto length = source->getTotalLength();
    // The shown length counts only when it cuts the source short or the source's length is
    // unknown.
    return lengthShown >= 0 && (length < 0 || lengthShown < length) ? lengthShown : length;
}

bool orv::plugin::MaskedInputStream::setPosition(juce::int64 position)
{
    // Beyond the end shown, the stream stays at that end, as a stream in memory does at its own.
    return source->setPosition(lengthShown >= 0 ? std::min(position, lengthShown) : position);
}

bool orv::plugin::MaskedInputStream::isExhausted()
{
    return source->isExhausted() || (lengthShown >= 0 && source->getPosition() >= lengthShown);
}

int orv::plugin::MaskedInputStream::read(void* destination, int numBytes)
{
    const juce::int64 start = source->getPosition();
    // With lengthShown 100, start 96 and numBytes 10, only 4 bytes are read; at or past the end,
    // none are.
    if (lengthShown >= 0)
        numBytes = static_cast<int>(std::max<juce::int64>(0, std::min<juce::int64>(numBytes, lengthShown - start)));
    const int count = source->read(destination, numBytes);
    auto* bytes = static_cast<uint8_t*>(destination);
    // A binary search for the first override at or after start, which relies on the ascending
    // order.
    auto next = std::lower_bound(overrides.begin(), overrides.end(), start,
        [](const ByteOverride& byte, juce::int64 position) { return byte.position < position; });
    // Only bytes actually read are patched: an override at 98 with start 96 lands in bytes[2].
    for (; count > 0 && next != overrides.end() && next->position < start + count; ++next)
        bytes[next->position - start] = next->value;
    return count;
}
