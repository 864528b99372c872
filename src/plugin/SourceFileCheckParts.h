#pragma once

// What the checks of the four formats share (SourceFileCheck.cpp), and each format's check, in a
// file of its own: SourceFileCheckWav.cpp (WAV and RF64), SourceFileCheckAiff.cpp (AIFF and
// AIFF-C), SourceFileCheckFlac.cpp and SourceFileCheckOggVorbis.cpp.

#include "plugin/SourceFileCheck.h"

#include <cstdint>

namespace orv::plugin::detail
{

using juce::int64;

// More channels than any recording carries; it also keeps one frame of the WAV and AIFF readers
// (at most 32 bits per sample) within the window they decode at a time.
constexpr unsigned maxChannels = 1024;

// Fixed-size reads at absolute positions; false when the stream holds fewer bytes there.
bool readAt(juce::InputStream& stream, int64 position, void* destination, int numBytes);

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
SourceFileStructure plainSamples(int64 dataBytes, int64 bytesPerFrame);

// Each format's check of the whole stream, whose length is fileSize.
SourceFileStructure checkWav(juce::InputStream& stream, int64 fileSize);
SourceFileStructure checkAiff(juce::InputStream& stream, int64 fileSize);
SourceFileStructure checkFlac(juce::InputStream& stream, int64 fileSize);
SourceFileStructure checkOggVorbis(juce::InputStream& rawStream, int64 fileSize);

} // namespace orv::plugin::detail
