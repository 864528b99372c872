#pragma once

// FLAC streams of silence (or of one constant level) of any length, written frame by frame: each
// frame of the mono 8-bit stream is one constant subframe, so that hours of audio at any rate
// take a few hundred kilobytes and are written in milliseconds. libFLAC and sox decode them as
// any other stream.

#include <cstdint>
#include <vector>

namespace orv::test
{

// `frames` frames of silence at `sampleRate` (1 to 655,350 Hz) in blocks of `blockSize` (16 to
// 65,535) frames, the last one shorter where they do not divide. The stream information states
// `statedFrames` as the length (0: the stream states none, as an encoder writing to a pipe
// leaves it). Every sample is `level` / 128 of full scale.
std::vector<uint8_t> silentFlac(uint32_t sampleRate, uint64_t frames, uint64_t statedFrames, uint32_t blockSize = 65535,
    int8_t level = 0);

} // namespace orv::test
