#pragma once

// Where libvorbisfile takes a Vorbis stream to start: the position it subtracts from the
// position of the stream's last page to give the stream's length (ov_pcm_total, whose low 32
// bits JUCE's reader reports). A stream recorded from its beginning starts at 0; one captured
// part-way through a broadcast starts where the capture began, which may be days of frames on.
//
// As libvorbisfile counts it: the frames that the packets after the headers add up to, up to and
// including the first page of the stream after the headers that gives a position, are taken from
// that position (a stream whose first samples were trimmed comes out below 0, and starts at 0).
// Where a new stream begins or the file ends before such a page, the start is the frames counted.

#include <juce_core/juce_core.h>

#include <vector>

namespace orv::plugin::detail
{

class VorbisStartPosition
{
public:
    // The stream's two block sizes and, for each of its modes in order, whether it uses the long one.
    VorbisStartPosition(int shortBlock, int longBlock, std::vector<bool> modeIsLong);

    // Each packet completed after the headers, by its first byte (-1 for an empty packet).
    void addPacket(int firstByte);
    void settleAtPage(juce::int64 granule);
    void settleWithoutPage();

    bool isSettled() const { return settled; }
    juce::int64 frames() const { return start; }

private:
    std::vector<int> blockOfMode;
    int modeBits = 0;
    int lastBlock = -1;
    juce::int64 counted = 0;
    juce::int64 start = 0;
    bool settled = false;
};

} // namespace orv::plugin::detail
