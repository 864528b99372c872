#pragma once

// A millisecond counter for the processor that moves only when the test moves it: what depends
// on the age of a published rotation or of a rebuild request then depends on the test's steps,
// not on how long a loaded machine takes between them.

#include "plugin/OrvAudioProcessor.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace orv::test
{

class ManualClock
{
public:
    // Makes the processor read this clock, standing at `startMs`. Before audio runs.
    static void drive(OrvAudioProcessor& processor, juce::uint32 startMs = 100000)
    {
        now().store(startMs);
        processor.millisecondCounter = &read;
    }

    static juce::uint32 read() { return now().load(); }
    static void set(juce::uint32 ms) { now().store(ms); }
    static void advance(juce::uint32 ms) { now().fetch_add(ms); }

private:
    static std::atomic<juce::uint32>& now()
    {
        static std::atomic<juce::uint32> ms { 0 };
        return ms;
    }
};

// The oldest the latest block may be, in whole milliseconds, while audio still counts as running:
// one period of the device (the longer of the block it was prepared for and the block it last
// delivered, at `rate`) and the grace a late wake-up of the audio thread is allowed. A block one
// millisecond older means the device has stopped.
inline juce::uint32 oldestRunningBlockAgeMs(double rate, int preparedBlock, int deliveredBlock)
{
    const double periodMs = 1000.0 * std::max(preparedBlock, deliveredBlock) / rate;
    return static_cast<juce::uint32>(std::floor(OrvAudioProcessor::lateBlockGraceMs + periodMs));
}

} // namespace orv::test
