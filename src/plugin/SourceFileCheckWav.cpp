#include "plugin/SourceFileFormatChecks.h"
#include "plugin/SourceFileLimits.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orv::plugin::detail
{

using juce::int64;

namespace
{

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

// What a WAV file of samples in format `tag` holds, for a refusal: the common compressed codings
// by name, any other by its number.
juce::String samplesCodedAs(unsigned tag)
{
    const char* name = tag == 2 ? "MS ADPCM"
        : tag == 6          ? "A-law"
        : tag == 7          ? "mu-law"
        : tag == 0x11       ? "IMA ADPCM"
        : tag == 0x31       ? "GSM 6.10"
        : tag == 0x50       ? "MPEG"
        : tag == 0x55       ? "MP3"
                            : nullptr;
    const auto number = "format 0x" + juce::String::toHexString(static_cast<int>(tag)).paddedLeft('0', 4);
    return "a WAV file of samples coded as " + (name != nullptr ? juce::String(name) + " (" + number + ")" : number);
}

// An extensible WAV's sub-format: JUCE's reader decodes integer and floating-point samples (the
// GUIDs of format tags 1 and 3) and Ambisonic B-format integer samples. Any other is refused as
// what it is, with `kind` set.
bool isDecodedSubFormat(const uint8_t* guid, bool& isFloat, juce::String& kind)
{
    static const uint8_t standardTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    static const uint8_t ambisonicTail[12] = { 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
    const auto code = littleEndian32(guid);
    const bool standard = std::memcmp(guid + 4, standardTail, 12) == 0;
    isFloat = standard && code == 3;
    if (isFloat || (code == 1 && (standard || std::memcmp(guid + 4, ambisonicTail, 12) == 0)))
        return true;
    kind = standard && code <= 0xffff ? samplesCodedAs(code) : "a WAV file of samples in a format named by an unknown GUID";
    return false;
}

// The "fmt " chunk: plain integer or float samples of a size the reader decodes and a rate it
// can divide by, or a tag that hands the stream to the Ogg Vorbis reader. Samples of another
// coding or size are refused as a kind the reader does not decode. The extensible form needs its
// full header; its channel mask, which the reader negates as a signed number when the top bit is
// set, is shown to the reader without that bit (the program never uses the mask).
WavFormatVerdict readWavFormat(juce::InputStream& stream, int64 body, int64 length, int64& bytesPerFrame,
    std::vector<ByteOverride>& overrides, juce::String& kind)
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
    if (channels < 1 || rate < 1 || rate > 0x7fffffffu)
        return WavFormatVerdict::refused;
    if (channels > maxSourceChannels)
    {
        kind = "a WAV file of " + juce::String(channels) + " channels (at most " + juce::String(maxSourceChannels) + " are read)";
        return WavFormatVerdict::refused;
    }

    bool isFloat = tag == 3;
    if (tag == 0xfffe)
    {
        if (length < 40)
            return WavFormatVerdict::refused;
        if (! isDecodedSubFormat(bytes + 24, isFloat, kind))
            return WavFormatVerdict::refused;
        if ((bytes[23] & 0x80) != 0)
            overrides.push_back({ body + 23, static_cast<uint8_t>(bytes[23] & 0x7f) });
    }
    else if (tag != 1 && tag != 3)
    {
        kind = samplesCodedAs(tag);
        return WavFormatVerdict::refused;
    }

    if (! isPlainSampleSize(bits))
    {
        if (bits >= 1 && bits <= 64)
            kind = "a WAV file of " + juce::String(bits) + "-bit " + (isFloat ? "floating-point " : "") + "samples";
        return WavFormatVerdict::refused;
    }

    bytesPerFrame = static_cast<int64>(channels) * (bits / 8);
    return WavFormatVerdict::plainSamples;
}

// Chunks JUCE's WAV reader turns into metadata strings while it opens the file: broadcast,
// sampler and instrument information, cue points, XML documents, lists of text and of cue labels,
// loop information. The program uses none of it, and the reader's work on these grows with their
// size (a million cue points took it most of a minute and 1.7 GB; an XML document nested deeply
// enough overflows its stack): it is shown each as a chunk it skips.
bool isWavMetadataTheReaderParses(const uint8_t* id)
{
    return isId(id, "bext") || isId(id, "smpl") || isId(id, "inst") || isId(id, "INST") || isId(id, "cue ")
        || isId(id, "axml") || isId(id, "iXML") || isId(id, "LIST") || isId(id, "acid") || isId(id, "Trkn");
}

// At any chunk of zero bytes but these, JUCE's WAV reader stops walking.
bool isKnownToTheWavReader(const uint8_t* id)
{
    return isWavMetadataTheReaderParses(id) || isId(id, "fmt ") || isId(id, "data");
}

} // namespace

SourceFileStructure checkWav(juce::InputStream& rawStream, int64 fileSize)
{
    // A file may hold chunks by the million: their headers are read through a buffer.
    juce::BufferedInputStream stream(rawStream, 1 << 16);
    uint8_t header[12];
    if (! readAt(stream, 0, header, 12) || ! isId(header + 8, "WAVE"))
        return {};

    // JUCE's reader takes RIFF and RF64 files only: not the big-endian form, nor the 64-bit
    // sizes of BW64 (ITU-R BS.2088), which it would not open.
    if (isId(header, "RIFX"))
        return kindNotRead("a RIFX file (a WAV file of big-endian samples)");
    if (isId(header, "BW64"))
        return kindNotRead("a BW64 file (a WAV file of 64-bit sizes for broadcast)");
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
    SkippedChunkRuns skipped(overrides, false);

    while (position < end && position < fileSize)
    {
        uint8_t chunk[12];
        if (position + 8 > fileSize || ! readAt(stream, position, chunk, 8))
            break; // a few stray bytes at the end: the reader stops there too

        const int64 body = position + 8;
        int64 length = static_cast<int64>(littleEndian32(chunk + 4));
        const int64 next = body + length + (length & 1);
        const bool seenAsItIs = isId(chunk, "data") || isId(chunk, "fmt ");
        if (seenAsItIs || (length == 0 && ! isKnownToTheWavReader(chunk)))
        {
            if (! skipped.close())
                return {};
        }
        // A chunk of metadata of zero bytes costs the reader nothing; shown alone as a chunk it
        // skips, it would stop the reader's walk.
        else if (! skipped.add(position, next, isWavMetadataTheReaderParses(chunk) && length > 0))
        {
            return {};
        }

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

        if (body + length > fileSize)
        {
            // A chunk cut off by the end of the file (a copy cut short, or a chunk after an odd
            // one written without its pad byte, read from the wrong place): the reader skips it,
            // reaches the end and stops. Only a format cut short leaves nothing to read.
            if (isId(chunk, "fmt "))
                return {};
            break;
        }

        if (isId(chunk, "fmt "))
        {
            juce::String kind;
            const auto verdict = readWavFormat(stream, body, length, bytesPerFrame, overrides, kind);
            if (verdict == WavFormatVerdict::refused)
                return kindNotRead(kind);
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

        position = next;
    }

    if (! skipped.close() || ! haveFormat || dataBytes < 0)
        return {};
    auto result = plainSamples(dataBytes, bytesPerFrame);
    result.overrides = std::move(overrides);
    return result;
}

} // namespace orv::plugin::detail
