/*
 * Shared helpers for the per-format checks, and the entry point that picks a check by the JUCE
 * format name. The helpers read at a set position, decode integers in either byte order and build
 * the common results. SkippedChunkRuns merges neighbouring chunks that the readers skip into one
 * chunk named "JUNK", by appending byte overrides to the caller's vector. A check calls add for
 * each skipped chunk, close at each chunk the reader acts on, and close once more at the end.
 */
#include "plugin/SourceFileFormatChecks.h"

#include <algorithm>
#include <cstring>

namespace orv::plugin::detail
{

using juce::int64;

namespace
{

// More runs of skipped chunks than this make a file refused: a run ends only at a format or a
// sample chunk, and no tool writes a file of hundreds of them.
constexpr size_t maxSkippedRuns = 256;

// The longest run shown as one chunk: its length must fit the 32 bits of a chunk header, and
// stay even, as the readers step over a pad byte after an odd length.
constexpr int64 maxRunLength = 0xfffffffe;

} // namespace

bool readAt(juce::InputStream& stream, int64 position, void* destination, int numBytes)
{
    // A negative position fails before any seek, and a short read counts as failure.
    return position >= 0 && stream.setPosition(position) && stream.read(destination, numBytes) == numBytes;
}

uint32_t littleEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint16_t littleEndian16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint64_t littleEndian64(const uint8_t* bytes)
{
    return static_cast<uint64_t>(littleEndian32(bytes)) | static_cast<uint64_t>(littleEndian32(bytes + 4)) << 32;
}

uint32_t bigEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16
        | static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

uint16_t bigEndian16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

bool isId(const uint8_t* bytes, const char* id)
{
    return std::memcmp(bytes, id, 4) == 0;
}

bool isPlainSampleSize(unsigned bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

SourceFileStructure plainSamples(int64 dataBytes, int64 bytesPerFrame)
{
    SourceFileStructure result;
    result.readable = bytesPerFrame > 0;
    // Negative data sizes count as zero: 1000 bytes at 4 bytes per frame give 250 exact frames.
    result.framesItCanHold = bytesPerFrame > 0 ? std::max<int64>(0, dataBytes) / bytesPerFrame : 0;
    result.framesAreExact = true;
    return result;
}

SourceFileStructure kindNotRead(const juce::String& kind)
{
    SourceFileStructure result;
    result.kindNotRead = kind;
    return result;
}

SkippedChunkRuns::SkippedChunkRuns(std::vector<ByteOverride>& shownBytes, bool isBigEndian)
    : overrides(shownBytes),
      bigEndian(isBigEndian)
{
}

bool SkippedChunkRuns::add(int64 position, int64 next, bool metadata)
{
    // The body length of the run if this chunk joins it. A run starting at 100 and ending at 300
    // gives 192. The value is only used when a run is open.
    const int64 joinedLength = next - start - 8;
    // A chunk joins only if it starts where the run ends and the merged length still fits an even
    // 32-bit header.
    if (chunks > 0 && position == end && joinedLength <= maxRunLength && (joinedLength & 1) == 0)
    {
        end = next;
        ++chunks;
        return true;
    }
    // Any other chunk closes the open run first, and that close may refuse the file.
    if (! close())
        return false;
    start = position;
    end = next;
    chunks = 1;
    firstIsMetadata = metadata;
    return true;
}

bool SkippedChunkRuns::close()
{
    const size_t count = chunks;
    chunks = 0;
    // A lone chunk the reader already skips is left as it is.
    if (count == 0 || (count == 1 && ! firstIsMetadata))
        return true;
    if (runs >= maxSkippedRuns)
        return false;
    ++runs;
    for (int i = 0; i < 4; ++i)
        overrides.push_back({ start + i, static_cast<uint8_t>("JUNK"[i]) });
    if (count > 1)
    {
        // A single metadata chunk keeps its own length. A merged run gets one length covering all
        // its chunks, written big-endian for AIFF (shifts 24, 16, 8, 0).
        const auto length = static_cast<uint32_t>(end - start - 8);
        for (int i = 0; i < 4; ++i)
            overrides.push_back({ start + 4 + i, static_cast<uint8_t>(length >> (bigEndian ? 24 - 8 * i : 8 * i)) });
    }
    return true;
}

} // namespace orv::plugin::detail

orv::plugin::SourceFileStructure orv::plugin::checkSourceFileStructure(juce::InputStream& stream,
    const juce::String& formatName)
{
    const juce::int64 fileSize = stream.getTotalLength();
    // Streams of zero or unknown length are refused with the default, unreadable result.
    if (fileSize <= 0)
        return {};

    if (formatName == "WAV file")
        return detail::checkWav(stream, fileSize);
    if (formatName == "AIFF file")
        return detail::checkAiff(stream, fileSize);
    if (formatName == "FLAC file")
        return detail::checkFlac(stream, fileSize);
    if (formatName == "Ogg-Vorbis file")
        return detail::checkOggVorbis(stream, fileSize);
    return {};
}
