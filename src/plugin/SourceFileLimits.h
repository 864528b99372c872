#pragma once

// How much of a sound file a source holds: the first ten minutes, no more frames than fit in
// 1 GiB of mono samples, and no more samples decoded (frames x channels) than a start can afford;
// and how many channels a file may have. The loader reads that much and the FLAC check counts no
// further.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace orv::plugin
{

constexpr double maxSourceSeconds = 600.0;

// More channels than any recording carries. It also keeps one frame of the WAV and AIFF readers
// (at most 32 bits per sample) within the window they decode at a time; the structure checks
// refuse wider WAV and AIFF files, and the loader any wider stream.
constexpr unsigned maxSourceChannels = 1024;

// The most frames a source holds, 2^28: 1 GiB of 32-bit mono samples, ten minutes at any rate up
// to 447 kHz (a 10-minute 192 kHz recording takes 115.2 million).
constexpr int maxSourceFrames = 1 << 28;

// The most samples decoded for a source, all channels together, 2^28, as many as the frames of
// the widest mono source: ten minutes of 8 channels at 48 kHz (230.4 million), of 16 channels
// the first 5 min 49.5 s. With up to 1,024 channels a file, the frames alone would let a wide
// file cost tens of gigabytes of reading at every start (a 16-channel float file at 384 kHz took
// 48 s); this many take a few seconds.
constexpr juce::int64 maxSourceSamples = juce::int64 { 1 } << 28;

// The frames worth reading of a file of this rate and channel count: its first ten minutes,
// within both ceilings. 0 for a rate or channel count no file can have.
inline juce::int64 sourceFramesToRead(double sampleRate, juce::int64 channels)
{
    if (! (sampleRate > 0.0) || ! std::isfinite(sampleRate) || channels < 1)
        return 0;
    const auto tenMinutes = static_cast<juce::int64>(std::min(sampleRate * maxSourceSeconds, 1.0e18));
    return std::min({ tenMinutes, static_cast<juce::int64>(maxSourceFrames), maxSourceSamples / channels });
}

} // namespace orv::plugin
