#include "plugin/MaskedInputStream.h"

#include <algorithm>

orv::plugin::MaskedInputStream::MaskedInputStream(juce::InputStream& sourceStream, std::vector<ByteOverride> masked)
    : source(&sourceStream, false),
      overrides(std::move(masked))
{
}

orv::plugin::MaskedInputStream::MaskedInputStream(std::unique_ptr<juce::InputStream> sourceStream,
    std::vector<ByteOverride> masked)
    : source(sourceStream.release(), true),
      overrides(std::move(masked))
{
}

int orv::plugin::MaskedInputStream::read(void* destination, int numBytes)
{
    const juce::int64 start = source->getPosition();
    const int count = source->read(destination, numBytes);
    auto* bytes = static_cast<uint8_t*>(destination);
    auto next = std::lower_bound(overrides.begin(), overrides.end(), start,
        [](const ByteOverride& byte, juce::int64 position) { return byte.position < position; });
    for (; count > 0 && next != overrides.end() && next->position < start + count; ++next)
        bytes[next->position - start] = next->value;
    return count;
}
