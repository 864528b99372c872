#include "plugin/SourceFileReading.h"

#include "plugin/SourceFileCheck.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

// Samples (all channels together) decoded per step of the mix-down: memory use follows the
// mono result, not channels x length.
constexpr int scratchSamplesPerChunk = 1 << 16;

// JUCE's Ogg Vorbis reader decodes into a reservoir of this many frames, filled from the first
// frame asked for that it does not hold. Steps of the mix-down that are whole multiples of it
// make every refill end inside the step that asked for it (see readMono).
constexpr int oggReservoirFrames = 4096;

// No recording reaches four times full scale (+12 dBFS); a damaged floating-point file, or
// integer data tagged as float, can hold samples up to 3.4e38. Such samples are held at this
// bound so that no file drives the outputs far beyond what a full-scale recording does.
constexpr float maxSourceMagnitude = 4.0f;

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
    juce::String refusal; // why there is no reader
};

// A reader of `format` for the bytes of `input` (positioned at their start) as the check left
// them, into `checked`; null when the format cannot read them.
void openReader(juce::AudioFormat& format, std::unique_ptr<juce::InputStream> input, CheckedReader& checked)
{
    auto masked = std::make_unique<orv::plugin::MaskedInputStream>(std::move(input), checked.structure.overrides,
        checked.structure.lengthShown);
    auto stream = std::make_unique<EndWatchingStream>(std::move(masked));
    checked.stream = stream.get();
    checked.reader.reset(format.createReaderFor(stream.release(), true));
    if (checked.reader != nullptr)
        checked.stream->askedPastEnd = false; // opening may look at the end of the file
}

// JUCE's Ogg Vorbis reader decodes through a reservoir of as many frames as the low 32 bits of
// the stream's length, up to oggReservoirFrames: a stream that states 2^32 frames (or a multiple
// of it and fewer than oggReservoirFrames more) would be read through a reservoir of no frames,
// as silence, or of a few, slowly.
bool oggReservoirFallsShort(const CheckedReader& checked)
{
    return checked.structure.framesStated >= (juce::int64 { 1 } << 32) && checked.structure.lengthStatedAt >= 0
        && checked.reader->lengthInSamples < oggReservoirFrames;
}

// The first format that accepts the file's extension, whose structure check the bytes pass and
// that gives a reader, as AudioFormatManager::createReaderFor does, except that no reader sees
// the bytes before their structure has been checked, and each sees them as its check left them.
// Without a reader, the refusal says whether the file is of a kind the program does not read
// (by its name, or by what a format's check found it holds) or damaged.
CheckedReader createCheckedReader(juce::AudioFormatManager& formats, const juce::File& name,
    const orv::plugin::SourceBytesOpener& open)
{
    bool nameTaken = false, opened = false;
    juce::String kindNotRead;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat(i);
        if (! format->canHandleFile(name))
            continue;
        nameTaken = true;

        auto input = open();
        if (input == nullptr)
            continue;
        opened = true;

        CheckedReader checked;
        checked.structure = orv::plugin::checkSourceFileStructure(*input, format->getFormatName());
        if (kindNotRead.isEmpty())
            kindNotRead = checked.structure.kindNotRead;
        if (! checked.structure.readable || ! input->setPosition(0))
            continue;

        openReader(*format, std::move(input), checked);
        if (checked.reader != nullptr && oggReservoirFallsShort(checked))
        {
            // The page that states the stream's length is shown stating enough frames more for a
            // whole reservoir. The reader trims a stream only where its last page states less than
            // it holds, so what it decodes stays the same.
            const auto shortBy = oggReservoirFrames - checked.reader->lengthInSamples;
            checked.reader.reset();
            if (auto again = open())
            {
                orv::plugin::MaskedInputStream seen(*again, checked.structure.overrides, checked.structure.lengthShown);
                auto raised = orv::plugin::oggPagePositionRaised(seen, checked.structure.lengthStatedAt, shortBy);
                auto& overrides = checked.structure.overrides;
                overrides.insert(overrides.end(), raised.begin(), raised.end());
                std::sort(overrides.begin(), overrides.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
                checked.structure.framesStated += shortBy;
                if (! raised.empty() && again->setPosition(0))
                    openReader(*format, std::move(again), checked);
            }
        }
        if (checked.reader != nullptr)
            return checked;
    }

    CheckedReader none;
    if (! nameTaken)
        none.refusal = name.getFileExtension().isEmpty()
            ? juce::String("its name has no extension of a sound file format the program reads")
            : "the program reads no sound files named \"*" + name.getFileExtension() + "\"";
    else if (! opened)
        none.refusal = "it could not be opened";
    else if (kindNotRead.isNotEmpty())
        none.refusal = "it is " + kindNotRead + ", a kind of sound file the program does not read";
    else
        none.refusal = "its structure is damaged";
    return none;
}

// What a source reads of the file (SourceFileLimits.h), no more than the reader's length or
// the file's bytes can hold; 0 when the reader's rate or channel count is unusable. JUCE's Ogg
// Vorbis reader cuts the stream's length to 32 bits: where the stream states more, its own
// length counts. (The FLAC check shows JUCE's FLAC reader a length it takes whole.)
juce::int64 framesToLoad(const CheckedReader& checked)
{
    const auto& reader = *checked.reader;
    if (reader.numChannels > orv::plugin::maxSourceChannels)
        return 0;

    auto length = reader.lengthInSamples;
    if (checked.structure.framesStated >= (juce::int64 { 1 } << 32))
        length = checked.structure.framesStated;
    const auto wanted = orv::plugin::sourceFramesToRead(reader.sampleRate, reader.numChannels);
    return std::max<juce::int64>(0, std::min({ length, wanted, checked.structure.framesItCanHold }));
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

// Frames per step of the mix-down: about scratchSamplesPerChunk samples, in whole multiples of
// the Ogg Vorbis reader's reservoir.
int framesPerStep(int numChannels)
{
    return std::max(1, scratchSamplesPerChunk / numChannels / oggReservoirFrames) * oggReservoirFrames;
}

// Reads at most maxFrames frames step by step and writes the mean of all channels to `mono`,
// allocated once for maxFrames and never copied: a shorter result keeps that allocation, and the
// pages of it that no frame reaches are never touched. Where the reader gives up part-way through
// plain sample data, whose length is exact, the rest of the result is silence; through a
// compressed stream, the result ends with the frames it delivered. Where a compressed stream ends
// before its header said, the result ends with the step in which the decoder reached the end of
// the bytes (the reader gives silence for the rest of that step). A decoder may decode ahead of
// the frames asked for; the Ogg Vorbis reader does so up to the end of its reservoir, which the
// steps' size keeps within the step. Returns the number of frames of the result, to which the
// caller shortens `mono`; may throw std::bad_alloc.
int readMono(const CheckedReader& checked, juce::AudioBuffer<float>& scratch, juce::AudioBuffer<float>& mono, int maxFrames)
{
    auto& reader = *checked.reader;
    const int numChannels = scratch.getNumChannels();
    const float gain = 1.0f / static_cast<float>(numChannels);
    const bool exact = checked.structure.framesAreExact;
    mono.setSize(1, maxFrames);

    for (int start = 0; start < maxFrames;)
    {
        const int count = std::min(scratch.getNumSamples(), maxFrames - start);
        auto* out = mono.getWritePointer(0) + start;
        if (! reader.read(scratch.getArrayOfWritePointers(), numChannels, start, count))
        {
            if (! exact)
                return start;
            juce::FloatVectorOperations::clear(out, maxFrames - start);
            return maxFrames;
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

orv::plugin::SourceAudio orv::plugin::readSourceAudio(juce::AudioFormatManager& formats, const juce::File& name,
    const SourceBytesOpener& open)
{
    SourceAudio result;
    const auto checked = createCheckedReader(formats, name, open);
    if (checked.reader == nullptr)
    {
        result.refusal = checked.refusal;
        return result;
    }

    const int maxFrames = static_cast<int>(framesToLoad(checked));
    if (maxFrames < 2)
    {
        result.refusal = "it holds fewer than 2 samples";
        return result;
    }

    try
    {
        const int numChannels = static_cast<int>(checked.reader->numChannels);
        juce::AudioBuffer<float> scratch(numChannels, std::min(maxFrames, framesPerStep(numChannels)));
        const int numFrames = readMono(checked, scratch, result.audio, maxFrames);
        if (numFrames < 2)
        {
            result.audio.setSize(0, 0);
            result.refusal = "it holds fewer than 2 samples";
            return result;
        }
        if (numFrames < result.audio.getNumSamples())
            result.audio.setSize(1, numFrames, true, false, true); // in place: no second buffer, no copy
    }
    catch (const std::bad_alloc&)
    {
        result.audio.setSize(0, 0);
        result.refusal = "there is not enough memory to hold it";
        return result;
    }

    result.sampleRate = checked.reader->sampleRate;
    result.fileChannels = static_cast<int>(checked.reader->numChannels);
    return result;
}
