#include "plugin/SourceFileCheckParts.h"

#include <algorithm>

namespace orv::plugin::detail
{

namespace
{

// A comment list gives a count of comments whose sizes follow one by one; the reader takes the
// count as given and reads each comment's text, up to 64 kB, on past the chunk. Every comment
// (time stamp, marker, the length of its text, then the text padded to an even count) must lie
// inside the chunk.
bool commentsFit(juce::InputStream& stream, int64 body, int64 length)
{
    uint8_t count[2];
    if (length < 2 || ! readAt(stream, body, count, 2))
        return false;
    int64 position = body + 2;
    for (unsigned i = 0; i < bigEndian16(count); ++i)
    {
        uint8_t entry[8];
        if (! readAt(stream, position, entry, 8))
            return false;
        const int textBytes = bigEndian16(entry + 6);
        position += 8 + textBytes + (textBytes & 1);
        if (position > body + length)
            return false;
    }
    return true;
}

// A marker list gives a count of markers: id, position and a name of at most 255 bytes, which
// some writers pad to an even size and others do not. The reader reads as many markers as the
// count says, wherever that leads it, and goes on after the chunk; what it reads is bounded by
// the count, which the chunk must be able to hold in either layout (7 bytes a marker at least).
bool markersFit(juce::InputStream& stream, int64 body, int64 length)
{
    uint8_t count[2];
    return length >= 2 && readAt(stream, body, count, 2) && 7 * static_cast<int64>(bigEndian16(count)) <= length - 2;
}

} // namespace

SourceFileStructure checkAiff(juce::InputStream& stream, int64 fileSize)
{
    uint8_t header[12];
    if (! readAt(stream, 0, header, 12) || ! isId(header, "FORM") || ! (isId(header + 8, "AIFF") || isId(header + 8, "AIFC")))
        return {};

    // The reader takes the size as a signed number and walks chunks up to the end it gives.
    const int64 end = 8 + static_cast<int64>(static_cast<int32_t>(bigEndian32(header + 4)));
    int64 bytesPerFrame = 0;
    int64 dataBytes = -1;

    for (int64 position = 12; position < end && position < fileSize;)
    {
        uint8_t chunk[26];
        if (position + 8 > fileSize || ! readAt(stream, position, chunk, 8))
            break;
        const int64 body = position + 8;
        const auto length = static_cast<int64>(bigEndian32(chunk + 4));
        const int64 chunkEnd = body + length;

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
            // A chunk cut off by the end of the file: the reader allocates an instrument chunk as
            // declared and reads comments on past the chunk, each as long as it says; any other it
            // reads no further than the file goes, then stops.
            const bool cut = chunkEnd > fileSize;
            if (cut && (isId(chunk, "COMM") || isId(chunk, "INST") || isId(chunk, "COMT")))
                return {};

            if (isId(chunk, "COMM"))
            {
                if (length < 18 || ! readAt(stream, body, chunk + 8, 18))
                    return {};
                const auto channels = bigEndian16(chunk + 8);
                const auto bits = bigEndian16(chunk + 14);
                if (channels < 1 || channels > maxChannels || ! isPlainSampleSize(bits))
                    return {};
                bytesPerFrame = static_cast<int64>(channels) * (bits / 8);
            }
            else if ((isId(chunk, "MARK") && ! markersFit(stream, body, std::min(length, fileSize - body)))
                     || (isId(chunk, "COMT") && ! commentsFit(stream, body, length)))
            {
                return {};
            }

            if (cut)
                break;
        }

        position = chunkEnd + (chunkEnd & 1);
    }

    if (bytesPerFrame == 0 || dataBytes < 0)
        return {};
    return plainSamples(dataBytes, bytesPerFrame);
}

} // namespace orv::plugin::detail
