#include "plugin/OrvAudioProcessor.h"
#include "plugin/SourceFileCheck.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>

namespace
{

constexpr double maxSourceSeconds = 600.0;

// More channels than any recording carries (the structure checks hold WAV and AIFF to the same).
constexpr juce::uint32 maxSourceChannels = 1024;

// Samples (all channels together) decoded per step of the mix-down: memory use follows the
// mono result, not channels x length.
constexpr int scratchSamplesPerChunk = 1 << 16;

constexpr juce::int64 maxSourceFrames = std::numeric_limits<int>::max();

// A compressed file's mono buffer starts at this many frames and doubles as samples arrive, so
// a header that claims more than the file holds costs no memory.
constexpr int initialCompressedFrames = 1 << 18;

// No recording reaches four times full scale (+12 dBFS); a damaged floating-point file, or
// integer data tagged as float, can hold samples up to 3.4e38. Such samples are held at this
// bound so that no file drives the outputs far beyond what a full-scale recording does.
constexpr float maxSourceMagnitude = 4.0f;

// A FIFO, socket or device that carries an audio extension would block the message thread when
// opened or stream without end; only plain files (or links to them) are read.
bool isRegularFile(const juce::File& file)
{
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::u8path(file.getFullPathName().toStdString()), error);
    return ! error && std::filesystem::is_regular_file(status);
}

// Passes the file's bytes to a decoder and notes when the decoder asks for more after the last
// one: from then on a compressed reader delivers only silence, whatever its header claimed.
class EndWatchingStream : public juce::InputStream
{
public:
    explicit EndWatchingStream(std::unique_ptr<juce::InputStream> sourceStream)
        : source(std::move(sourceStream))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    bool isExhausted() override
    {
        const bool exhausted = source->isExhausted();
        askedPastEnd = askedPastEnd || exhausted;
        return exhausted;
    }

    int read(void* destination, int numBytes) override
    {
        if (numBytes > 0 && source->isExhausted())
            askedPastEnd = true;
        return source->read(destination, numBytes);
    }

    bool askedPastEnd = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

struct CheckedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    EndWatchingStream* stream = nullptr; // owned by the reader
    orv::plugin::SourceFileStructure structure;
};

// The first format that accepts the file's extension, whose structure check the file passes
// and that gives a reader, as AudioFormatManager::createReaderFor does, except that no reader
// sees a file before its structure has been checked.
CheckedReader createCheckedReader(juce::AudioFormatManager& formats, const juce::File& file)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat(i);
        if (! format->canHandleFile(file))
            continue;

        std::unique_ptr<juce::InputStream> input(file.createInputStream());
        if (input == nullptr)
            continue;

        CheckedReader checked;
        checked.structure = orv::plugin::checkSourceFileStructure(*input, format->getFormatName());
        if (! checked.structure.readable || ! input->setPosition(0))
            continue;

        auto stream = std::make_unique<EndWatchingStream>(std::move(input));
        checked.stream = stream.get();
        checked.reader.reset(format->createReaderFor(stream.release(), true));
        if (checked.reader != nullptr)
        {
            checked.stream->askedPastEnd = false; // opening may look at the end of the file
            return checked;
        }
    }
    return {};
}

// The first ten minutes, no more than the header claims or the file's bytes can hold, and at
// most what one audio buffer can index.
int framesToLoad(const CheckedReader& checked)
{
    const auto& reader = *checked.reader;
    const double rate = reader.sampleRate;
    if (! (rate > 0.0) || ! std::isfinite(rate) || reader.numChannels < 1 || reader.numChannels > maxSourceChannels)
        return 0;

    const double tenMinutes = std::min(rate * maxSourceSeconds, static_cast<double>(maxSourceFrames));
    auto frames = std::min(reader.lengthInSamples, static_cast<juce::int64>(tenMinutes));
    frames = std::min(frames, checked.structure.framesItCanHold);
    return static_cast<int>(std::clamp<juce::int64>(frames, 0, maxSourceFrames));
}

// Non-finite samples (a damaged floating-point file) become silence and the rest is held within
// maxSourceMagnitude: the source also reaches the outputs unprocessed as the reference signal.
void limitSamples(juce::AudioBuffer<float>& scratch, int count)
{
    for (int channel = 0; channel < scratch.getNumChannels(); ++channel)
    {
        auto* samples = scratch.getWritePointer(channel);
        std::replace_if(samples, samples + count, [](float sample) { return ! std::isfinite(sample); }, 0.0f);
        juce::FloatVectorOperations::clip(samples, samples, -maxSourceMagnitude, maxSourceMagnitude, count);
    }
}

// Reads at most maxFrames frames chunk by chunk and writes the mean of all channels to `mono`,
// which grows as samples arrive unless the frames are known to be there. Where the reader gives
// up part-way, the rest stays silent; where a compressed stream ends before its header said, the
// result ends with it. Returns the number of frames in `mono`; may throw std::bad_alloc.
int readMono(const CheckedReader& checked, juce::AudioBuffer<float>& scratch, juce::AudioBuffer<float>& mono, int maxFrames)
{
    auto& reader = *checked.reader;
    const int numChannels = scratch.getNumChannels();
    const float gain = 1.0f / static_cast<float>(numChannels);
    const bool exact = checked.structure.framesAreExact;
    mono.setSize(1, exact ? maxFrames : std::min(maxFrames, initialCompressedFrames));

    for (int start = 0; start < maxFrames;)
    {
        const int count = std::min(scratch.getNumSamples(), maxFrames - start);
        if (start + count > mono.getNumSamples())
            mono.setSize(1, static_cast<int>(std::min<juce::int64>(maxFrames, 2 * static_cast<juce::int64>(mono.getNumSamples()))), true);

        auto* out = mono.getWritePointer(0) + start;
        if (! reader.read(scratch.getArrayOfWritePointers(), numChannels, start, count))
        {
            juce::FloatVectorOperations::clear(out, mono.getNumSamples() - start);
            return exact ? maxFrames : start;
        }

        if (reader.usesFloatingPointData)
            limitSamples(scratch, count);
        juce::FloatVectorOperations::copyWithMultiply(out, scratch.getReadPointer(0), gain, count);
        for (int channel = 1; channel < numChannels; ++channel)
            juce::FloatVectorOperations::addWithMultiply(out, scratch.getReadPointer(channel), gain, count);

        start += count;
        if (! exact && checked.stream->askedPastEnd)
            return start;
    }
    return maxFrames;
}

} // namespace

bool OrvAudioProcessor::loadAudioFile(const juce::File& file)
{
    if (! isRegularFile(file))
        return false;

    const auto checked = createCheckedReader(formatManager, file);
    if (checked.reader == nullptr)
        return false;

    const int maxFrames = framesToLoad(checked);
    if (maxFrames < 2)
        return false;

    // Everything that can fail to allocate does so here, before anything is published.
    const int numChannels = static_cast<int>(checked.reader->numChannels);
    std::unique_ptr<FileSource> source;
    try
    {
        juce::AudioBuffer<float> scratch(numChannels, std::min(maxFrames, std::max(1, scratchSamplesPerChunk / numChannels)));
        source = std::make_unique<FileSource>();
        source->sampleRate = checked.reader->sampleRate;
        source->fileName = file.getFileName();
        const int numFrames = readMono(checked, scratch, source->audio, maxFrames);
        if (numFrames < 2)
            return false;
        if (numFrames < source->audio.getNumSamples())
            source->audio.setSize(1, numFrames, true);
        retiredSources.reserve(retiredSources.size() + 1);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    publishFileSource(std::move(source));
    sourceFile = file;

    auto* sourceParameter = apvts.getParameter("source");
    sourceParameter->setValueNotifyingHost(sourceParameter->convertTo0to1(static_cast<float>(SourceKind::audioFile)));
    sendChangeMessage();
    return true;
}
