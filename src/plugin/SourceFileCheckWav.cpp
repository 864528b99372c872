#include "plugin/SourceFileCheckParts.h"

#include <algorithm>
#include <vector>

namespace orv::plugin::detail
{

namespace
{

// The sub-chunks of a LIST "adtl" chunk must tile it: JUCE's reader steps from one to the next
// until it reaches the chunk's end, and a label shorter than its fixed fields reads the rest of
// the file as its text.
bool associatedDataFits(juce::InputStream& stream, int64 start, int64 end)
{
    for (int64 position = start; position < end;)
    {
        uint8_t header[8];
        if (position + 8 > end || ! readAt(stream, position, header, 8))
            return false;
        const auto length = static_cast<int64>(littleEndian32(header + 4));
        const bool isText = isId(header, "labl") || isId(header, "note");
        if ((isText && length < 4) || (isId(header, "ltxt") && length < 20) || position + 8 + length > end)
            return false;
        position += 8 + length + (length & 1);
    }
    return true;
}

enum class WavFormatVerdict
{
    refused,
    plainSamples,
    handedToOggVorbis,
};

// The format tags for which JUCE's WAV reader stops reading the file and hands the whole stream,
// from its start, to its Ogg Vorbis reader.
bool isOggVorbisTag(unsigned tag)
{
    return tag == 0x674f || tag == 0x6750 || tag == 0x6751 || tag == 0x676f || tag == 0x6770 || tag == 0x6771;
}

// The "fmt " chunk: plain integer or float samples of a size the reader decodes and a rate it
// can divide by, or a tag that hands the stream to the Ogg Vorbis reader. The extensible form
// needs its full header; its channel mask, which the reader negates as a signed number when the
// top bit is set, is shown to the reader without that bit (the program never uses the mask).
WavFormatVerdict readWavFormat(juce::InputStream& stream, int64 body, int64 length, int64& bytesPerFrame,
    std::vector<ByteOverride>& overrides)
{
    uint8_t bytes[40] = {};
    if (length < 16 || ! readAt(stream, body, bytes, static_cast<int>(std::min<int64>(length, 40))))
        return WavFormatVerdict::refused;

    const auto tag = littleEndian16(bytes);
    if (isOggVorbisTag(tag))
        return WavFormatVerdict::handedToOggVorbis;

    const auto channels = littleEndian16(bytes + 2);
    const auto rate = littleEndian32(bytes + 4);
    const auto bits = littleEndian16(bytes + 14);
    if (channels < 1 || channels > maxChannels || rate < 1 || rate > 0x7fffffffu || ! isPlainSampleSize(bits))
        return WavFormatVerdict::refused;

    if (tag == 0xfffe)
    {
        if (length < 40)
            return WavFormatVerdict::refused;
        if ((bytes[23] & 0x80) != 0)
            overrides.push_back({ body + 23, static_cast<uint8_t>(bytes[23] & 0x7f) });
    }

    bytesPerFrame = static_cast<int64>(channels) * (bits / 8);
    return WavFormatVerdict::plainSamples;
}

// Chunks whose body JUCE's WAV reader allocates as declared before reading it: one that runs
// past the end of the file could claim gigabytes.
bool isAllocatedAsDeclared(const uint8_t* id)
{
    return isId(id, "bext") || isId(id, "smpl") || isId(id, "inst") || isId(id, "INST") || isId(id, "cue ");
}

// Every chunk JUCE's WAV reader reads; at any other chunk of zero bytes it stops walking.
bool isKnownToTheWavReader(const uint8_t* id)
{
    return isAllocatedAsDeclared(id) || isId(id, "fmt ") || isId(id, "data") || isId(id, "axml") || isId(id, "iXML")
        || isId(id, "LIST") || isId(id, "acid") || isId(id, "Trkn");
}

// XML metadata that JUCE's reader would parse while it opens the file. More of these chunks than
// this are refused: the list of bytes to mask stays small.
bool isXmlMetadata(const uint8_t* id) { return isId(id, "iXML") || isId(id, "axml"); }
constexpr size_t maxMaskedChunks = 256;

} // namespace

SourceFileStructure checkWav(juce::InputStream& stream, int64 fileSize)
{
    uint8_t header[12];
    if (! readAt(stream, 0, header, 12) || ! isId(header + 8, "WAVE"))
        return {};

    const bool isRf64 = isId(header, "RF64");
    if (! isRf64 && ! isId(header, "RIFF"))
        return {};

    // Where the reader stops walking chunks: the end the RIFF header gives.
    int64 end = static_cast<int64>(littleEndian32(header + 4)) + 8;
    int64 position = 12;
    int64 rf64DataLength = 0;
    if (isRf64)
    {
        uint8_t ds64[36];
        if (! readAt(stream, 12, ds64, 36) || ! isId(ds64, "ds64"))
            return {};
        const auto length = static_cast<int64>(littleEndian32(ds64 + 4));
        const auto riffSize = littleEndian64(ds64 + 8);
        const auto dataSize = littleEndian64(ds64 + 16);
        // Sizes beyond 2^62 would overflow the reader's position arithmetic.
        if (length < 28 || 20 + length > fileSize || riffSize >= (1ull << 62) || dataSize >= (1ull << 62))
            return {};
        end = static_cast<int64>(riffSize) + 8;
        rf64DataLength = static_cast<int64>(dataSize);
        position = 20 + length + (length & 1);
    }

    int64 bytesPerFrame = 0;
    bool haveFormat = false;
    int64 dataBytes = -1;
    std::vector<ByteOverride> overrides;
    size_t maskedChunks = 0;

    while (position < end && position < fileSize)
    {
        uint8_t chunk[12];
        if (position + 8 > fileSize || ! readAt(stream, position, chunk, 8))
            break; // a few stray bytes at the end: the reader stops there too

        const int64 body = position + 8;
        int64 length = static_cast<int64>(littleEndian32(chunk + 4));

        if (isId(chunk, "data"))
        {
            // The sample data may run past the end of the file: a recording cut off before its
            // header was finished. The reader then stops at the end.
            if (isRf64 && rf64DataLength > 0)
                length = rf64DataLength;
            dataBytes = std::min(length, fileSize - body);
            position = body + length + (length & 1);
            continue;
        }

        if (length == 0 && ! isKnownToTheWavReader(chunk))
            break;

        if (isXmlMetadata(chunk) && length > 0)
        {
            if (++maskedChunks > maxMaskedChunks)
                return {};
            for (int i = 0; i < 4; ++i)
                overrides.push_back({ position + i, static_cast<uint8_t>("JUNK"[i]) });
        }

        const bool isAssociatedData = isId(chunk, "LIST") && length >= 4 && readAt(stream, body, chunk + 8, 4)
            && isId(chunk + 8, "adtl");

        if (body + length > fileSize)
        {
            // A chunk cut off by the end of the file (a copy cut short, or a chunk after an odd
            // one written without its pad byte, read from the wrong place). The reader allocates
            // some chunks as declared and walks a list of labels until its declared end for ever;
            // any other it reads no further than the file goes, then stops.
            if (isId(chunk, "fmt ") || isAllocatedAsDeclared(chunk) || isAssociatedData)
                return {};
            break;
        }

        if (isId(chunk, "fmt "))
        {
            const auto verdict = readWavFormat(stream, body, length, bytesPerFrame, overrides);
            if (verdict == WavFormatVerdict::refused)
                return {};
            if (verdict == WavFormatVerdict::handedToOggVorbis)
            {
                // The Ogg Vorbis reader reads the whole stream, with the bytes masked so far.
                MaskedInputStream seenByTheReader(stream, overrides);
                auto result = checkOggVorbis(seenByTheReader, fileSize);
                result.overrides = std::move(overrides);
                return result;
            }
            haveFormat = true;
        }
        else if (isAssociatedData)
        {
            // The reader walks the sub-chunks up to the padded end of the list.
            const int64 listEnd = body + length + (length & 1);
            if (listEnd > fileSize || ! associatedDataFits(stream, body + 4, listEnd))
                return {};
        }

        position = body + length + (length & 1);
    }

    if (! haveFormat || dataBytes < 0)
        return {};
    auto result = plainSamples(dataBytes, bytesPerFrame);
    result.overrides = std::move(overrides);
    return result;
}

} // namespace orv::plugin::detail
