#include "plugin/SourceFileFormatChecks.h"
#include "plugin/SourceFileLimits.h"

#include <algorithm>

namespace orv::plugin::detail
{

using juce::int64;

namespace
{

// Chunks JUCE's AIFF reader turns into metadata strings while it opens the file: markers,
// comments, instrument, loop and category information. The program uses none of it, and the
// reader's work on these grows with their count and size (65,535 markers in 750 kB took it
// seconds; it reads as many markers or comments as a count says, wherever that leads, and
// allocates an instrument chunk as declared): it is shown each as a chunk it skips.
bool isAiffMetadataTheReaderParses(const uint8_t* id)
{
    return isId(id, "MARK") || isId(id, "COMT") || isId(id, "INST") || isId(id, "basc") || isId(id, "cate");
}

// The sample codings of an AIFF-C file that JUCE's reader decodes: big-endian integers ("NONE",
// "twos"), little-endian integers ("sowt") and 32-bit floats ("fl32", "FL32"). Others, such as
// the 24- and 32-bit integers of a stated byte order that some writers name "in24", "in32",
// "42n1" and "23ni", are refused as what they are, with `kind` set.
bool isDecodedCompression(const uint8_t* type, juce::String& kind)
{
    if (isId(type, "NONE") || isId(type, "twos") || isId(type, "sowt") || isId(type, "fl32") || isId(type, "FL32"))
        return true;
    if (isId(type, "fl64") || isId(type, "FL64"))
    {
        kind = "an AIFF-C file of 64-bit floating-point samples";
        return false;
    }
    juce::String name;
    for (int i = 0; i < 4; ++i)
        name << (type[i] >= 0x20 && type[i] < 0x7f ? static_cast<char>(type[i]) : '?');
    kind = "an AIFF-C file of samples coded as '" + name + "'";
    return false;
}

} // namespace

SourceFileStructure checkAiff(juce::InputStream& rawStream, int64 fileSize)
{
    // A file may hold chunks by the million: their headers are read through a buffer.
    juce::BufferedInputStream stream(rawStream, 1 << 16);
    uint8_t header[12];
    if (! readAt(stream, 0, header, 12) || ! isId(header, "FORM") || ! (isId(header + 8, "AIFF") || isId(header + 8, "AIFC")))
        return {};

    // The reader takes the size as a signed number and walks chunks up to the end it gives.
    const int64 end = 8 + static_cast<int64>(static_cast<int32_t>(bigEndian32(header + 4)));
    int64 bytesPerFrame = 0;
    int64 dataBytes = -1;
    std::vector<ByteOverride> overrides;
    SkippedChunkRuns skipped(overrides, true);

    for (int64 position = 12; position < end && position < fileSize;)
    {
        uint8_t chunk[30];
        if (position + 8 > fileSize || ! readAt(stream, position, chunk, 8))
            break;
        const int64 body = position + 8;
        const auto length = static_cast<int64>(bigEndian32(chunk + 4));
        const int64 chunkEnd = body + length;

        // The reader acts on a version chunk too: it stops at one of another version.
        const bool seenAsItIs = isId(chunk, "SSND") || isId(chunk, "COMM") || isId(chunk, "FVER");
        const bool runGoesOn = seenAsItIs ? skipped.close()
                                          : skipped.add(position, chunkEnd + (chunkEnd & 1), isAiffMetadataTheReaderParses(chunk));
        if (! runGoesOn)
            return {};

        if (isId(chunk, "SSND"))
        {
            // Like WAV data, the samples may run past the end of a cut-off recording.
            if (length < 8 || ! readAt(stream, body, chunk + 8, 4))
                return {};
            const auto offset = static_cast<int64>(bigEndian32(chunk + 8));
            if (offset > length - 8)
                return {};
            const int64 dataStart = body + 8 + offset;
            dataBytes = std::max<int64>(0, std::min(chunkEnd, fileSize) - dataStart);
        }
        else
        {
            // A chunk cut off by the end of the file: the reader skips it, reaches the end and
            // stops. Only a description of the samples cut short leaves nothing to read.
            const bool cut = chunkEnd > fileSize;
            if (isId(chunk, "COMM"))
            {
                if (cut || length < 18 || ! readAt(stream, body, chunk + 8, std::min<int>(22, static_cast<int>(length))))
                    return {};
                const auto channels = bigEndian16(chunk + 8);
                const auto bits = bigEndian16(chunk + 14);
                // The reader reads a coding only from a chunk longer than the plain AIFF one.
                juce::String kind;
                if (length > 18 && (length < 22 || ! isDecodedCompression(chunk + 26, kind)))
                    return kindNotRead(kind);
                if (channels < 1 || bits < 1 || bits > 64)
                    return {};
                if (channels > maxSourceChannels)
                    return kindNotRead("an AIFF file of " + juce::String(channels) + " channels (at most "
                        + juce::String(maxSourceChannels) + " are read)");
                if (! isPlainSampleSize(bits))
                    return kindNotRead("an AIFF file of " + juce::String(bits) + "-bit samples");
                bytesPerFrame = static_cast<int64>(channels) * (bits / 8);
            }

            if (cut)
                break;
        }

        position = chunkEnd + (chunkEnd & 1);
    }

    if (! skipped.close() || bytesPerFrame == 0 || dataBytes < 0)
        return {};
    auto result = plainSamples(dataBytes, bytesPerFrame);
    result.overrides = std::move(overrides);
    return result;
}

} // namespace orv::plugin::detail
