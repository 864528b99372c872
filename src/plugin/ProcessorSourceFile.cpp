#include "plugin/OrvAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>

namespace
{

constexpr double maxSourceSeconds = 600.0;

// More channels than any recording carries; it also keeps one frame of the WAV and AIFF readers
// (at most 32 bits per sample) within the window they decode at a time, which they cannot
// step past: a wider frame never advances and the read never ends.
constexpr juce::uint32 maxSourceChannels = 1024;

// Samples (all channels together) decoded per step of the mix-down: memory use follows the
// mono result, not channels x length.
constexpr int scratchSamplesPerChunk = 1 << 16;

constexpr juce::int64 maxSourceFrames = std::numeric_limits<int>::max();

// A FIFO, socket or device that carries an audio extension would block the message thread when
// opened or stream without end; only plain files (or links to them) are read.
bool isRegularFile(const juce::File& file)
{
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::u8path(file.getFullPathName().toStdString()), error);
    return ! error && std::filesystem::is_regular_file(status);
}

bool isPlainFrameFormat(const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
}

// The WAV and AIFF readers decode whole frames of 8, 16, 24 or 32-bit samples. A header naming
// another sample size gives them a frame of zero bytes (they divide by it) or one they cannot
// convert, so such files are refused instead of read.
bool readerCanDecode(const juce::AudioFormatReader& reader)
{
    if (reader.numChannels < 1 || reader.numChannels > maxSourceChannels)
        return false;

    if (isPlainFrameFormat(reader))
        return reader.bitsPerSample == 8 || reader.bitsPerSample == 16 || reader.bitsPerSample == 24
            || reader.bitsPerSample == 32;

    return true;
}

// The most frames a file of this many bytes can hold in the reader's format, for a reader that
// readerCanDecode accepted. A header may claim any length (a recording cut off before its header
// was finished claims what was planned, a damaged or crafted one gigabytes); the bytes on disk
// cannot lie.
juce::int64 framesTheFileCanHold(const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    const auto name = reader.getFormatName();

    if (isPlainFrameFormat(reader))
    {
        // The smallest header before the samples: RIFF, "fmt " and "data" (44 bytes) for WAV;
        // FORM, COMM and SSND (54 bytes) for AIFF.
        const juce::int64 headerBytes = name == "WAV file" ? 44 : 54;
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
        return std::max<juce::int64>(0, fileBytes - headerBytes) / bytesPerFrame;
    }

    // A FLAC frame holds at most 65536 samples per channel and needs at least its 8-byte header;
    // the stream starts with "fLaC" and a 38-byte STREAMINFO block.
    if (name == "FLAC file")
        return std::max<juce::int64>(0, fileBytes - 42) * (65536 / 8);

    // A Vorbis packet decodes to at most 4096 samples per channel and occupies at least one byte.
    if (name == "Ogg-Vorbis file")
        return fileBytes * 4096;

    return maxSourceFrames; // other codecs: no bound known, the ten minutes still apply
}

// The first ten minutes, no more than the header claims or the file can hold, and at most what
// one audio buffer can index.
int framesToLoad(const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    const double rate = reader.sampleRate;
    if (! (rate > 0.0) || ! std::isfinite(rate))
        return 0;

    const double tenMinutes = std::min(rate * maxSourceSeconds, (double) maxSourceFrames);
    auto frames = std::min(reader.lengthInSamples, (juce::int64) tenMinutes);
    frames = std::min(frames, framesTheFileCanHold(reader, fileBytes));
    return (int) std::clamp<juce::int64>(frames, 0, maxSourceFrames);
}

// Reads the first numFrames frames chunk by chunk and writes the mean of all channels to mono.
// Where the reader gives up part-way, the rest stays silent. Non-finite samples (a damaged
// floating-point file) become silence: the source also reaches the outputs unprocessed as the
// reference signal.
void mixDownToMono(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& scratch, float* mono, int numFrames)
{
    const int numChannels = scratch.getNumChannels();
    const float gain = 1.0f / (float) numChannels;

    for (int start = 0; start < numFrames;)
    {
        const int count = std::min(scratch.getNumSamples(), numFrames - start);
        if (! reader.read(scratch.getArrayOfWritePointers(), numChannels, start, count))
        {
            juce::FloatVectorOperations::clear(mono + start, numFrames - start);
            return;
        }

        juce::FloatVectorOperations::copyWithMultiply(mono + start, scratch.getReadPointer(0), gain, count);
        for (int channel = 1; channel < numChannels; ++channel)
            juce::FloatVectorOperations::addWithMultiply(mono + start, scratch.getReadPointer(channel), gain, count);

        start += count;
    }

    if (reader.usesFloatingPointData)
        std::replace_if(mono, mono + numFrames, [](float sample) { return ! std::isfinite(sample); }, 0.0f);
}

} // namespace

bool OrvAudioProcessor::loadAudioFile(const juce::File& file)
{
    if (! isRegularFile(file))
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader(formatManager.createReaderFor(file));
    if (reader == nullptr || ! readerCanDecode(*reader))
        return false;

    const int numFrames = framesToLoad(*reader, file.getSize());
    if (numFrames < 2)
        return false;

    // Everything that can fail to allocate does so here, before anything is published.
    const int numChannels = (int) reader->numChannels;
    std::unique_ptr<FileSource> source;
    juce::AudioBuffer<float> scratch;
    try
    {
        source = std::make_unique<FileSource>();
        source->audio.setSize(1, numFrames);
        source->sampleRate = reader->sampleRate;
        source->fileName = file.getFileName();
        scratch.setSize(numChannels, std::min(numFrames, std::max(1, scratchSamplesPerChunk / numChannels)));
        retiredSources.reserve(retiredSources.size() + 1);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    mixDownToMono(*reader, scratch, source->audio.getWritePointer(0), numFrames);

    publishFileSource(std::move(source));
    sourceFile = file;

    auto* sourceParameter = apvts.getParameter("source");
    sourceParameter->setValueNotifyingHost(sourceParameter->convertTo0to1(static_cast<float>(SourceKind::audioFile)));
    sendChangeMessage();
    return true;
}
