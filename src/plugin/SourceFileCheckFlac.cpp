#include "plugin/SourceFileFormatChecks.h"
#include "plugin/SourceFileLimits.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

namespace orv::plugin::detail
{

using juce::int64;

namespace
{

// libFLAC's decoder reading a juce::InputStream.
FLAC__StreamDecoderReadStatus readFlacBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* stream)
{
    const int count = static_cast<juce::InputStream*>(stream)->read(buffer, static_cast<int>(std::min<size_t>(*bytes, 1 << 16)));
    *bytes = static_cast<size_t>(std::max(0, count));
    return count > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus ignoreFlacSamples(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*)
{
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void ignoreFlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// The frames of a stream, counted from its frame headers up to maxFrames: libFLAC walks each
// frame as its reader would, without restoring the samples. JUCE's reader, given no length,
// would decode the whole stream to count it before giving a single sample.
int64 countFlacFrames(juce::InputStream& stream, int64 maxFrames)
{
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr || ! stream.setPosition(0))
    {
        FLAC__stream_decoder_delete(decoder);
        return 0;
    }

    int64 frames = 0;
    if (FLAC__stream_decoder_init_stream(decoder, readFlacBytes, nullptr, nullptr, nullptr, nullptr, ignoreFlacSamples,
            nullptr, ignoreFlacError, &stream) == FLAC__STREAM_DECODER_INIT_STATUS_OK
        && FLAC__stream_decoder_process_until_end_of_metadata(decoder))
    {
        while (frames < maxFrames && FLAC__stream_decoder_skip_single_frame(decoder)
               && FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC)
            frames += FLAC__stream_decoder_get_blocksize(decoder);
    }
    FLAC__stream_decoder_delete(decoder);
    return std::min(frames, maxFrames);
}

// The bytes that state `frames` as the stream's length in its stream information (whose body
// starts at `body`), for the reader to see in place of the file's own.
void stateLength(std::vector<ByteOverride>& overrides, int64 body, const uint8_t* info, uint64_t frames)
{
    overrides.push_back({ body + 13, static_cast<uint8_t>((info[13] & 0xf0) | ((frames >> 32) & 0x0f)) });
    for (int i = 0; i < 4; ++i)
        overrides.push_back({ body + 14 + i, static_cast<uint8_t>(frames >> (24 - 8 * i)) });
}

} // namespace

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
    const int64 streamInfoBody = position + 4;

    const uint8_t* s = info + 4;
    const unsigned minBlock = bigEndian16(s);
    const unsigned maxBlock = bigEndian16(s + 2);
    const uint32_t minFrameBytes = static_cast<uint32_t>(s[4]) << 16 | s[5] << 8 | s[6];
    const uint32_t maxFrameBytes = static_cast<uint32_t>(s[7]) << 16 | s[8] << 8 | s[9];
    const uint32_t rate = static_cast<uint32_t>(s[10]) << 12 | s[11] << 4 | s[12] >> 4;
    const unsigned channels = ((s[12] >> 1) & 7) + 1;
    const unsigned bits = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;
    const uint64_t statedFrames = static_cast<uint64_t>(s[13] & 0x0f) << 32 | bigEndian32(s + 14);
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

    // JUCE's reader takes only the low 32 bits of the stated length (of 2^32 + 19,200 frames it
    // reads 19,200, of 2^32 none), and where the stream states none it decodes the whole stream
    // to count it before giving a sample. It is shown the length of what a source reads instead:
    // the stated one within that bound, or the frames counted up to it.
    const int64 wanted = std::min(result.framesItCanHold, sourceFramesToRead(rate, channels));
    const int64 frames = statedFrames != 0 ? std::min(static_cast<int64>(statedFrames), wanted)
                                           : countFlacFrames(stream, wanted);
    if (frames <= 0)
        return {};
    if (static_cast<uint64_t>(frames) != statedFrames)
        stateLength(result.overrides, streamInfoBody, s, static_cast<uint64_t>(frames));
    return result;
}

} // namespace orv::plugin::detail
