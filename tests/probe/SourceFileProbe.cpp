// Loads one audio file into a fresh processor, in a process of its own, and tells what happened
// on one line of standard output. The source-file fuzz test runs it once per damaged file so
// that a crash, a hang or a sanitizer report stays with that file.
//
// Usage: orv_source_file_probe DAMAGED PLAYING SECONDS ADDRESS_SPACE_MB
//   DAMAGED           the file under test
//   PLAYING           a small good file loaded first: a refusal must leave it in place
//   SECONDS           the processor time after which a load that spins is ended (SIGXCPU)
//   ADDRESS_SPACE_MB  how much more address space the load may map
//
// Output: "loaded=0|1 unchanged=0|1 frames=N peak=P output=O ms=T growthMb=G refusal=R"; peak is
// the largest loaded sample, output the largest output sample of a fresh processor playing it,
// and R the processor's reason for refusing the file (to the end of the line).

#include "plugin/OrvAudioProcessor.h"
#include "support/ProcessLimits.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{

using orv::test::limitAddressSpace;
using orv::test::statusKb;

struct SourceState
{
    const void* owned;
    const void* active;
    juce::String sourceFile;
    float source;
    size_t retired;

    bool operator==(const SourceState& other) const
    {
        return owned == other.owned && active == other.active && sourceFile == other.sourceFile
            && source == other.source && retired == other.retired;
    }
};

SourceState stateOf(OrvAudioProcessor& processor)
{
    return { processor.fileSource.get(), processor.activeSource.load(), processor.sourceFile.getFullPathName(),
        processor.apvts.getParameter("source")->getValue(), processor.retiredSources.size() };
}

// The largest output sample of a fresh processor that plays the loaded file for a while.
float outputPeak(OrvAudioProcessor& processor)
{
    constexpr int outputs = 12, blockSize = 512;
    processor.setPlayConfigDetails(2, outputs, 48000.0, blockSize);
    processor.prepareToPlay(48000.0, blockSize);
    juce::AudioBuffer<float> buffer(outputs, blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int block = 0; block < 12; ++block)
    {
        buffer.clear();
        processor.processBlock(buffer, midi);
        for (int channel = 0; channel < outputs; ++channel)
            peak = std::max(peak, buffer.getMagnitude(channel, 0, blockSize));
    }
    processor.releaseResources();
    return peak;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: %s DAMAGED PLAYING SECONDS ADDRESS_SPACE_MB\n", argv[0]);
        return 2;
    }
    // Counted in processor time, which a busy machine does not stretch; a load that blocks
    // without spinning is left to the caller's watchdog.
    const rlim_t cpuSeconds = static_cast<rlim_t>(std::atoi(argv[3]));
    const rlimit cpuLimit { cpuSeconds, cpuSeconds + 5 };
    if (::setrlimit(RLIMIT_CPU, &cpuLimit) != 0)
    {
        std::fprintf(stderr, "could not limit the processor time\n");
        return 5;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    OrvAudioProcessor processor;
    if (! processor.loadAudioFile(juce::File(argv[2])))
    {
        std::fprintf(stderr, "the good file did not load\n");
        return 3;
    }
    auto* source = processor.apvts.getParameter("source");
    source->setValueNotifyingHost(source->convertTo0to1(0.0f)); // "Input": a load switches it
    const auto before = stateOf(processor);

    if (! limitAddressSpace(static_cast<size_t>(std::atoll(argv[4])) << 20))
    {
        std::fprintf(stderr, "could not limit the address space\n");
        return 4;
    }
    std::ofstream("/proc/self/clear_refs") << "5"; // restarts the peak resident size
    const long residentKb = statusKb("VmRSS");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const bool loaded = processor.loadAudioFile(juce::File(argv[1]));
    const double ms = juce::Time::getMillisecondCounterHiRes() - start;
    const double growthMb = static_cast<double>(statusKb("VmHWM") - residentKb) / 1024.0;

    int frames = 0;
    float peak = 0.0f, output = 0.0f;
    if (loaded)
    {
        const auto& audio = processor.fileSource->audio;
        frames = audio.getNumSamples();
        peak = audio.getMagnitude(0, 0, frames);
        output = outputPeak(processor);
    }

    std::printf("loaded=%d unchanged=%d frames=%d peak=%g output=%g ms=%.1f growthMb=%.1f refusal=%s\n", loaded ? 1 : 0,
        loaded || stateOf(processor) == before ? 1 : 0, frames, static_cast<double>(peak),
        static_cast<double>(output), ms, growthMb, processor.sourceFileRefusal.toRawUTF8());
    return 0;
}
