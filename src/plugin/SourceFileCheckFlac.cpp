#include "plugin/SourceFileCheckParts.h"

#include <algorithm>
#include <cstring>

namespace orv::plugin::detail
{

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

} // namespace orv::plugin::detail
