#pragma once

// The structure checks of the four formats, one file each: SourceFileCheckWav.cpp (WAV and
// RF64), SourceFileCheckAiff.cpp (AIFF and AIFF-C), SourceFileCheckFlac.cpp and
// SourceFileCheckOggVorbis.cpp; and the byte reading they share (SourceFileCheck.cpp).

#include "plugin/SourceFileCheck.h"

#include <cstdint>

namespace orv::plugin::detail
{

// Fixed-size reads at absolute positions; false when the stream holds fewer bytes there.
bool readAt(juce::InputStream& stream, juce::int64 position, void* destination, int numBytes);

uint32_t littleEndian32(const uint8_t* bytes);
uint16_t littleEndian16(const uint8_t* bytes);
uint64_t littleEndian64(const uint8_t* bytes);
uint32_t bigEndian32(const uint8_t* bytes);
uint16_t bigEndian16(const uint8_t* bytes);

// True when the four bytes are the chunk or page id `id`.
bool isId(const uint8_t* bytes, const char* id);

// The integer sample sizes the WAV and AIFF readers decode.
bool isPlainSampleSize(unsigned bits);

// Plain sample data: exactly as many frames as whole frames fit in its bytes.
SourceFileStructure plainSamples(juce::int64 dataBytes, juce::int64 bytesPerFrame);

// A file refused for what it is rather than for damage; `kind` says what it is.
SourceFileStructure kindNotRead(const juce::String& kind);

// Shows the chunk whose header starts at `position` to the reader as one it skips (id "JUNK",
// its length as it is). False, with nothing added, once `maskedChunks` has reached the most a
// file may have shown so: the list of bytes to mask stays small.
bool maskChunk(std::vector<ByteOverride>& overrides, juce::int64 position, size_t& maskedChunks);

// Each format's check of the whole stream, whose length is fileSize.
SourceFileStructure checkWav(juce::InputStream& stream, juce::int64 fileSize);
SourceFileStructure checkAiff(juce::InputStream& stream, juce::int64 fileSize);
SourceFileStructure checkFlac(juce::InputStream& stream, juce::int64 fileSize);
SourceFileStructure checkOggVorbis(juce::InputStream& rawStream, juce::int64 fileSize);

} // namespace orv::plugin::detail
