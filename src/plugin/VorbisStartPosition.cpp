#include "plugin/VorbisStartPosition.h"

orv::plugin::detail::VorbisStartPosition::VorbisStartPosition(int shortBlock, int longBlock, std::vector<bool> modeIsLong)
{
    for (const bool isLong : modeIsLong)
        blockOfMode.push_back(isLong ? longBlock : shortBlock);
    // libvorbis reads the mode number in as many bits as the highest power of two within the
    // number of modes has (not the bits of the highest mode number, as the setup header does).
    for (auto modes = modeIsLong.size(); modes > 1; modes >>= 1)
        ++modeBits;
}

void orv::plugin::detail::VorbisStartPosition::addPacket(int firstByte)
{
    // An empty packet, or one whose first bit marks a header, is not audio: it has no block.
    if (settled || firstByte < 0 || (firstByte & 1) != 0)
        return;
    const auto mode = static_cast<size_t>((firstByte >> 1) & ((1 << modeBits) - 1));
    if (mode >= blockOfMode.size())
        return;
    const int block = blockOfMode[mode];
    // Each packet after the first adds the overlap of its window with the one before.
    if (lastBlock >= 0)
        counted += (lastBlock + block) / 4;
    lastBlock = block;
}

void orv::plugin::detail::VorbisStartPosition::settleAtPage(juce::int64 granule)
{
    if (settled)
        return;
    start = granule < counted ? 0 : granule - counted;
    settled = true;
}

void orv::plugin::detail::VorbisStartPosition::settleWithoutPage()
{
    if (settled)
        return;
    start = counted;
    settled = true;
}
