#include "app_support/SilentFlac.h"

#include <algorithm>

namespace
{

uint8_t crc8(const std::vector<uint8_t>& bytes, size_t from)
{
    uint8_t crc = 0;
    for (size_t i = from; i < bytes.size(); ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t crc16(const std::vector<uint8_t>& bytes, size_t from)
{
    uint16_t crc = 0;
    for (size_t i = from; i < bytes.size(); ++i)
    {
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

void appendBigEndian(std::vector<uint8_t>& bytes, uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The frame number as FLAC codes it: UTF-8's scheme extended to 36 bits.
void appendCodedNumber(std::vector<uint8_t>& bytes, uint64_t number)
{
    if (number < 0x80)
    {
        bytes.push_back(static_cast<uint8_t>(number));
        return;
    }
    int continuation = 1;
    while (continuation < 6 && number >= (1ull << (6 * continuation + 6 - continuation)))
        ++continuation;
    const auto lead = static_cast<uint8_t>((0xff00u >> (continuation + 1)) & 0xff);
    bytes.push_back(static_cast<uint8_t>(lead | (number >> (6 * continuation))));
    for (int i = continuation - 1; i >= 0; --i)
        bytes.push_back(static_cast<uint8_t>(0x80 | ((number >> (6 * i)) & 0x3f)));
}

} // namespace

std::vector<uint8_t> orv::test::silentFlac(uint32_t sampleRate, uint64_t frames, uint64_t statedFrames, uint32_t blockSize,
    int8_t level)
{
    std::vector<uint8_t> bytes = { 'f', 'L', 'a', 'C', 0x80, 0, 0, 34 };
    appendBigEndian(bytes, blockSize, 2); // smallest and largest block
    appendBigEndian(bytes, blockSize, 2);
    appendBigEndian(bytes, 0, 3); // frame sizes unknown
    appendBigEndian(bytes, 0, 3);
    // Rate (20 bits), channels - 1 (3), bits per sample - 1 (5: 7), the length (36).
    appendBigEndian(bytes, static_cast<uint64_t>(sampleRate) << 44 | 7ull << 36 | (statedFrames & 0xfffffffffull), 8);
    bytes.insert(bytes.end(), 16, 0); // no MD5 signature

    for (uint64_t number = 0, start = 0; start < frames; ++number, start += blockSize)
    {
        const auto block = static_cast<uint32_t>(std::min<uint64_t>(blockSize, frames - start));
        const size_t frameStart = bytes.size();
        // Sync code with a fixed block size; the block size as 16 bits after the number, the
        // rate from the stream information; mono, 8 bits a sample.
        bytes.insert(bytes.end(), { 0xff, 0xf8, 0x70, 0x02 });
        appendCodedNumber(bytes, number);
        appendBigEndian(bytes, block - 1, 2);
        bytes.push_back(crc8(bytes, frameStart));
        bytes.insert(bytes.end(), { 0x00, static_cast<uint8_t>(level) }); // one constant subframe
        appendBigEndian(bytes, crc16(bytes, frameStart), 2);
    }
    return bytes;
}
