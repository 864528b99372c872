#pragma once

// A stream's bytes with some of them replaced: what a reader sees of a checked sound file
// (SourceFileCheck.h names the bytes).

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
    // `overrides` in ascending order of position.
    MaskedInputStream(juce::InputStream& source, std::vector<ByteOverride> overrides);
    MaskedInputStream(std::unique_ptr<juce::InputStream> source, std::vector<ByteOverride> overrides);

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }
    bool isExhausted() override { return source->isExhausted(); }
    int read(void* destination, int numBytes) override;

private:
    juce::OptionalScopedPointer<juce::InputStream> source;
    std::vector<ByteOverride> overrides;
};

} // namespace orv::plugin
