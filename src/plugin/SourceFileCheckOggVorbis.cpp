#include "plugin/SourceFileFormatChecks.h"
#include "plugin/VorbisStartPosition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace orv::plugin::detail
{

using juce::int64;

namespace
{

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
    uint32_t rate = 0;
    unsigned shortBlock = 0;
    unsigned longBlock = 0;
};

bool readVorbisIdentification(const std::vector<uint8_t>& packet, VorbisIdentification& id)
{
    if (packet.size() < 30 || packet[0] != 1 || std::memcmp(packet.data() + 1, "vorbis", 6) != 0)
        return false;
    const auto version = littleEndian32(packet.data() + 7);
    id.channels = packet[11];
    id.rate = littleEndian32(packet.data() + 12);
    const unsigned shortExponent = packet[28] & 15;
    const unsigned longExponent = packet[28] >> 4;
    id.shortBlock = 1u << shortExponent;
    id.longBlock = 1u << longExponent;
    return version == 0 && id.channels >= 1 && id.rate >= 1 && shortExponent >= 6 && longExponent <= 13
        && shortExponent <= longExponent && (packet[29] & 1) != 0;
}

// The setup header, walked field by field. Besides its own consistency, every codebook a residue
// uses must have at least one dimension: libvorbis divides by it while decoding. Gives, for each
// mode, whether it uses the long block.
bool vorbisSetupIsSound(const std::vector<uint8_t>& packet, unsigned channels, std::vector<bool>& modeIsLong)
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
    modeIsLong.clear();
    for (unsigned m = 0; m < modes; ++m)
    {
        modeIsLong.push_back(bits.read(1) != 0);
        if (bits.read(16) != 0 || bits.read(16) != 0 || bits.read(8) >= mappings)
            return false;
    }

    return bits.read(1) == 1 && ! bits.exhausted;
}

// One logical stream of the file, from its first page on: its header packets (of the comment
// only the start), the number of packets it carries and the position (in frames) its last page
// gives, -1 where no page gives one; and the link it belongs to: streams whose first pages come
// together at the start of a link play at once, and the reader plays only the first Vorbis
// stream of each link.
struct OggStream
{
    std::vector<std::vector<uint8_t>> headers;
    bool collecting = true;
    int64 packets = 0;
    int64 lastGranule = -1;
    int64 lastGranulePage = -1; // where the page giving lastGranule starts
    size_t link = 0;
    // A sound Vorbis stream's identification, once its headers are complete.
    bool soundVorbis = false;
    VorbisIdentification id;
    // Where libvorbisfile takes it to start, from the packets after its headers; the first byte
    // of a packet that goes on to the next page (-2: none goes on); where the
    // page on which the start was settled begins.
    std::optional<VorbisStartPosition> start;
    int unfinishedPacket = -2;
    int64 startSettledAtPage = -1;
};

bool isVorbisStream(const OggStream& logical)
{
    return ! logical.headers.empty() && logical.headers[0].size() >= 7
        && std::memcmp(logical.headers[0].data() + 1, "vorbis", 6) == 0;
}

// The audio codec of a stream other than Vorbis, by its first packet; empty when it is none the
// program knows of (and so cannot tell from damage).
juce::String otherCodec(const OggStream& logical)
{
    if (logical.headers.empty())
        return {};
    const auto& packet = logical.headers[0];
    const auto startsWith = [&packet](const char* magic, size_t size)
    { return packet.size() >= size && std::memcmp(packet.data(), magic, size) == 0; };
    if (startsWith("OpusHead", 8))
        return "Opus";
    if (startsWith("\x7f" "FLAC", 5))
        return "FLAC";
    if (startsWith("Speex   ", 8))
        return "Speex";
    return {};
}

// Adds the packets of one page to the headers being collected; returns the number of segments
// that went to them.
int collectHeaders(OggStream& logical, const uint8_t* lacing, int segments, const uint8_t* body, bool continued)
{
    bool continuing = continued && ! logical.headers.empty();
    int i = 0;
    for (; i < segments && logical.collecting; ++i)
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
    return i;
}

// Once a stream's three headers are in: whether it is sound Vorbis, and if so, a count of where
// libvorbisfile takes it to start.
void headersComplete(OggStream& logical)
{
    std::vector<bool> modeIsLong;
    auto& id = logical.id;
    logical.soundVorbis = isVorbisStream(logical) && logical.headers.size() >= 3
        && readVorbisIdentification(logical.headers[0], id) && vorbisSetupIsSound(logical.headers[2], id.channels, modeIsLong);
    if (logical.soundVorbis)
        logical.start.emplace(static_cast<int>(id.shortBlock), static_cast<int>(id.longBlock), std::move(modeIsLong));
}

// Counts the packets completed on a page after the headers, from segment `from` on, as libogg
// assembles them: a packet that goes on to the next page is completed there, and is dropped where
// the next page does not continue it; the start of a packet continued from a page not seen is
// skipped.
void countAudioPackets(OggStream& logical, const uint8_t* lacing, int from, int segments, const uint8_t* body, bool continued)
{
    int i = from;
    for (int s = 0; s < from; ++s)
        body += lacing[s];
    if (from == 0)
    {
        if (! continued)
            logical.unfinishedPacket = -2;
        else if (logical.unfinishedPacket == -2)
            for (bool skipping = true; i < segments && skipping; body += lacing[i], ++i)
                skipping = lacing[i] == 255;
    }
    for (; i < segments; body += lacing[i], ++i)
    {
        const int firstByte = logical.unfinishedPacket >= 0 ? logical.unfinishedPacket : lacing[i] > 0 ? body[0] : -1;
        logical.unfinishedPacket = lacing[i] < 255 ? -2 : firstByte;
        if (lacing[i] < 255)
            logical.start->addPacket(firstByte);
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

} // namespace

// Walks every page of the file (skipping damage up to the next capture pattern, as libogg
// does), checks the identification and setup headers of the Vorbis stream of every link the
// reader is shown and bounds the frames by the number of packets: a Vorbis packet adds at most
// half a long block.
//
// The reader takes the first link's channel count and rate for every link that follows: it would
// decode a link of fewer channels past its buffers and play one of another rate at the wrong
// pitch, and it cannot open a file with a link of no Vorbis stream. The reader is shown the file
// as ending where the first such link starts, and plays what comes before it.
SourceFileStructure checkOggVorbis(juce::InputStream& rawStream, int64 fileSize)
{
    juce::BufferedInputStream stream(rawStream, 1 << 16);
    std::vector<OggStream> streams;
    std::vector<int64> linkStarts; // where each link's first page is
    std::map<uint32_t, size_t> streamOfSerial;
    bool previousPageStartedAStream = false;
    std::vector<size_t> startsBeingCounted; // streams whose headers are in and whose start is not settled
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
        const bool startsAStream = (header[5] & 2) != 0;
        if (startsAStream && (! previousPageStartedAStream || linkStarts.empty()))
            linkStarts.push_back(position);
        previousPageStartedAStream = startsAStream;
        if (startsAStream)
        {
            for (const auto index : startsBeingCounted)
                streams[index].start->settleWithoutPage();
            startsBeingCounted.clear();
        }
        if (startsAStream || streamOfSerial.count(serial) == 0)
        {
            streamOfSerial[serial] = streams.size();
            streams.emplace_back();
            streams.back().collecting = startsAStream;
            streams.back().link = linkStarts.empty() ? 0 : linkStarts.size() - 1;
        }
        const auto index = streamOfSerial[serial];
        auto& logical = streams[index];
        const auto granule = static_cast<int64>(littleEndian64(header + 6));

        const bool collecting = logical.collecting;
        if (collecting || (logical.start && ! logical.start->isSettled()))
        {
            body.resize(static_cast<size_t>(bodyBytes));
            if (! readAt(stream, position + headerBytes, body.data(), static_cast<int>(bodyBytes)))
                return {};
            const bool continued = (header[5] & 1) != 0;
            const int headerSegments = collecting ? collectHeaders(logical, header + 27, segments, body.data(), continued) : 0;
            if (collecting && ! logical.collecting)
            {
                headersComplete(logical);
                if (logical.start)
                    startsBeingCounted.push_back(index);
            }
            if (logical.start && ! logical.start->isSettled())
            {
                // The packets after the headers on the page that ends them count, its position not.
                countAudioPackets(logical, header + 27, headerSegments, segments, body.data(), continued);
                if (! collecting && granule != -1)
                {
                    logical.start->settleAtPage(granule);
                    logical.startSettledAtPage = position;
                }
            }
        }

        for (int i = 0; i < segments; ++i)
            if (header[27 + i] < 255)
                ++logical.packets;
        if (granule >= 0)
        {
            logical.lastGranule = granule;
            logical.lastGranulePage = position;
        }

        position += headerBytes + bodyBytes;
    }
    for (const auto index : startsBeingCounted)
        streams[index].start->settleWithoutPage();

    // The Vorbis stream the reader plays in each link, in order; none where a link has none.
    std::vector<const OggStream*> played(std::max<size_t>(1, linkStarts.size()), nullptr);
    juce::String firstLinkCodec;
    for (const auto& logical : streams)
    {
        if (isVorbisStream(logical))
        {
            if (played[logical.link] == nullptr)
                played[logical.link] = &logical;
        }
        else if (logical.link == 0 && firstLinkCodec.isEmpty())
        {
            firstLinkCodec = otherCodec(logical);
        }
    }

    if (played[0] == nullptr)
        return firstLinkCodec.isEmpty() ? SourceFileStructure {} : kindNotRead("an Ogg file of " + firstLinkCodec + " audio");

    SourceFileStructure result;
    VorbisIdentification first;
    for (size_t link = 0; link < played.size(); ++link)
    {
        const auto* logical = played[link];
        const bool sound = logical != nullptr && logical->soundVorbis;
        const auto id = sound ? logical->id : VorbisIdentification {};
        if (link == 0)
        {
            if (! sound)
                return {};
            first = id;
        }
        else if (! sound || id.channels != first.channels || id.rate != first.rate)
        {
            result.lengthShown = linkStarts[link];
            break;
        }

        result.framesItCanHold += logical->packets * (id.longBlock / 2);
        // The links' lengths add up, as libvorbisfile counts them: each from where it starts to
        // the position its last page gives. Past 2^48 frames (years at any rate) one sum is as
        // good as a larger one.
        constexpr int64 statedFramesCap = int64 { 1 } << 48;
        const int64 end = std::min(logical->lastGranule, statedFramesCap);
        const int64 start = std::min(logical->start->frames(), statedFramesCap);
        if (end > start)
        {
            result.framesStated = std::min(std::max<int64>(0, result.framesStated) + end - start, statedFramesCap);
            // A page that also settled the start would raise the start with the end.
            result.lengthStatedAt = logical->lastGranulePage != logical->startSettledAtPage ? logical->lastGranulePage : -1;
        }
    }
    result.readable = true;
    return result;
}

} // namespace orv::plugin::detail

std::vector<orv::plugin::ByteOverride> orv::plugin::oggPagePositionRaised(juce::InputStream& stream, juce::int64 page,
    juce::int64 frames)
{
    using namespace detail;
    uint8_t header[27 + 255];
    if (! readAt(stream, page, header, 27) || ! isId(header, "OggS") || ! readAt(stream, page + 27, header + 27, header[26]))
        return {};
    std::vector<uint8_t> bytes(header, header + 27 + header[26]);
    int64 bodyBytes = 0;
    for (int i = 0; i < header[26]; ++i)
        bodyBytes += header[27 + i];
    bytes.resize(bytes.size() + static_cast<size_t>(bodyBytes));
    if (! readAt(stream, page + 27 + header[26], bytes.data() + 27 + header[26], static_cast<int>(bodyBytes)))
        return {};

    const auto granule = littleEndian64(bytes.data() + 6) + static_cast<uint64_t>(frames);
    for (int i = 0; i < 8; ++i)
        bytes[6 + static_cast<size_t>(i)] = static_cast<uint8_t>(granule >> (8 * i));
    std::fill(bytes.begin() + 22, bytes.begin() + 26, uint8_t { 0 });
    // The page checksum: CRC-32 of polynomial 0x04c11db7, not reflected, over the page with its
    // checksum field zeroed.
    uint32_t crc = 0;
    for (const auto byte : bytes)
    {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    std::vector<ByteOverride> overrides;
    for (int i = 0; i < 8; ++i)
        overrides.push_back({ page + 6 + i, bytes[6 + static_cast<size_t>(i)] });
    for (int i = 0; i < 4; ++i)
        overrides.push_back({ page + 22 + i, static_cast<uint8_t>(crc >> (8 * i)) });
    return overrides;
}
