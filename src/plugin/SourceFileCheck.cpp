#include "plugin/SourceFileCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace
{

using orv::plugin::ByteOverride;
using orv::plugin::MaskedInputStream;
using orv::plugin::SourceFileStructure;
using juce::int64;

// More channels than any recording carries; it also keeps one frame of the WAV and AIFF readers
// (at most 32 bits per sample) within the window they decode at a time.
constexpr unsigned maxChannels = 1024;

// Fixed-size reads at absolute positions; false when the stream holds fewer bytes there.
bool readAt(juce::InputStream& stream, int64 position, void* destination, int numBytes)
{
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
    result.framesItCanHold = bytesPerFrame > 0 ? std::max<int64>(0, dataBytes) / bytesPerFrame : 0;
    result.framesAreExact = true;
    return result;
}

// ---- WAV and RF64 ------------------------------------------------------------------------------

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

SourceFileStructure checkOggVorbis(juce::InputStream& rawStream, int64 fileSize);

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

// ---- AIFF and AIFF-C ---------------------------------------------------------------------------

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

// ---- FLAC --------------------------------------------------------------------------------------

SourceFileStructure checkFlac(juce::InputStream& stream, int64 fileSize)
{
    int64 position = 0;

    // A leading ID3v2 tag, which the decoder skips.
    uint8_t id3[10];
    if (readAt(stream, 0, id3, 10) && std::memcmp(id3, "ID3", 3) == 0)
    {
        if ((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80)
            return {};
        const int64 tagBytes = static_cast<int64>(id3[6]) << 21 | id3[7] << 14 | id3[8] << 7 | id3[9];
        position = 10 + tagBytes + ((id3[5] & 0x10) != 0 ? 10 : 0);
    }

    uint8_t magic[4];
    if (! readAt(stream, position, magic, 4) || ! isId(magic, "fLaC"))
        return {};
    position += 4;

    // STREAMINFO comes first; every metadata block must lie inside the file.
    uint8_t info[38];
    if (! readAt(stream, position, info, 38) || (info[0] & 0x7f) != 0 || bigEndian32(info) % (1u << 24) != 34)
        return {};

    const uint8_t* s = info + 4;
    const unsigned minBlock = bigEndian16(s);
    const unsigned maxBlock = bigEndian16(s + 2);
    const uint32_t minFrameBytes = static_cast<uint32_t>(s[4]) << 16 | s[5] << 8 | s[6];
    const uint32_t maxFrameBytes = static_cast<uint32_t>(s[7]) << 16 | s[8] << 8 | s[9];
    const uint32_t rate = static_cast<uint32_t>(s[10]) << 12 | s[11] << 4 | s[12] >> 4;
    const unsigned channels = ((s[12] >> 1) & 7) + 1;
    const unsigned bits = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;
    if (maxBlock < 16 || minBlock > maxBlock || rate == 0 || bits < 4
        || (minFrameBytes != 0 && maxFrameBytes != 0 && minFrameBytes > maxFrameBytes))
        return {};

    for (bool last = false; ! last;)
    {
        uint8_t block[4];
        if (! readAt(stream, position, block, 4) || (block[0] & 0x7f) == 127)
            return {};
        last = (block[0] & 0x80) != 0;
        position += 4 + (bigEndian32(block) & 0xffffff);
        if (position > fileSize)
            return {};
    }

    // A frame of at most maxBlock samples takes at least its header (6 bytes with the CRC-8),
    // 12 bits per channel (a constant subframe of 4-bit samples) and the CRC-16; the stream's
    // own smallest frame size, where it gives one, is a tighter floor.
    const int64 smallestFrame = std::max<int64>(minFrameBytes, 6 + (channels * 12 + 7) / 8 + 2);
    SourceFileStructure result;
    result.readable = true;
    result.framesItCanHold = (fileSize - position + smallestFrame - 1) / smallestFrame * maxBlock;
    return result;
}

// ---- Ogg Vorbis --------------------------------------------------------------------------------

// Reads a Vorbis header packet bit by bit, least significant bit first, as the Vorbis bit
// packer writes it. Reading past the end sets `exhausted` and gives zeros.
class VorbisBits
{
public:
    explicit VorbisBits(const std::vector<uint8_t>& packet)
        : bytes(packet)
    {
    }

    uint32_t read(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
        {
            if (bit >= bytes.size() * 8)
            {
                exhausted = true;
                return 0;
            }
            value |= static_cast<uint32_t>((bytes[bit / 8] >> (bit % 8)) & 1u) << i;
            ++bit;
        }
        return value;
    }

    // Skips count bits when that many are left.
    bool skip(uint64_t count)
    {
        if (count > bytes.size() * 8 - bit)
        {
            exhausted = true;
            return false;
        }
        bit += static_cast<size_t>(count);
        return true;
    }

    bool exhausted = false;

private:
    const std::vector<uint8_t>& bytes;
    size_t bit = 0;
};

int ilog(uint32_t value)
{
    int bits = 0;
    for (; value != 0; value >>= 1)
        ++bits;
    return bits;
}

// The largest r with r^dimensions <= entries (a codebook's lookup type 1 value count).
uint64_t lookup1Values(uint32_t entries, uint32_t dimensions)
{
    const auto powerFits = [&](uint64_t r) {
        uint64_t power = 1;
        for (uint32_t d = 0; d < dimensions && power <= entries; ++d)
            power *= r;
        return power <= entries;
    };
    auto r = static_cast<uint64_t>(std::pow(static_cast<double>(entries), 1.0 / dimensions));
    while (r > 0 && ! powerFits(r))
        --r;
    while (powerFits(r + 1))
        ++r;
    return r;
}

struct VorbisIdentification
{
    unsigned channels = 0;
    unsigned longBlock = 0;
};

bool readVorbisIdentification(const std::vector<uint8_t>& packet, VorbisIdentification& id)
{
    if (packet.size() < 30 || packet[0] != 1 || std::memcmp(packet.data() + 1, "vorbis", 6) != 0)
        return false;
    const auto version = littleEndian32(packet.data() + 7);
    id.channels = packet[11];
    const auto rate = littleEndian32(packet.data() + 12);
    const unsigned shortExponent = packet[28] & 15;
    const unsigned longExponent = packet[28] >> 4;
    id.longBlock = 1u << longExponent;
    return version == 0 && id.channels >= 1 && rate >= 1 && shortExponent >= 6 && longExponent <= 13
        && shortExponent <= longExponent && (packet[29] & 1) != 0;
}

// The setup header, walked field by field. Besides its own consistency, every codebook a residue
// uses must have at least one dimension: libvorbis divides by it while decoding.
bool vorbisSetupIsSound(const std::vector<uint8_t>& packet, unsigned channels)
{
    if (packet.size() < 7 || packet[0] != 5 || std::memcmp(packet.data() + 1, "vorbis", 6) != 0)
        return false;
    VorbisBits bits(packet);
    bits.skip(56);

    const unsigned codebooks = bits.read(8) + 1;
    std::vector<uint32_t> dimensions(codebooks);
    for (unsigned b = 0; b < codebooks && ! bits.exhausted; ++b)
    {
        if (bits.read(24) != 0x564342)
            return false;
        dimensions[b] = bits.read(16);
        const uint32_t entries = bits.read(24);
        // The codeword lengths must make a complete prefix code (their Kraft sum, in units of
        // 2^-32, is exactly 2^32), or hold a single codeword: libvorbis clears the book of any
        // other and decodes with it all the same, dividing by its dimension, now zero.
        uint64_t kraftSum = 0;
        uint32_t used = 0;
        if (bits.read(1) != 0) // ordered
        {
            uint32_t entry = 0;
            for (unsigned length = bits.read(5) + 1; entry < entries && ! bits.exhausted; ++length)
            {
                const uint32_t count = bits.read(ilog(entries - entry));
                entry += count;
                if (entry > entries || length > 32)
                    return false;
                kraftSum += static_cast<uint64_t>(count) << (32 - length);
                used += count;
            }
        }
        else
        {
            const bool sparse = bits.read(1) != 0;
            for (uint32_t e = 0; e < entries && ! bits.exhausted; ++e)
                if (! sparse || bits.read(1) != 0)
                {
                    kraftSum += 1ull << (32 - (bits.read(5) + 1));
                    ++used;
                }
        }
        if (used == 0 || (used > 1 && kraftSum != (1ull << 32)))
            return false;

        const unsigned lookup = bits.read(4);
        if (lookup > 2)
            return false;
        if (lookup != 0)
        {
            bits.skip(64); // minimum and delta
            const unsigned valueBits = bits.read(4) + 1;
            bits.read(1);
            if (lookup == 1 && dimensions[b] == 0)
                return false;
            const uint64_t values = lookup == 1 ? lookup1Values(entries, dimensions[b])
                                                : static_cast<uint64_t>(entries) * dimensions[b];
            bits.skip(values * valueBits);
        }
    }

    const unsigned times = bits.read(6) + 1;
    for (unsigned t = 0; t < times; ++t)
        if (bits.read(16) != 0)
            return false;

    const unsigned floors = bits.read(6) + 1;
    for (unsigned f = 0; f < floors && ! bits.exhausted; ++f)
    {
        const unsigned type = bits.read(16);
        if (type == 0)
        {
            bits.skip(8 + 16 + 16 + 6 + 8);
            const unsigned books = bits.read(4) + 1;
            for (unsigned i = 0; i < books; ++i)
                if (bits.read(8) >= codebooks)
                    return false;
        }
        else if (type == 1)
        {
            const unsigned partitions = bits.read(5);
            std::array<unsigned, 32> partitionClass {};
            int maximumClass = -1;
            for (unsigned p = 0; p < partitions; ++p)
            {
                partitionClass[p] = bits.read(4);
                maximumClass = std::max(maximumClass, static_cast<int>(partitionClass[p]));
            }
            std::array<unsigned, 16> classDimensions {};
            for (int c = 0; c <= maximumClass; ++c)
            {
                classDimensions[static_cast<size_t>(c)] = bits.read(3) + 1;
                const unsigned subclasses = bits.read(2);
                if (subclasses != 0 && bits.read(8) >= codebooks)
                    return false;
                for (unsigned k = 0; k < (1u << subclasses); ++k)
                    if (bits.read(8) > codebooks) // the book number plus one; 0 is none
                        return false;
            }
            bits.read(2);
            const int rangeBits = static_cast<int>(bits.read(4));
            unsigned points = 2;
            for (unsigned p = 0; p < partitions; ++p)
            {
                points += classDimensions[partitionClass[p]];
                bits.skip(static_cast<uint64_t>(classDimensions[partitionClass[p]]) * static_cast<uint64_t>(rangeBits));
            }
            if (points > 65)
                return false;
        }
        else
        {
            return false;
        }
    }

    const unsigned residues = bits.read(6) + 1;
    for (unsigned r = 0; r < residues && ! bits.exhausted; ++r)
    {
        if (bits.read(16) > 2)
            return false;
        bits.skip(24 + 24 + 24);
        const unsigned classifications = bits.read(6) + 1;
        const unsigned classBook = bits.read(8);
        if (classBook >= codebooks || dimensions[classBook] == 0)
            return false;
        std::vector<unsigned> cascade(classifications);
        for (auto& stages : cascade)
        {
            stages = bits.read(3);
            if (bits.read(1) != 0)
                stages |= bits.read(5) << 3;
        }
        for (const auto stages : cascade)
            for (int stage = 0; stage < 8; ++stage)
                if ((stages >> stage) & 1u)
                {
                    const unsigned book = bits.read(8);
                    if (book >= codebooks || dimensions[book] == 0)
                        return false;
                }
    }

    const unsigned mappings = bits.read(6) + 1;
    for (unsigned m = 0; m < mappings && ! bits.exhausted; ++m)
    {
        if (bits.read(16) != 0)
            return false;
        const unsigned submaps = bits.read(1) != 0 ? bits.read(4) + 1 : 1;
        if (bits.read(1) != 0)
        {
            const unsigned steps = bits.read(8) + 1;
            const int channelBits = ilog(channels - 1);
            for (unsigned i = 0; i < steps; ++i)
            {
                const unsigned magnitude = bits.read(channelBits);
                const unsigned angle = bits.read(channelBits);
                if (magnitude == angle || magnitude >= channels || angle >= channels)
                    return false;
            }
        }
        if (bits.read(2) != 0)
            return false;
        if (submaps > 1)
            for (unsigned c = 0; c < channels; ++c)
                if (bits.read(4) >= submaps)
                    return false;
        for (unsigned i = 0; i < submaps; ++i)
        {
            bits.read(8);
            if (bits.read(8) >= floors || bits.read(8) >= residues)
                return false;
        }
    }

    const unsigned modes = bits.read(6) + 1;
    for (unsigned m = 0; m < modes; ++m)
    {
        bits.read(1);
        if (bits.read(16) != 0 || bits.read(16) != 0 || bits.read(8) >= mappings)
            return false;
    }

    return bits.read(1) == 1 && ! bits.exhausted;
}

// One logical stream of the file, from its first page on: its header packets (of the comment
// only the start) and the number of packets it carries.
struct OggStream
{
    std::vector<std::vector<uint8_t>> headers;
    bool collecting = true;
    int64 packets = 0;
};

bool isVorbisStream(const OggStream& logical)
{
    return ! logical.headers.empty() && logical.headers[0].size() >= 7
        && std::memcmp(logical.headers[0].data() + 1, "vorbis", 6) == 0;
}

// Adds the packets of one page to the headers being collected.
void collectHeaders(OggStream& logical, const uint8_t* lacing, int segments, const uint8_t* body, bool continued)
{
    bool continuing = continued && ! logical.headers.empty();
    for (int i = 0; i < segments && logical.collecting; ++i)
    {
        if (! continuing)
            logical.headers.emplace_back();
        auto& packet = logical.headers.back();
        // The comment packet may carry pictures: only its start is kept.
        if (logical.headers.size() != 2 || packet.size() < 16)
            packet.insert(packet.end(), body, body + lacing[i]);
        body += lacing[i];
        continuing = lacing[i] == 255;
        if (! continuing && logical.headers.size() == 3)
            logical.collecting = false;
    }
}

// The next position at or after `position` where the capture pattern "OggS" starts, or the end.
int64 nextCapturePattern(juce::InputStream& stream, int64 position, int64 fileSize)
{
    uint8_t block[4096];
    for (; position + 4 <= fileSize; position += static_cast<int64>(sizeof(block)) - 3)
    {
        const int count = static_cast<int>(std::min<int64>(sizeof(block), fileSize - position));
        if (! readAt(stream, position, block, count))
            break;
        for (int i = 0; i + 4 <= count; ++i)
            if (isId(block + i, "OggS"))
                return position + i;
    }
    return fileSize;
}

// Walks every page of the file (skipping damage up to the next capture pattern, as libogg
// does), checks the identification and setup headers of every Vorbis stream and bounds the
// frames by the number of packets: a Vorbis packet adds at most half a long block.
SourceFileStructure checkOggVorbis(juce::InputStream& rawStream, int64 fileSize)
{
    juce::BufferedInputStream stream(rawStream, 1 << 16);
    std::vector<OggStream> links;
    std::map<uint32_t, size_t> linkOfSerial;
    uint8_t header[27 + 255];
    std::vector<uint8_t> body;

    for (int64 position = nextCapturePattern(stream, 0, fileSize); position + 27 <= fileSize;)
    {
        const bool isPage = readAt(stream, position, header, 27) && isId(header, "OggS") && header[4] == 0
            && readAt(stream, position + 27, header + 27, header[26]);
        const int segments = header[26];
        int64 bodyBytes = 0;
        for (int i = 0; isPage && i < segments; ++i)
            bodyBytes += header[27 + i];
        const int64 headerBytes = 27 + segments;
        if (! isPage || position + headerBytes + bodyBytes > fileSize)
        {
            position = nextCapturePattern(stream, position + 1, fileSize);
            continue;
        }

        const auto serial = littleEndian32(header + 14);
        if ((header[5] & 2) != 0 || linkOfSerial.count(serial) == 0)
        {
            linkOfSerial[serial] = links.size();
            links.emplace_back();
            links.back().collecting = (header[5] & 2) != 0;
        }
        auto& logical = links[linkOfSerial[serial]];

        if (logical.collecting)
        {
            body.resize(static_cast<size_t>(bodyBytes));
            if (! readAt(stream, position + headerBytes, body.data(), static_cast<int>(bodyBytes)))
                return {};
            collectHeaders(logical, header + 27, segments, body.data(), (header[5] & 1) != 0);
        }

        for (int i = 0; i < segments; ++i)
            if (header[27 + i] < 255)
                ++logical.packets;

        position += headerBytes + bodyBytes;
    }

    SourceFileStructure result;
    unsigned channels = 0;
    for (const auto& logical : links)
    {
        if (! isVorbisStream(logical))
            continue;
        VorbisIdentification id;
        if (logical.headers.size() < 3 || ! readVorbisIdentification(logical.headers[0], id)
            || ! vorbisSetupIsSound(logical.headers[2], id.channels))
            return {};
        // The reader takes the first stream's channel count for all that follow.
        if (channels != 0 && id.channels != channels)
            return {};
        channels = id.channels;
        result.framesItCanHold += logical.packets * (id.longBlock / 2);
    }
    result.readable = channels != 0;
    return result;
}

} // namespace

orv::plugin::MaskedInputStream::MaskedInputStream(juce::InputStream& sourceStream, std::vector<ByteOverride> masked)
    : source(&sourceStream, false),
      overrides(std::move(masked))
{
}

orv::plugin::MaskedInputStream::MaskedInputStream(std::unique_ptr<juce::InputStream> sourceStream,
    std::vector<ByteOverride> masked)
    : source(sourceStream.release(), true),
      overrides(std::move(masked))
{
}

int orv::plugin::MaskedInputStream::read(void* destination, int numBytes)
{
    const int64 start = source->getPosition();
    const int count = source->read(destination, numBytes);
    auto* bytes = static_cast<uint8_t*>(destination);
    auto next = std::lower_bound(overrides.begin(), overrides.end(), start,
        [](const ByteOverride& byte, int64 position) { return byte.position < position; });
    for (; count > 0 && next != overrides.end() && next->position < start + count; ++next)
        bytes[next->position - start] = next->value;
    return count;
}

orv::plugin::SourceFileStructure orv::plugin::checkSourceFileStructure(juce::InputStream& stream,
    const juce::String& formatName)
{
    const int64 fileSize = stream.getTotalLength();
    if (fileSize <= 0)
        return {};

    if (formatName == "WAV file")
        return checkWav(stream, fileSize);
    if (formatName == "AIFF file")
        return checkAiff(stream, fileSize);
    if (formatName == "FLAC file")
        return checkFlac(stream, fileSize);
    if (formatName == "Ogg-Vorbis file")
        return checkOggVorbis(stream, fileSize);
    return {};
}
