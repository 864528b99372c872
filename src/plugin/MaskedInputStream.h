#pragma once

// A stream's bytes with some of them replaced, and perhaps ending early: what a reader sees of a
// checked sound file (SourceFileCheck.h names the bytes and the end).

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orv::plugin
{

// One byte the reader sees in place of the file's own.
struct ByteOverride
{
    juce::int64 position = 0;
    uint8_t value = 0;
};

class MaskedInputStream : public juce::InputStream
{
public:
    // `overrides` in ascending order of position; `lengthShown` is where the stream seems to end
    // (-1, or a length beyond the source's: where the source ends).
    MaskedInputStream(juce::InputStream& source, std::vector<ByteOverride> overrides, juce::int64 lengthShown = -1);
    MaskedInputStream(std::unique_ptr<juce::InputStream> source, std::vector<ByteOverride> overrides,
        juce::int64 lengthShown = -1);

    juce::int64 getTotalLength() override;
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override;
    bool isExhausted() override;
    int read(void* destination, int numBytes) override;

private:
    juce::OptionalScopedPointer<juce::InputStream> source;
    std::vector<ByteOverride> overrides;
    juce::int64 lengthShown;
};

} // namespace orv::plugin
