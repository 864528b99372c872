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

// The chunks of a WAV or AIFF file that its reader only skips or would turn into metadata, as the
// check walks them: each run of them between chunks the reader must see as they are (the format
// and the samples) is shown to the reader as one chunk it skips, id "JUNK" and the length of the
// whole run. A run of a single chunk keeps its length, and its id is replaced only where it is
// metadata. However many chunks a file has, the reader then walks a few, and the bytes shown in
// place of the file's own stay few.
class SkippedChunkRuns
{
public:
    SkippedChunkRuns(std::vector<ByteOverride>& overrides, bool bigEndian);

    // The chunk whose header starts at `position`; the reader goes on at `next`. `metadata`: the
    // reader must not see it as it is.
    bool add(juce::int64 position, juce::int64 next, bool metadata);
    // Ends the run: the next chunk is one the reader sees as it is.
    // Both are false where the file has more runs shown to the reader than any tool writes.
    bool close();

private:
    std::vector<ByteOverride>& overrides;
    bool bigEndian;
    juce::int64 start = 0, end = 0;
    size_t chunks = 0; // in the current run
    bool firstIsMetadata = false;
    size_t runs = 0;   // shown to the reader so far
};

// Each format's check of the whole stream, whose length is fileSize.
SourceFileStructure checkWav(juce::InputStream& stream, juce::int64 fileSize);
SourceFileStructure checkAiff(juce::InputStream& stream, juce::int64 fileSize);
SourceFileStructure checkFlac(juce::InputStream& stream, juce::int64 fileSize);
SourceFileStructure checkOggVorbis(juce::InputStream& rawStream, juce::int64 fileSize);

} // namespace orv::plugin::detail
