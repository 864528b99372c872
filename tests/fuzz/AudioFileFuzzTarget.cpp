// Any bytes as an audio file through the processor's own load (loadAudioFile), the format taken
// from the first bytes as a user's file would carry it in its name: "RIFF", "RIFX" and "RF64"
// are WAV, "FORM" AIFF, "fLaC" and "ID3" FLAC, "OggS" Ogg Vorbis; other bytes go to the four
// formats in turn by their first byte. The rules: the load ends, does not crash, loads no more
// than ten minutes of audio, at most 2^28 frames and no more frames than 2^28 samples of all
// the file's channels make (a longer or wider file is cut, not refused), refuses without
// touching the current source, holds its samples finite within four times full scale, and the
// processor playing it gives bounded output. The same bytes read from memory by the loader's
// own reading (readSourceAudio) give the same result, and tell how many channels were decoded.

#include "fuzz/FuzzTargetSupport.h"
#include "plugin/SourceFileReading.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace
{

// The longest source the loader keeps: ten minutes at the file's own rate, and never more than
// 2^28 frames (1 GiB of samples), whatever rate the file claims; the most samples it decodes,
// all channels together: 2^28.
constexpr double maxLoadedSeconds = 600.0;
constexpr int maxLoadedFrames = 1 << 28;
constexpr long long maxDecodedSamples = 1ll << 28;
// The loader holds samples within four times full scale.
constexpr float maxLoadedSample = 4.0f;
// +24 dBFS: the processor at its default settings playing a full-scale file stays far below.
constexpr float maxOutputSample = 16.0f;

const char* extensionFor(const uint8_t* data, size_t size)
{
    const auto startsWith = [&](const char* magic)
    { return size >= std::strlen(magic) && std::memcmp(data, magic, std::strlen(magic)) == 0; };
    if (startsWith("RIFF") || startsWith("RIFX") || startsWith("RF64"))
        return ".wav";
    if (startsWith("FORM"))
        return ".aiff";
    if (startsWith("fLaC") || startsWith("ID3"))
        return ".flac";
    if (startsWith("OggS"))
        return ".ogg";
    static const char* const all[] = { ".wav", ".aiff", ".flac", ".ogg" };
    return all[size > 0 ? data[0] % 4 : 0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orv::fuzz;
    auto& processor = sharedProcessor();

    const auto file = scratchFile(juce::String("input") + extensionFor(data, size));
    if (! file.replaceWithData(data, size))
        ruleBroken("scratch file", "cannot write " + file.getFullPathName().toStdString());

    // First from memory, freed before the load so that the two results are never held at once.
    auto read = orv::plugin::readSourceAudio(processor.formatManager, file, [data, size] {
        return std::make_unique<juce::MemoryInputStream>(data, size, false);
    });
    const bool readWhole = read.refusal.isEmpty();
    const int readFrames = read.audio.getNumSamples();
    if (readWhole && static_cast<long long>(readFrames) * read.fileChannels > maxDecodedSamples)
        ruleBroken("bounded work", std::to_string(readFrames) + " frames of " + std::to_string(read.fileChannels) + " channels decoded");
    read.audio = juce::AudioBuffer<float>();

    const auto* sourceBefore = processor.fileSource.get();
    const bool loaded = processor.loadAudioFile(file);
    file.deleteFile();
    if (loaded != readWhole)
        ruleBroken("the same bytes give the same result", loaded ? "loaded from the file only" : "read from memory only");

    if (! loaded)
    {
        if (processor.fileSource.get() != sourceBefore)
            ruleBroken("a refused file leaves the source as it was");
    }
    else
    {
        const auto& source = *processor.fileSource;
        const int frames = source.audio.getNumSamples();
        if (frames != readFrames)
            ruleBroken("the same bytes give the same result",
                std::to_string(frames) + " frames from the file, " + std::to_string(readFrames) + " from memory");
        if (! (source.sampleRate > 0.0) || ! std::isfinite(source.sampleRate))
            ruleBroken("bounded memory", "loaded at a rate of " + std::to_string(source.sampleRate));
        if (frames < 2 || frames > source.sampleRate * maxLoadedSeconds + 1.0 || frames > maxLoadedFrames
            || source.audio.getNumChannels() != 1)
            ruleBroken("bounded memory",
                std::to_string(frames) + " frames at " + std::to_string(source.sampleRate) + " Hz loaded");
        const auto* samples = source.audio.getReadPointer(0);
        for (int i = 0; i < frames; ++i)
            if (! std::isfinite(samples[i]) || std::abs(samples[i]) > maxLoadedSample)
                ruleBroken("bounded output level", "loaded sample " + std::to_string(i) + " = " + std::to_string(samples[i]));

        requireBoundedOutput(processor, TestInput::silence, maxOutputSample);
    }

    settle(processor);
    return 0;
}
