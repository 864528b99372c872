#include "app_support/DamagedAudioFiles.h"
#include "app_support/JuceTestEnvironment.h"
#include "app_support/SilentFlac.h"
#include "app_support/SoxAudioFiles.h"
#include "support/ProcessLimits.h"
#include "plugin/OrvAudioProcessor.h"
#include "plugin/SourceFileCheck.h"
#include "plugin/SourceFileReading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define ORV_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define ORV_TEST_UNDER_SANITIZER 1
    #endif
#endif

namespace
{

using orv::test::ScratchFolder;
using orv::test::writeWithSox;

// A different value on every channel and frame, spread over the whole 16-bit range.
int16_t scattered(int channel, int frame)
{
    return (int16_t) ((frame * 2731 + channel * 7919) % 65535 - 32767);
}

// The second channel is the first one negated: the two cancel exactly.
int16_t oppositePhases(int channel, int frame)
{
    return (int16_t) (channel == 0 ? scattered(0, frame) : -scattered(0, frame));
}

// Two tones per channel, for the lossy codec.
int16_t tones(int channel, int frame)
{
    const double t = frame / 22050.0;
    return (int16_t) std::lround(12000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * t)
        + 6000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * 1250.0 * t + channel));
}

float sampleValue(int16_t sample)
{
    return (float) (sample / 32768.0);
}

// The mean of all channels of every frame, computed in double from the written samples.
std::vector<float> meanOfChannels(int channels, int frames, const orv::test::SampleGenerator& sample)
{
    std::vector<float> mean((size_t) frames);
    for (int frame = 0; frame < frames; ++frame)
    {
        double sum = 0.0;
        for (int channel = 0; channel < channels; ++channel)
            sum += sample(channel, frame) / 32768.0;
        mean[(size_t) frame] = (float) (sum / channels);
    }
    return mean;
}

std::vector<float> meanOfChannels(int channels, const std::vector<float>& interleaved)
{
    std::vector<float> mean(interleaved.size() / (size_t) channels);
    for (size_t frame = 0; frame < mean.size(); ++frame)
    {
        double sum = 0.0;
        for (int channel = 0; channel < channels; ++channel)
            sum += interleaved[frame * (size_t) channels + (size_t) channel];
        mean[frame] = (float) (sum / channels);
    }
    return mean;
}

// The largest difference between the loaded mono signal and the expected one over their
// common length.
double largestError(const juce::AudioBuffer<float>& loaded, const std::vector<float>& expected)
{
    double largest = 0.0;
    const auto count = std::min((size_t) loaded.getNumSamples(), expected.size());
    for (size_t i = 0; i < count; ++i)
        largest = std::max(largest, (double) std::abs(loaded.getSample(0, (int) i) - expected[i]));
    return largest;
}

juce::MemoryBlock contentsOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

// Offset of a RIFF chunk's id ("data", "fmt "), or -1.
int findChunk(const juce::MemoryBlock& bytes, const char* id)
{
    const auto* data = static_cast<const char*>(bytes.getData());
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp(data + i, id, 4) == 0)
            return (int) i;
    return -1;
}

void writeLittleEndian32(juce::MemoryBlock& bytes, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = (char) ((value >> (8 * i)) & 0xff);
}

void writeLittleEndian32Bytes(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The Ogg page checksum: CRC-32 of polynomial 0x04c11db7, not reflected, over the page with its
// checksum field zeroed.
uint32_t oggChecksum(const uint8_t* page, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t byte = i >= 22 && i < 26 ? 0 : page[i];
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// One Ogg page of the stream `serial` holding whole packets (each under 255 bytes), with its
// checksum.
std::vector<uint8_t> oggPage(uint32_t serial, uint32_t sequence, uint8_t flags, uint64_t granule,
    const std::vector<std::vector<uint8_t>>& packets)
{
    std::vector<uint8_t> page = { 'O', 'g', 'g', 'S', 0, flags };
    for (int i = 0; i < 8; ++i)
        page.push_back(static_cast<uint8_t>(granule >> (8 * i)));
    for (const auto word : { serial, sequence, 0u })
        for (int i = 0; i < 4; ++i)
            page.push_back(static_cast<uint8_t>(word >> (8 * i)));
    page.push_back(static_cast<uint8_t>(packets.size()));
    for (const auto& packet : packets)
        page.push_back(static_cast<uint8_t>(packet.size()));
    for (const auto& packet : packets)
        page.insert(page.end(), packet.begin(), packet.end());
    writeLittleEndian32Bytes(page, 22, oggChecksum(page.data(), page.size()));
    return page;
}

// A short Ogg stream whose first packet is `identification` (another codec's header), then a
// second header packet and one of audio.
std::vector<uint8_t> oggStreamOf(uint32_t serial, const std::vector<uint8_t>& identification)
{
    const std::vector<uint8_t> comments = { 't', 'a', 'g', 's', 4, 0, 0, 0, 't', 'e', 's', 't', 0, 0, 0, 0 };
    auto stream = oggPage(serial, 0, 2, 0, { identification });
    const auto second = oggPage(serial, 1, 0, 0, { comments });
    const auto audio = oggPage(serial, 2, 4, 960 + 312, { { 0xf8, 0xff, 0xfe } });
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), audio.begin(), audio.end());
    return stream;
}

// The identification headers of Opus, of FLAC in Ogg and of Speex, as their encoders write them.
const std::vector<uint8_t> opusHead = { 'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 0x01, 0x80, 0xbb, 0, 0, 0, 0, 0 };
const std::vector<uint8_t> flacHead = { 0x7f, 'F', 'L', 'A', 'C', 1, 0, 0, 1, 'f', 'L', 'a', 'C', 0x80, 0, 0, 34 };
const std::vector<uint8_t> speexHead = { 'S', 'p', 'e', 'e', 'x', ' ', ' ', ' ', '1', '.', '2', 0 };

std::vector<uint8_t> opusStream(uint32_t serial)
{
    return oggStreamOf(serial, opusHead);
}

struct ParameterChanges : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float newValue) override { values.push_back(newValue); }
    void parameterGestureChanged(int, bool) override {}
    std::vector<float> values;
};

struct ChangeMessages : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Everything a refused load must leave as it was.
struct SourceState
{
    OrvAudioProcessor::FileSource* owned = nullptr;
    OrvAudioProcessor::FileSource* active = nullptr;
    int ownedSamples = -1;
    juce::String sourceFile;
    float sourceValue = -1.0f;
    size_t retired = 0;
    double filePosition = 0.0;

    bool operator==(const SourceState& other) const
    {
        return owned == other.owned && active == other.active && ownedSamples == other.ownedSamples
            && sourceFile == other.sourceFile && sourceValue == other.sourceValue && retired == other.retired
            && filePosition == other.filePosition;
    }
};

void PrintTo(const SourceState& s, std::ostream* os)
{
    *os << "{owned " << s.owned << ", active " << s.active << ", samples " << s.ownedSamples << ", file \""
        << s.sourceFile << "\", source " << s.sourceValue << ", retired " << s.retired << ", position "
        << s.filePosition << "}";
}

class SourceFileLoading : public ::testing::Test
{
protected:
    SourceFileLoading()
    {
        processor.addChangeListener(&changes);
        sourceParameter().addListener(&parameterChanges);
    }

    ~SourceFileLoading() override
    {
        sourceParameter().removeListener(&parameterChanges);
        processor.removeChangeListener(&changes);
    }

    juce::RangedAudioParameter& sourceParameter() { return *processor.apvts.getParameter("source"); }

    // "Audio File" is the third of the source choices.
    float audioFileValue() { return sourceParameter().convertTo0to1(2.0f); }

    SourceState state()
    {
        SourceState s;
        s.owned = processor.fileSource.get();
        s.active = processor.activeSource.load();
        s.ownedSamples = s.owned != nullptr ? s.owned->audio.getNumSamples() : -1;
        s.sourceFile = processor.sourceFile.getFullPathName();
        s.sourceValue = sourceParameter().getValue();
        s.retired = processor.retiredSources.size();
        s.filePosition = processor.filePosition;
        return s;
    }

    // Change messages are asynchronous: they arrive while the message loop runs.
    int changeMessagesDelivered()
    {
        orv::test::runMessageLoopFor(50);
        return changes.count;
    }

    juce::File writeMonoWav(const juce::String& name, int frames = 1000)
    {
        const auto file = scratch.file(name);
        const auto complaint = writeWithSox(file, 1, frames, 48000.0, scattered);
        EXPECT_EQ(complaint, "");
        return file;
    }

    ScratchFolder scratch;
    OrvAudioProcessor processor;
    ParameterChanges parameterChanges;
    ChangeMessages changes;
};

// ---- files that load ---------------------------------------------------------------------

struct AcceptedFile
{
    const char* name;
    const char* fileName;
    int channels;
    int frames;
    double sampleRate;
    orv::test::SampleGenerator sample;
    juce::StringArray soxOptions;
    bool lossy;
};

class AcceptedSourceFile : public SourceFileLoading, public ::testing::WithParamInterface<AcceptedFile>
{
};

TEST_P(AcceptedSourceFile, LoadsTheMeanOfAllChannelsAtTheFilesRate)
{
    const auto& c = GetParam();
    const auto file = scratch.file(c.fileName);
    ASSERT_EQ(writeWithSox(file, c.channels, c.frames, c.sampleRate, c.sample, c.soxOptions), "");

    ASSERT_TRUE(processor.loadAudioFile(file));

    const auto* source = processor.fileSource.get();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(processor.activeSource.load(), source);
    EXPECT_EQ(processor.sourceFile, file);
    EXPECT_EQ(source->fileName, juce::String(c.fileName));
    EXPECT_EQ(source->sampleRate, c.sampleRate);
    EXPECT_EQ(source->audio.getNumChannels(), 1);
    ASSERT_EQ(source->audio.getNumSamples(), c.frames);

    if (c.lossy)
    {
        // Compared with what sox decodes from the same file (sox delivers 16-bit words).
        const auto decoded = orv::test::decodeWithSox(file);
        ASSERT_EQ(decoded.size(), (size_t) (c.channels * c.frames));
        EXPECT_LE(largestError(source->audio, meanOfChannels(c.channels, decoded)), 1.0e-4);
    }
    else
    {
        EXPECT_LE(largestError(source->audio, meanOfChannels(c.channels, c.frames, c.sample)), 1.0e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, AcceptedSourceFile,
    ::testing::Values(
        AcceptedFile { "Mono16BitWav", "mono.wav", 1, 4000, 8000.0, scattered, {}, false },
        AcceptedFile { "Stereo24BitWav", "stereo 24.wav", 2, 4000, 44100.0, scattered, { "-b", "24" }, false },
        AcceptedFile { "StereoFloatWav", "float.wav", 2, 4000, 48000.0, scattered,
            { "-e", "floating-point", "-b", "32" }, false },
        AcceptedFile { "SixChannelWav", "six.wav", 6, 4000, 48000.0, scattered, {}, false },
        AcceptedFile { "FourChannelAiff", "four.aiff", 4, 4000, 96000.0, scattered, {}, false },
        AcceptedFile { "MonoAiff", "mono.aiff", 1, 4000, 44100.0, scattered, {}, false },
        AcceptedFile { "Stereo24BitFlac", "stereo.flac", 2, 4000, 44100.0, scattered, { "-b", "24" }, false },
        AcceptedFile { "OppositePhasesAiff", "opposite.aif", 2, 4000, 48000.0, oppositePhases, {}, false },
        AcceptedFile { "OppositePhasesFlac", "opposite.flac", 2, 4000, 48000.0, oppositePhases, {}, false },
        AcceptedFile { "StereoOggVorbis", "tones.ogg", 2, 22050, 22050.0, tones, {}, true },
        AcceptedFile { "TwoSamples", "two.wav", 1, 2, 48000.0, scattered, {}, false },
        AcceptedFile { "FourChannelFloatExtensibleWav", "four float.wav", 4, 4000, 48000.0, scattered,
            { "-e", "floating-point", "-b", "32" }, false },
        AcceptedFile { "FloatAifc", "float.aiff", 2, 4000, 48000.0, scattered, { "-t", "aifc", "-e", "floating-point", "-b", "32" },
            false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SourceFileLoading, OppositePhasesCancelToExactSilence)
{
    const auto file = scratch.file("opposite.wav");
    ASSERT_EQ(writeWithSox(file, 2, 4000, 48000.0, oppositePhases), "");
    ASSERT_TRUE(processor.loadAudioFile(file));

    const auto& audio = processor.fileSource->audio;
    EXPECT_EQ(audio.getMagnitude(0, 0, audio.getNumSamples()), 0.0f);
}

TEST_F(SourceFileLoading, KeepsOnlyTheFirstTenMinutes)
{
    // Ten minutes and one second at 1 kHz keeps the file small.
    const int frames = 601000;
    const auto file = scratch.file("long.wav");
    ASSERT_EQ(writeWithSox(file, 1, frames, 1000.0, scattered), "");

    ASSERT_TRUE(processor.loadAudioFile(file));

    const auto& audio = processor.fileSource->audio;
    ASSERT_EQ(audio.getNumSamples(), 600000);
    EXPECT_LE(largestError(audio, meanOfChannels(1, frames, scattered)), 1.0e-6);
}

TEST_F(SourceFileLoading, SwitchesTheSourceToAudioFileAndAnnouncesTheChange)
{
    sourceParameter().setValueNotifyingHost(0.0f); // "Input"
    parameterChanges.values.clear();
    ASSERT_EQ(changeMessagesDelivered(), 0);

    ASSERT_TRUE(processor.loadAudioFile(writeMonoWav("tone.wav")));

    ASSERT_EQ(parameterChanges.values.size(), 1u);
    EXPECT_EQ(parameterChanges.values.front(), audioFileValue());
    EXPECT_EQ(sourceParameter().getValue(), audioFileValue());
    EXPECT_TRUE(orv::test::runMessageLoopUntil([this] { return changes.count > 0; }, orv::test::hangGuardMs));
}

TEST_F(SourceFileLoading, ReplacedSourceIsRetiredAndThePositionKept)
{
    ASSERT_TRUE(processor.loadAudioFile(writeMonoWav("first.wav", 1000)));
    auto* first = processor.fileSource.get();
    processor.filePosition = 1234.5;

    const auto second = writeMonoWav("second.wav", 3000);
    ASSERT_TRUE(processor.loadAudioFile(second));

    auto* current = processor.fileSource.get();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current, first);
    EXPECT_EQ(processor.activeSource.load(), current);
    EXPECT_EQ(current->audio.getNumSamples(), 3000);
    EXPECT_EQ(processor.sourceFile, second);
    EXPECT_EQ(processor.filePosition, 1234.5);
    ASSERT_EQ(processor.retiredSources.size(), 1u);
    EXPECT_EQ(processor.retiredSources[0].first.get(), first);

    // The same file again gives a new source and retires the one it replaces, oldest first.
    ASSERT_TRUE(processor.loadAudioFile(second));
    EXPECT_NE(processor.fileSource.get(), current);
    EXPECT_EQ(processor.activeSource.load(), processor.fileSource.get());
    ASSERT_EQ(processor.retiredSources.size(), 2u);
    EXPECT_EQ(processor.retiredSources[0].first.get(), first);
    EXPECT_EQ(processor.retiredSources[1].first.get(), current);
    EXPECT_EQ(processor.filePosition, 1234.5);
}

TEST_F(SourceFileLoading, LinkToAFileLoadsUnderTheLinksName)
{
    const auto target = writeMonoWav("target.wav");
    const auto link = scratch.file("link.wav");
    ASSERT_TRUE(target.createSymbolicLink(link, true));

    ASSERT_TRUE(processor.loadAudioFile(link));
    EXPECT_EQ(processor.fileSource->fileName, "link.wav");
    EXPECT_EQ(processor.sourceFile, link);
}

TEST_F(SourceFileLoading, HeaderClaimingGigabytesLoadsTheSamplesTheFileHolds)
{
    // A recording cut off before its header was finished: the header claims 4 GB of data.
    const int frames = 1000;
    const auto file = scratch.file("cut.wav");
    ASSERT_EQ(writeWithSox(file, 2, frames, 48000.0, scattered), "");
    auto bytes = contentsOf(file);
    const int data = findChunk(bytes, "data");
    ASSERT_EQ(data, 36) << "sox's plain 44-byte header expected";
    writeLittleEndian32(bytes, 4, 0xfffffff8u);
    writeLittleEndian32(bytes, data + 4, 0xffffffe0u);
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));

    ASSERT_TRUE(processor.loadAudioFile(file));

    const auto& audio = processor.fileSource->audio;
    ASSERT_EQ(audio.getNumSamples(), frames);
    EXPECT_LE(largestError(audio, meanOfChannels(2, frames, scattered)), 1.0e-6);
}

TEST_F(SourceFileLoading, CompressedHeaderClaimingHoursLoadsNoMoreThanItsBytesCanHold)
{
    // A FLAC stream claiming 2^36 - 1 frames at 655350 Hz: ten minutes of that would be 393
    // million frames. A FLAC frame of at most 65536 samples needs at least an 8-byte header, so a
    // file of a few kilobytes cannot hold more than 65536 / 8 frames per byte.
    const int frames = 1000;
    const auto file = scratch.file("claims hours.flac");
    ASSERT_EQ(writeWithSox(file, 1, frames, 48000.0, scattered), "");
    auto bytes = contentsOf(file);
    ASSERT_EQ(std::memcmp(bytes.getData(), "fLaC", 4), 0);
    bytes[18] = (char) 0x9f; // sample rate 0x9fff6, then channels and bits per sample as they were
    bytes[19] = (char) 0xff;
    bytes[20] = (char) (0x60 | (bytes[20] & 0x0f));
    bytes[21] = (char) (bytes[21] | 0x0f); // total samples: all 36 bits set
    for (int i = 22; i < 26; ++i)
        bytes[i] = (char) 0xff;
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));

    ASSERT_TRUE(processor.loadAudioFile(file));

    const auto& source = *processor.fileSource;
    EXPECT_EQ(source.sampleRate, 655350.0);
    ASSERT_GE(source.audio.getNumSamples(), frames);
    EXPECT_LE((juce::int64) source.audio.getNumSamples(), file.getSize() * 65536 / 8);
    EXPECT_LE(largestError(source.audio, meanOfChannels(1, frames, scattered)), 1.0e-6);
    EXPECT_EQ(source.audio.getMagnitude(0, frames, source.audio.getNumSamples() - frames), 0.0f);
}

TEST_F(SourceFileLoading, NonFiniteSamplesOfAFloatFileBecomeSilence)
{
    const auto file = scratch.file("damaged.wav");
    ASSERT_EQ(writeWithSox(file, 1, 6, 48000.0, scattered, { "-e", "floating-point", "-b", "32" }), "");
    auto bytes = contentsOf(file);
    const int data = findChunk(bytes, "data");
    ASSERT_GT(data, 0);
    const float damage[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity() };
    for (int i = 0; i < 3; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &damage[i], 4);
        writeLittleEndian32(bytes, data + 8 + 4 * (1 + i), bits);
    }
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));

    ASSERT_TRUE(processor.loadAudioFile(file));

    const auto& audio = processor.fileSource->audio;
    ASSERT_EQ(audio.getNumSamples(), 6);
    const float expected[] = { sampleValue(scattered(0, 0)), 0.0f, 0.0f, 0.0f, sampleValue(scattered(0, 4)),
        sampleValue(scattered(0, 5)) };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(audio.getSample(0, i), expected[i]) << "sample " << i;
}

// ---- files that are refused --------------------------------------------------------------

// Rewrites the bytes of a file; the patch gets the file's content.
template <typename Patch>
juce::File patched(const juce::File& file, Patch&& patch)
{
    auto bytes = contentsOf(file);
    patch(bytes);
    EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    return file;
}

struct RefusedFile
{
    const char* name;
    juce::File (*make)(const ScratchFolder&);
    std::string reason; // what the refusal says
};

// The refusal of a file for what it is, not for damage.
std::string ofAKindNotRead(const std::string& kind)
{
    return "it is " + kind + ", a kind of sound file the program does not read";
}

juce::File soxWav(const ScratchFolder& scratch, const char* name, int channels, int frames, const juce::StringArray& options = {})
{
    const auto file = scratch.file(name);
    EXPECT_EQ(writeWithSox(file, channels, frames, 8000.0, scattered, options), "");
    return file;
}

// The WAV file with its format tag replaced.
juce::File withFormatTag(const juce::File& file, uint16_t tag)
{
    return patched(file, [tag](juce::MemoryBlock& bytes) {
        const int format = findChunk(bytes, "fmt ");
        bytes[format + 8] = static_cast<char>(tag & 0xff);
        bytes[format + 9] = static_cast<char>(tag >> 8);
    });
}

// An AIFF-C file as sox writes it, 24-bit, with its sample coding renamed `coding`: the codings
// some writers give 24- and 32-bit integers of a stated byte order.
juce::File aifcCodedAs(const ScratchFolder& scratch, const char* coding)
{
    const auto file = scratch.file("coded as " + juce::String::toHexString(coding, 4) + ".aiff");
    EXPECT_EQ(writeWithSox(file, 1, 1000, 8000.0, scattered, { "-t", "aifc", "-b", "24" }), "");
    return patched(file, [coding](juce::MemoryBlock& bytes) {
        const int comm = findChunk(bytes, "COMM");
        EXPECT_EQ(std::memcmp(static_cast<const char*>(bytes.getData()) + comm + 26, "NONE", 4), 0);
        std::memcpy(static_cast<char*>(bytes.getData()) + comm + 26, coding, 4);
    });
}

const RefusedFile refusedFiles[] = {
    { "OneSample", [](const ScratchFolder& s) { return soxWav(s, "one.wav", 1, 1); }, "it holds fewer than 2 samples" },
    { "Empty", [](const ScratchFolder& s) { return soxWav(s, "empty.wav", 2, 0); }, "it holds fewer than 2 samples" },
    // Its sound chunk holds no sample bytes: a file of no frames, not a damaged one.
    { "EmptyAiff",
        [](const ScratchFolder& s) {
            const auto file = s.file("empty.aiff");
            EXPECT_EQ(writeWithSox(file, 2, 0, 8000.0, scattered), "");
            return file;
        },
        "it holds fewer than 2 samples" },
    { "HeaderClaimingGigabytesWithoutSamples",
        [](const ScratchFolder& s) {
            return patched(soxWav(s, "claims.wav", 1, 0), [](juce::MemoryBlock& bytes) {
                writeLittleEndian32(bytes, 4, 0xfffffff8u);
                writeLittleEndian32(bytes, findChunk(bytes, "data") + 4, 0xffffffe0u);
            });
        },
        "it holds fewer than 2 samples" },
    { "Directory",
        [](const ScratchFolder& s) {
            const auto folder = s.file("folder.wav");
            EXPECT_TRUE(folder.createDirectory().wasOk());
            return folder;
        },
        "it is not a regular file" },
    { "Fifo",
        [](const ScratchFolder& s) {
            const auto fifo = s.file("stream.wav");
            EXPECT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
            return fifo;
        },
        "it is not a regular file" },
    { "TextRenamedWav",
        [](const ScratchFolder& s) {
            const auto text = s.file("notes.wav");
            EXPECT_TRUE(text.replaceWithText("These are not samples.\nJust a few lines of text.\n"));
            return text;
        },
        "its structure is damaged" },
    { "WavUnderAnUnknownExtension",
        [](const ScratchFolder& s) {
            const auto renamed = s.file("tone.xyz");
            EXPECT_TRUE(soxWav(s, "tone.wav", 1, 1000).moveFileTo(renamed));
            return renamed;
        },
        "the program reads no sound files named \"*.xyz\"" },
    { "AifcUnderItsOwnExtension",
        [](const ScratchFolder& s) {
            const auto file = s.file("tone.aifc");
            EXPECT_EQ(writeWithSox(file, 1, 1000, 8000.0, scattered), "");
            return file;
        },
        "the program reads no sound files named \"*.aifc\"" },
    { "Missing", [](const ScratchFolder& s) { return s.file("missing.wav"); }, "it is not a regular file" },
    // Sound files of kinds JUCE's readers do not decode, as sox writes them.
    { "MuLawWav", [](const ScratchFolder& s) { return soxWav(s, "mu-law.wav", 1, 1000, { "-e", "u-law" }); },
        ofAKindNotRead("a WAV file of samples coded as mu-law (format 0x0007)") },
    { "ALawWav", [](const ScratchFolder& s) { return soxWav(s, "a-law.wav", 1, 1000, { "-e", "a-law" }); },
        ofAKindNotRead("a WAV file of samples coded as A-law (format 0x0006)") },
    { "ImaAdpcmWav", [](const ScratchFolder& s) { return soxWav(s, "ima.wav", 1, 1000, { "-e", "ima-adpcm" }); },
        ofAKindNotRead("a WAV file of samples coded as IMA ADPCM (format 0x0011)") },
    { "MsAdpcmWav", [](const ScratchFolder& s) { return soxWav(s, "ms.wav", 1, 1000, { "-e", "ms-adpcm" }); },
        ofAKindNotRead("a WAV file of samples coded as MS ADPCM (format 0x0002)") },
    { "GsmWav", [](const ScratchFolder& s) { return soxWav(s, "gsm.wav", 1, 1000, { "-e", "gsm-full-rate" }); },
        ofAKindNotRead("a WAV file of samples coded as GSM 6.10 (format 0x0031)") },
    { "Float64Wav", [](const ScratchFolder& s) { return soxWav(s, "double.wav", 1, 1000, { "-e", "floating-point", "-b", "64" }); },
        ofAKindNotRead("a WAV file of 64-bit floating-point samples") },
    { "MuLawExtensibleWav",
        [](const ScratchFolder& s) {
            return patched(soxWav(s, "four mu-law.wav", 4, 1000), [](juce::MemoryBlock& bytes) {
                const int format = findChunk(bytes, "fmt ");
                EXPECT_EQ(static_cast<uint8_t>(bytes[format + 8]), 0xfe) << "sox writes four channels as an extensible WAV";
                writeLittleEndian32(bytes, format + 8 + 24, 7); // the sub-format GUID of mu-law
            });
        },
        ofAKindNotRead("a WAV file of samples coded as mu-law (format 0x0007)") },
    { "Float64Aifc",
        [](const ScratchFolder& s) {
            const auto file = s.file("double.aiff");
            EXPECT_EQ(writeWithSox(file, 1, 1000, 8000.0, scattered, { "-t", "aifc", "-e", "floating-point", "-b", "64" }), "");
            return file;
        },
        ofAKindNotRead("an AIFF-C file of 64-bit floating-point samples") },
    { "AifcCodedAsIn24", [](const ScratchFolder& s) { return aifcCodedAs(s, "in24"); }, ofAKindNotRead("an AIFF-C file of samples coded as 'in24'") },
    { "AifcCodedAs42n1", [](const ScratchFolder& s) { return aifcCodedAs(s, "42n1"); }, ofAKindNotRead("an AIFF-C file of samples coded as '42n1'") },
    { "AifcCodedAsIn32", [](const ScratchFolder& s) { return aifcCodedAs(s, "in32"); }, ofAKindNotRead("an AIFF-C file of samples coded as 'in32'") },
    { "AifcCodedAs23ni", [](const ScratchFolder& s) { return aifcCodedAs(s, "23ni"); }, ofAKindNotRead("an AIFF-C file of samples coded as '23ni'") },
    // A coding's name is shown as it is where it is printable, a space among it.
    { "AifcCodedAsRaw", [](const ScratchFolder& s) { return aifcCodedAs(s, "raw "); }, ofAKindNotRead("an AIFF-C file of samples coded as 'raw '") },
    { "AifcCodedAsUnprintable", [](const ScratchFolder& s) { return aifcCodedAs(s, "\x1f\x7f~!"); },
        ofAKindNotRead("an AIFF-C file of samples coded as '??~!'") },
    { "Aiff1Bit",
        [](const ScratchFolder& s) {
            const auto file = s.file("one bit.aiff");
            EXPECT_EQ(writeWithSox(file, 1, 1000, 8000.0, scattered), "");
            return patched(file, [](juce::MemoryBlock& bytes) { bytes[findChunk(bytes, "COMM") + 8 + 7] = 1; });
        },
        ofAKindNotRead("an AIFF file of 1-bit samples") },
    { "Aiff12Bit",
        [](const ScratchFolder& s) {
            const auto file = s.file("twelve.aiff");
            EXPECT_EQ(writeWithSox(file, 1, 1000, 8000.0, scattered), "");
            return patched(file, [](juce::MemoryBlock& bytes) { bytes[findChunk(bytes, "COMM") + 8 + 7] = 12; });
        },
        ofAKindNotRead("an AIFF file of 12-bit samples") },
    { "Mp3Wav", [](const ScratchFolder& s) { return withFormatTag(soxWav(s, "mp3.wav", 1, 1000), 0x55); },
        ofAKindNotRead("a WAV file of samples coded as MP3 (format 0x0055)") },
    { "MpegWav", [](const ScratchFolder& s) { return withFormatTag(soxWav(s, "mpeg.wav", 1, 1000), 0x50); },
        ofAKindNotRead("a WAV file of samples coded as MPEG (format 0x0050)") },
    { "WavOfAnotherFormatTag", [](const ScratchFolder& s) { return withFormatTag(soxWav(s, "other.wav", 1, 1000), 0x1234); },
        ofAKindNotRead("a WAV file of samples coded as format 0x1234") },
    { "Wav12Bit",
        [](const ScratchFolder& s) {
            return patched(soxWav(s, "twelve.wav", 1, 1000), [](juce::MemoryBlock& bytes) { bytes[findChunk(bytes, "fmt ") + 8 + 14] = 12; });
        },
        ofAKindNotRead("a WAV file of 12-bit samples") },
    { "WavOf0BitSamples",
        [](const ScratchFolder& s) {
            return patched(soxWav(s, "zero bits.wav", 1, 1000), [](juce::MemoryBlock& bytes) { bytes[findChunk(bytes, "fmt ") + 8 + 14] = 0; });
        },
        "its structure is damaged" },
    { "ExtensibleWavOfAnUnknownGuid",
        [](const ScratchFolder& s) {
            return patched(soxWav(s, "four unknown.wav", 4, 1000), [](juce::MemoryBlock& bytes) {
                bytes[findChunk(bytes, "fmt ") + 8 + 24 + 15] = 0x72; // the last byte of the GUID
            });
        },
        ofAKindNotRead("a WAV file of samples in a format named by an unknown GUID") },
    { "FlacInOgg",
        [](const ScratchFolder& s) {
            const auto file = s.file("flac.ogg");
            const auto bytes = oggStreamOf(8, flacHead);
            EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
            return file;
        },
        ofAKindNotRead("an Ogg file of FLAC audio") },
    { "SpeexInOgg",
        [](const ScratchFolder& s) {
            const auto file = s.file("speex.ogg");
            const auto bytes = oggStreamOf(9, speexHead);
            EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
            return file;
        },
        ofAKindNotRead("an Ogg file of Speex audio") },
    { "OggOfAnUnknownStream",
        [](const ScratchFolder& s) {
            const auto file = s.file("unknown.ogg");
            const auto bytes = oggStreamOf(10, { 'n', 'o', 't', 'h', 'i', 'n', 'g', 0 });
            EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
            return file;
        },
        "its structure is damaged" },
    { "OpusInOgg",
        [](const ScratchFolder& s) {
            const auto file = s.file("opus.ogg");
            const auto bytes = opusStream(7);
            EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
            return file;
        },
        ofAKindNotRead("an Ogg file of Opus audio") },
};

class RefusedSourceFile : public SourceFileLoading, public ::testing::WithParamInterface<RefusedFile>
{
protected:
    // Loads under a watchdog: should the load block opening a FIFO, a writer opens and closes
    // the other end after a few seconds so that the test fails instead of hanging.
    bool loadUnderWatchdog(const juce::File& file)
    {
        juce::WaitableEvent loadReturned;
        std::thread watchdog([&] {
            if (loadReturned.wait(orv::test::hangGuardMs))
                return;
            watchdogFired = true;
            const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        const bool loaded = processor.loadAudioFile(file);
        loadReturned.signal();
        watchdog.join();
        return loaded;
    }

    std::atomic<bool> watchdogFired { false };
};

TEST_P(RefusedSourceFile, IsRefusedWithNothingChanged)
{
    const auto file = GetParam().make(scratch);

    // With nothing loaded yet ...
    const auto fresh = state();
    EXPECT_FALSE(loadUnderWatchdog(file));
    EXPECT_EQ(state(), fresh);
    // ... saying why: a kind of file it does not read is not called damaged.
    EXPECT_EQ(processor.sourceFileRefusal.toStdString(), GetParam().reason);

    // ... and with a file playing while the source is set back to "Input".
    ASSERT_TRUE(processor.loadAudioFile(writeMonoWav("playing.wav")));
    sourceParameter().setValueNotifyingHost(0.0f);
    processor.filePosition = 17.25;
    orv::test::runMessageLoopFor(50);
    changes.count = 0;
    parameterChanges.values.clear();

    const auto playing = state();
    EXPECT_FALSE(loadUnderWatchdog(file));
    EXPECT_EQ(state(), playing);
    EXPECT_TRUE(parameterChanges.values.empty());
    EXPECT_EQ(changeMessagesDelivered(), 0);
    EXPECT_FALSE(watchdogFired.load()) << "the load blocked until the watchdog opened the other end";
}

void PrintTo(const RefusedFile& file, std::ostream* os) { *os << file.name; }

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, RefusedSourceFile, ::testing::ValuesIn(refusedFiles),
    [](const auto& info) { return std::string(info.param.name); });

// Runs a load in a child process of its own (gtest's death tests, started afresh rather than
// forked mid-flight): a crash or a hang there fails the test instead of the whole suite.
class SourceFileInChildProcess : public SourceFileLoading
{
protected:
    void SetUp() override { ::testing::FLAGS_gtest_death_test_style = "threadsafe"; }

    // Ends the child: code 0 when every check held; the messages go to the parent's report.
    // The child made its own scratch folder (the test runs afresh in it) and removes it here,
    // since _Exit runs no destructor.
    [[noreturn]] void finish(const std::vector<std::string>& failures)
    {
        scratch.folder.deleteRecursively();
        for (const auto& failure : failures)
            std::cerr << failure << std::endl;
        std::_Exit(failures.empty() ? 0 : 1);
    }
};

// ---- damaged headers ---------------------------------------------------------------------

struct DamagedFile
{
    const char* name;
    juce::File (*make)(const ScratchFolder&);
};

void PrintTo(const DamagedFile& file, std::ostream* os) { *os << file.name; }

const DamagedFile damagedFiles[] = {
    // 2000 channels of 32 bits: a frame of 8000 bytes.
    { "WavFramesOf8000Bytes",
        [](const ScratchFolder& s) {
            const auto file = s.file("wide.wav");
            EXPECT_EQ(writeWithSox(file, 2000, 2, 48000.0, scattered, { "-b", "32" }), "");
            return file;
        } },
    // A sample size of 0 bits, and the sample chunk renamed so that the length comes from the
    // header alone.
    { "AiffWithZeroBitSamples",
        [](const ScratchFolder& s) {
            const auto file = s.file("zero bits.aiff");
            EXPECT_EQ(writeWithSox(file, 1, 1000, 48000.0, scattered), "");
            return patched(file, [](juce::MemoryBlock& bytes) {
                const int comm = findChunk(bytes, "COMM");
                bytes[comm + 14] = 0;
                bytes[comm + 15] = 0;
                std::memcpy(static_cast<char*>(bytes.getData()) + findChunk(bytes, "SSND"), "XXXX", 4);
            });
        } },
};

class DamagedSourceFile : public SourceFileInChildProcess, public ::testing::WithParamInterface<DamagedFile>
{
};

TEST_P(DamagedSourceFile, IsRefusedWithoutCrashingOrHanging)
{
    const auto file = GetParam().make(scratch);

    EXPECT_EXIT(
        {
            ::alarm(20);
            finish(processor.loadAudioFile(file) ? std::vector<std::string> { "the damaged file was loaded" }
                                                 : std::vector<std::string> {});
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, DamagedSourceFile, ::testing::ValuesIn(damagedFiles),
    [](const auto& info) { return std::string(info.param.name); });

// ---- memory ------------------------------------------------------------------------------

// A WAV file of the given length whose samples are all zero, stored sparsely: sox writes the
// header, the file is then stretched to the length its header is patched to claim.
juce::File sparseSilentWav(const ScratchFolder& scratch, const char* name, int channels, double sampleRate,
    juce::int64 frames)
{
    const auto file = scratch.file(name);
    EXPECT_EQ(writeWithSox(file, channels, 1, sampleRate, [](int, int) { return (int16_t) 0; }), "");
    auto header = contentsOf(file);
    const int data = findChunk(header, "data");
    const auto dataBytes = (juce::uint64) frames * (juce::uint64) channels * 2u;
    const auto fileBytes = (juce::uint64) data + 8u + dataBytes;
    EXPECT_LT(fileBytes, 0xffffffffull);
    header.setSize((size_t) data + 8);
    writeLittleEndian32(header, 4, (uint32_t) (fileBytes - 8u));
    writeLittleEndian32(header, data + 4, (uint32_t) dataBytes);
    EXPECT_TRUE(file.replaceWithData(header.getData(), header.getSize()));
    EXPECT_EQ(::truncate(file.getFullPathName().toRawUTF8(), (off_t) fileBytes), 0);
    return file;
}

// Lets this process map only `bytes` more than it has mapped now.
bool limitAddressSpaceToCurrentPlus(size_t bytes)
{
    juce::StringArray fields;
    fields.addTokens(juce::File("/proc/self/statm").loadFileAsString(), " ", "");
    const auto mappedBytes = (rlim_t) fields[0].getLargeIntValue() * (rlim_t) ::sysconf(_SC_PAGESIZE);
    if (mappedBytes == 0)
        return false;
    const rlimit limit { mappedBytes + bytes, RLIM_INFINITY };
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Address-space limits hold for the whole process: the loads run in a child process.
class SourceFileMemory : public SourceFileInChildProcess
{
protected:
    void SetUp() override
    {
#if ! JUCE_LINUX || defined(ORV_TEST_UNDER_SANITIZER)
        GTEST_SKIP() << "address-space limits are only tested on Linux without sanitizers";
#endif
        SourceFileInChildProcess::SetUp();
    }
};

TEST_F(SourceFileMemory, AllocationFailureIsRefusedWithNothingChanged)
{
    // Ten minutes of 192 kHz mono: 115.2 million frames, 460.8 MB of mono samples.
    const auto huge = sparseSilentWav(scratch, "huge.wav", 1, 192000.0, 115200000);
    const auto playing = writeMonoWav("playing.wav");

    EXPECT_EXIT(
        {
            std::vector<std::string> failures;
            if (! processor.loadAudioFile(playing))
                failures.push_back("the small file did not load");
            sourceParameter().setValueNotifyingHost(0.0f);
            const auto before = state();
            if (! limitAddressSpaceToCurrentPlus(128u << 20))
                failures.push_back("could not limit the address space");
            if (processor.loadAudioFile(huge))
                failures.push_back("a file needing more memory than there is was loaded");
            if (! (state() == before))
                failures.push_back("the refused load changed the processor's source state");
            finish(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SourceFileMemory, TenMinutesOfEightChannelsNeedOnlyTheMonoResult)
{
    // Ten minutes of 8 channels at 48 kHz: 28.8 million frames. The mono result takes 115.2 MB,
    // within the 256 MB allowed; all eight channels held at once would take 921.6 MB.
    const auto eightChannels = sparseSilentWav(scratch, "eight.wav", 8, 48000.0, 28800000);

    EXPECT_EXIT(
        {
            std::vector<std::string> failures;
            if (! limitAddressSpaceToCurrentPlus(256u << 20))
                failures.push_back("could not limit the address space");
            if (! processor.loadAudioFile(eightChannels))
                failures.push_back("the eight-channel file was refused");
            else if (processor.fileSource->audio.getNumSamples() != 28800000)
                failures.push_back("wrong length: " + std::to_string(processor.fileSource->audio.getNumSamples()));
            else if (processor.fileSource->audio.getMagnitude(0, 0, 28800000) != 0.0f)
                failures.push_back("silence did not load as silence");
            finish(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- damage the readers survive, and what they are kept from -------------------------------

using Bytes = std::vector<uint8_t>;
using orv::test::operator+;

juce::File writeBytes(const ScratchFolder& scratch, const char* name, const Bytes& bytes)
{
    const auto file = scratch.file(name);
    EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size())) << name;
    return file;
}

void append(Bytes& bytes, const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

Bytes littleEndianBytes(std::initializer_list<uint32_t> words)
{
    Bytes bytes;
    for (const auto word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return bytes;
}

// The chunks of a sox-written file of `channels` channels and `frames` frames of scattered
// samples, to build damaged files around.
struct SoxChunks
{
    Bytes format, samples;
};

SoxChunks soxChunks(const ScratchFolder& scratch, const char* name, int channels, int frames)
{
    const auto file = scratch.file(name);
    EXPECT_EQ(writeWithSox(file, channels, frames, 48000.0, scattered), "");
    const auto bytes = orv::test::fileBytes(file);
    const bool aiff = file.hasFileExtension("aiff");
    return { orv::test::chunkNamed(bytes, aiff ? "COMM" : "fmt ", aiff), orv::test::chunkNamed(bytes, aiff ? "SSND" : "data", aiff) };
}

Bytes unclosedElements(int depth)
{
    Bytes text;
    for (int i = 0; i < depth; ++i)
        text = text + orv::test::asciiBytes("<a>");
    return text;
}

// Files whose audio is complete, with damage or metadata the readers meet while they open them.
// Each loads all of its frames, exactly.
struct ReadableFile
{
    const char* name;
    const char* fileName;
    int channels;
    Bytes (*make)(const SoxChunks&);
};

void PrintTo(const ReadableFile& file, std::ostream* os) { *os << file.name; }

constexpr int readableFrames = 2000;

Bytes withExtensibleMask(const SoxChunks& sox, uint32_t mask)
{
    auto format = sox.format;
    EXPECT_EQ(format.size(), 48u) << "sox writes four channels as an extensible WAV";
    writeLittleEndian32Bytes(format, 8 + 20, mask);
    return orv::test::wavOf(format + sox.samples);
}

// A WAV file of 64-bit sizes around sox's chunks: its header names it `form` ("RF64" or "BW64"),
// whose "ds64" chunk gives the sizes of the whole and of the samples, as EBU 3306 lays it out.
Bytes withSixtyFourBitSizes(const char* form, const SoxChunks& sox)
{
    const uint64_t dataBytes = sox.samples.size() - 8;
    const uint64_t riffBytes = 4 + 8 + 28 + sox.format.size() + sox.samples.size();
    Bytes ds64;
    for (const uint64_t value : { riffBytes, dataBytes, uint64_t { readableFrames } })
        append(ds64, littleEndianBytes({ static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32) }));
    append(ds64, littleEndianBytes({ 0 })); // no table of other sizes
    auto samples = sox.samples;
    writeLittleEndian32Bytes(samples, 4, 0xffffffffu);
    return orv::test::asciiBytes(form) + littleEndianBytes({ 0xffffffffu }) + orv::test::asciiBytes("WAVE")
        + orv::test::riffChunk("ds64", ds64) + sox.format + samples;
}

const Bytes infoList = orv::test::riffChunk("LIST", orv::test::asciiBytes("INFO") + orv::test::riffChunk("ICMT", orv::test::asciiBytes("a comment")));

const ReadableFile readableFiles[] = {
    // JUCE's WAV reader parses these chunks as XML while it opens the file: a document nested
    // 30,000 deep overflows the parser's stack, and a character reference cut off by the end of
    // the text makes it read past its buffer.
    { "IXmlNested30000Deep", "deep.wav", 2,
        [](const SoxChunks& sox) { return orv::test::wavOf(sox.format + orv::test::riffChunk("iXML", unclosedElements(30000)) + sox.samples); } },
    { "IXmlEndingInACharacterReference", "reference.wav", 2,
        [](const SoxChunks& sox) { return orv::test::wavOf(sox.format + orv::test::riffChunk("iXML", orv::test::asciiBytes("<BWFXML>&#x")) + sox.samples); } },
    { "AxmlNested30000DeepAfterTheData", "axml.wav", 2,
        [](const SoxChunks& sox) { return orv::test::wavOf(sox.format + sox.samples + orv::test::riffChunk("axml", unclosedElements(30000))); } },
    // Channel masks with the top bit set ("all speakers"), which the reader negates.
    { "ExtensibleMaskOfTopBit", "top bit.wav", 4, [](const SoxChunks& sox) { return withExtensibleMask(sox, 0x80000000u); } },
    { "ExtensibleMaskOfAllBits", "all bits.wav", 4, [](const SoxChunks& sox) { return withExtensibleMask(sox, 0xffffffffu); } },
    // After the data, an odd-sized chunk written without its pad byte: the reader reads the next
    // chunk's header one byte late, takes a length that runs past the end, and stops.
    { "OddChunkWithoutPadThenList", "odd then list.wav", 2,
        [](const SoxChunks& sox) {
            return orv::test::wavOf(sox.format + sox.samples + orv::test::riffChunk("id3 ", Bytes(11, 0x49), -1, false) + infoList);
        } },
    { "OddListWithoutPadThenId3", "odd list then id3.wav", 2,
        [](const SoxChunks& sox) {
            const auto oddList = orv::test::riffChunk("LIST", orv::test::asciiBytes("INFO") + orv::test::riffChunk("INAM", orv::test::asciiBytes("odd"), -1, false), -1, false);
            return orv::test::wavOf(sox.format + sox.samples + oddList + orv::test::riffChunk("id3 ", Bytes(10, 0x49)));
        } },
    // A copy cut short: the last 5 bytes of the list after the data are missing.
    { "TrailingListCutShort", "cut list.wav", 2,
        [](const SoxChunks& sox) {
            const auto whole = orv::test::wavOf(sox.format + sox.samples + infoList);
            return Bytes(whole.begin(), whole.end() - 5);
        } },
    // A chunk of metadata of no bytes before the samples: the reader would stop its walk at a
    // chunk it skips of no bytes, and this one costs it nothing.
    { "CuePointsOfNoBytesBeforeTheData", "no cues.wav", 2,
        [](const SoxChunks& sox) { return orv::test::wavOf(sox.format + orv::test::riffChunk("cue ", {}) + sox.samples); } },
    // RF64, the WAV of 64-bit sizes that JUCE's reader reads, of sox's samples.
    { "Rf64", "rf64.wav", 2, [](const SoxChunks& sox) { return withSixtyFourBitSizes("RF64", sox); } },
    // Marker names without their pad bytes (a name of even length is followed by none).
    { "AiffMarkerNamesWithoutPadBytes", "markers.aiff", 2,
        [](const SoxChunks& sox) {
            // Three markers; the name "ab" is of even length and would need a pad byte.
            Bytes markers = { 0, 3 };
            uint8_t id = 1;
            for (const char* name : { "intro", "ab", "verse one" })
            {
                const auto text = orv::test::asciiBytes(name);
                markers = markers + Bytes { 0, id++, 0, 0, 0, 100, static_cast<uint8_t>(text.size()) } + text;
            }
            return orv::test::aiffOf(sox.format + orv::test::aiffChunk("MARK", markers) + sox.samples);
        } },
};

class ReadableSourceFile : public SourceFileInChildProcess, public ::testing::WithParamInterface<ReadableFile>
{
};

TEST_P(ReadableSourceFile, LoadsAllItsFramesWithoutCrashing)
{
    const auto& c = GetParam();
    const auto extension = juce::File(c.fileName).getFileExtension();
    const auto sox = soxChunks(scratch, extension == ".aiff" ? "seed.aiff" : (c.channels == 4 ? "seed four.wav" : "seed.wav"),
        c.channels, readableFrames);
    const auto file = writeBytes(scratch, c.fileName, c.make(sox));
    const auto expected = meanOfChannels(c.channels, readableFrames, scattered);

    EXPECT_EXIT(
        {
            ::alarm(20);
            std::vector<std::string> failures;
            if (! processor.loadAudioFile(file))
                failures.push_back(("refused: " + processor.sourceFileRefusal).toStdString());
            else if (processor.fileSource->audio.getNumSamples() != readableFrames)
                failures.push_back("frames: " + std::to_string(processor.fileSource->audio.getNumSamples()));
            else if (largestError(processor.fileSource->audio, expected) > 1.0e-6)
                failures.push_back("the samples differ from the file's");
            finish(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, ReadableSourceFile, ::testing::ValuesIn(readableFiles),
    [](const auto& info) { return std::string(info.param.name); });

// What a JUCE reader makes of bytes, seen as the check leaves them or as they are.
std::unique_ptr<juce::AudioFormatReader> readerOf(juce::AudioFormat&& format, const Bytes& bytes, bool asChecked)
{
    auto input = std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), true);
    std::unique_ptr<juce::InputStream> stream = std::move(input);
    if (asChecked)
    {
        const auto structure = orv::plugin::checkSourceFileStructure(*stream, format.getFormatName());
        EXPECT_TRUE(structure.readable);
        stream->setPosition(0);
        stream = std::make_unique<orv::plugin::MaskedInputStream>(std::move(stream), structure.overrides);
    }
    return std::unique_ptr<juce::AudioFormatReader>(format.createReaderFor(stream.release(), true));
}

std::unique_ptr<juce::AudioFormatReader> wavReaderOf(const Bytes& bytes, bool asChecked)
{
    return readerOf(juce::WavAudioFormat(), bytes, asChecked);
}

// Every sample a reader gives, channel after channel.
std::vector<float> allSamplesOf(juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer(static_cast<int>(reader.numChannels), static_cast<int>(reader.lengthInSamples));
    EXPECT_TRUE(reader.read(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, buffer.getNumSamples()));
    std::vector<float> samples;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        samples.insert(samples.end(), buffer.getReadPointer(channel), buffer.getReadPointer(channel) + buffer.getNumSamples());
    return samples;
}

// A chunk of metadata that JUCE's WAV or AIFF reader turns into strings while it opens a file,
// placed between the format and the samples.
struct MetadataChunk
{
    const char* name;
    bool aiff;
    const char* id;
    Bytes (*body)();
};

void PrintTo(const MetadataChunk& chunk, std::ostream* os) { *os << chunk.name; }

const MetadataChunk metadataChunks[] = {
    { "WavBroadcastExtension", false, "bext", [] { return orv::test::asciiBytes("a description") + Bytes(602 - 13); } },
    { "WavSampler", false, "smpl", [] { return littleEndianBytes({ 0, 0, 20833, 60, 0, 0, 0, 0, 0 }); } },
    { "WavInstrumentLowerCase", false, "inst", [] { return Bytes { 60, 0, 0, 0, 127, 1, 127 }; } },
    { "WavInstrumentUpperCase", false, "INST", [] { return Bytes { 60, 0, 0, 0, 127, 1, 127 }; } },
    { "WavCuePoints", false, "cue ",
        [] { return littleEndianBytes({ 2, 1, 0, 0x61746164, 0, 0, 10, 2, 1, 0x61746164, 0, 0, 50 }); } },
    { "WavInfoList", false, "LIST",
        [] { return orv::test::asciiBytes("INFO") + orv::test::riffChunk("INAM", orv::test::asciiBytes("a title")); } },
    { "WavCueLabels", false, "LIST",
        [] {
            return orv::test::asciiBytes("adtl") + orv::test::riffChunk("labl", littleEndianBytes({ 1 }) + orv::test::asciiBytes("verse"))
                + orv::test::riffChunk("note", littleEndianBytes({ 2 }) + orv::test::asciiBytes("a note"))
                + orv::test::riffChunk("ltxt", littleEndianBytes({ 1, 40, 0, 0, 0 }) + orv::test::asciiBytes("region"));
        } },
    { "WavAcidLoop", false, "acid", [] { return littleEndianBytes({ 1, 60, 0, 8, 0x00040004, 0x42f00000 }); } },
    { "WavLoopInformation", false, "Trkn", [] { return orv::test::asciiBytes("<LOOPINFO bpm=\"120\"/>"); } },
    { "WavIXml", false, "iXML", [] { return orv::test::asciiBytes("<BWFXML><ASWG><project>ours</project></ASWG></BWFXML>"); } },
    { "WavAxml", false, "axml",
        [] {
            return orv::test::asciiBytes("<ebucore:ebuCoreMain><ebucore:coreMetadata><ebucore:identifier><dc:identifier>"
                                         "ISRC:XX0000000001</dc:identifier></ebucore:identifier></ebucore:coreMetadata>"
                                         "</ebucore:ebuCoreMain>");
        } },
    { "AiffMarkers", true, "MARK", [] { return Bytes { 0, 2, 0, 1, 0, 0, 0, 10, 1, 'a', 0, 2, 0, 0, 0, 50, 2, 'b', 'c', 0 }; } },
    { "AiffComments", true, "COMT", [] { return Bytes { 0, 1, 0, 0, 0, 0, 0, 1, 0, 4, 'n', 'o', 't', 'e' }; } },
    { "AiffInstrument", true, "INST", [] { return Bytes { 60, 0, 0, 127, 1, 127, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0 }; } },
    { "AiffLoopInformation", true, "basc", [] { return Bytes { 0, 0, 0, 1, 0, 0, 0, 8, 0, 60, 0, 2, 0, 4, 0, 4, 0, 1 } + Bytes(66); } },
    { "AiffCategories", true, "cate", [] { return orv::test::asciiBytes("Drums") + Bytes(45); } },
};

class MetadataTheReaderParses : public ::testing::TestWithParam<MetadataChunk>
{
};

// The program uses none of a file's metadata, and the readers' work on it grows with its size:
// every chunk of it is shown to the reader as one it skips, and the samples stay as they are.
TEST_P(MetadataTheReaderParses, IsShownAsAChunkItSkips)
{
    const auto& c = GetParam();
    ScratchFolder scratch;
    const auto sox = soxChunks(scratch, c.aiff ? "seed.aiff" : "seed.wav", 2, 100);
    const auto chunk = c.aiff ? orv::test::aiffChunk(c.id, c.body()) : orv::test::riffChunk(c.id, c.body());
    const auto file = c.aiff ? orv::test::aiffOf(sox.format + chunk + sox.samples) : orv::test::wavOf(sox.format + chunk + sox.samples);
    const auto readerAsChecked = [&](bool asChecked) {
        return c.aiff ? readerOf(juce::AiffAudioFormat(), file, asChecked) : readerOf(juce::WavAudioFormat(), file, asChecked);
    };

    const auto plain = readerAsChecked(false);
    ASSERT_NE(plain, nullptr);
    ASSERT_GT(plain->metadataValues.size(), 0) << "the reader parses this chunk as the file holds it";

    const auto checked = readerAsChecked(true);
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->metadataValues.size(), 0) << checked->metadataValues.getDescription();
    EXPECT_EQ(checked->lengthInSamples, 100);
    EXPECT_EQ(allSamplesOf(*checked), allSamplesOf(*plain));
}

INSTANTIATE_TEST_SUITE_P(SourceFileCheck, MetadataTheReaderParses, ::testing::ValuesIn(metadataChunks),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SourceFileCheck, WavReaderNeverParsesXmlMetadataAndSeesNoSignedChannelMask)
{
    ScratchFolder scratch;
    const auto four = soxChunks(scratch, "four.wav", 4, 100);
    const auto aswg = orv::test::asciiBytes("<BWFXML><ASWG><project>ours</project></ASWG></BWFXML>");
    const auto ebu = orv::test::asciiBytes("<ebucore:ebuCoreMain><ebucore:coreMetadata><ebucore:identifier><dc:identifier>"
                                           "ISRC:XX0000000001</dc:identifier></ebucore:identifier></ebucore:coreMetadata>"
                                           "</ebucore:ebuCoreMain>");
    auto format = four.format;
    writeLittleEndian32Bytes(format, 8 + 20, 0x80000003u);
    const auto file = orv::test::wavOf(format + orv::test::riffChunk("iXML", aswg) + four.samples + orv::test::riffChunk("axml", ebu)
        + orv::test::riffChunk("iXML", {}));

    // As they are, the reader parses both documents and negates the mask.
    const auto plain = wavReaderOf(file, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->metadataValues.getValue("project", ""), "ours");
    EXPECT_EQ(plain->metadataValues.getValue("ISRC", ""), "XX0000000001");
    EXPECT_EQ(plain->metadataValues.getValue("ChannelMask", ""), juce::String(static_cast<int>(0x80000003u)));

    // As the check leaves them, it parses neither, sees the mask without its top bit and reads
    // the same samples.
    const auto checked = wavReaderOf(file, true);
    ASSERT_NE(checked, nullptr);
    EXPECT_FALSE(checked->metadataValues.containsKey("project"));
    EXPECT_FALSE(checked->metadataValues.containsKey("ISRC"));
    EXPECT_EQ(checked->metadataValues.getValue("ChannelMask", ""), "3");
    EXPECT_EQ(checked->lengthInSamples, 100);
    EXPECT_EQ(checked->numChannels, 4u);

    // The check finds nothing more to change in the bytes the reader sees, and the same frames.
    juce::MemoryInputStream original(file.data(), file.size(), false);
    const auto first = orv::plugin::checkSourceFileStructure(original, "WAV file");
    original.setPosition(0);
    orv::plugin::MaskedInputStream seen(original, first.overrides);
    const auto again = orv::plugin::checkSourceFileStructure(seen, "WAV file");
    EXPECT_TRUE(again.readable);
    EXPECT_TRUE(again.overrides.empty());
    EXPECT_EQ(again.framesItCanHold, first.framesItCanHold);
    EXPECT_EQ(first.framesItCanHold, 100);
}

TEST(SourceFileCheck, MaskedStreamShowsItsOverridesAndEndsWhereItIsToldTo)
{
    Bytes bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    const std::vector<orv::plugin::ByteOverride> overrides = { { 10, 0xaa }, { 55, 0xbb }, { 70, 0xcc } };

    struct Case
    {
        juce::int64 lengthShown, length;
    };
    for (const auto c : { Case { -1, 100 }, Case { 60, 60 }, Case { 200, 100 }, Case { 0, 0 } })
    {
        SCOPED_TRACE(c.lengthShown);
        juce::MemoryInputStream source(bytes.data(), bytes.size(), false);
        orv::plugin::MaskedInputStream masked(source, overrides, c.lengthShown);
        EXPECT_EQ(masked.getTotalLength(), c.length);

        // Everything up to the end shown, with the overrides in place of the source's bytes.
        Bytes seen(120, 0xff);
        EXPECT_EQ(masked.read(seen.data(), 120), static_cast<int>(c.length));
        for (juce::int64 i = 0; i < c.length; ++i)
        {
            const auto expected = i == 10 ? 0xaa : i == 55 ? 0xbb : i == 70 ? 0xcc : static_cast<int>(i);
            EXPECT_EQ(seen[static_cast<size_t>(i)], expected) << "byte " << i;
        }
        EXPECT_TRUE(masked.isExhausted());
        EXPECT_EQ(masked.read(seen.data(), 10), 0);

        // A read that starts before the end shown stops there, one of its last byte reads that
        // byte, and one past it reads nothing.
        if (c.length > 0)
        {
            ASSERT_TRUE(masked.setPosition(c.length - 1));
            EXPECT_EQ(masked.read(seen.data(), 1), 1);
            EXPECT_EQ(seen[0], static_cast<uint8_t>(c.length - 1));
        }
        ASSERT_TRUE(masked.setPosition(c.length > 5 ? c.length - 5 : 0));
        EXPECT_FALSE(masked.isExhausted() && c.length > 5);
        EXPECT_EQ(masked.read(seen.data(), 20), static_cast<int>(std::min<juce::int64>(5, c.length)));
        masked.setPosition(c.length + 10);
        EXPECT_EQ(masked.getPosition(), c.length);
        EXPECT_TRUE(masked.isExhausted());
    }
}

TEST(SourceFileReading, RefusalsSayWhyTheBytesCouldNotBeRead)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto noBytes = []() -> std::unique_ptr<juce::InputStream> { return nullptr; };

    EXPECT_EQ(orv::plugin::readSourceAudio(formats, juce::File("/gone.wav"), noBytes).refusal, "it could not be opened");
    EXPECT_EQ(orv::plugin::readSourceAudio(formats, juce::File("/take 1"), noBytes).refusal,
        "its name has no extension of a sound file format the program reads");
}

// Chunks by the hundred that JUCE's readers read: lists of text and markers, chunks they skip
// anyway, chunks of no bytes, before the format, between it and the samples and after them.
struct ManyChunks
{
    const char* name;
    const char* fileName;
    Bytes (*make)(const SoxChunks&);
};

void PrintTo(const ManyChunks& file, std::ostream* os) { *os << file.name; }

Bytes repeated(const Bytes& chunk, int count)
{
    Bytes bytes;
    for (int i = 0; i < count; ++i)
        append(bytes, chunk);
    return bytes;
}

const Bytes nameList = orv::test::riffChunk("LIST", orv::test::asciiBytes("INFO") + orv::test::riffChunk("INAM", orv::test::asciiBytes("t")));
const Bytes noMarkers = orv::test::aiffChunk("MARK", { 0, 0 });

const ManyChunks manyChunkFiles[] = {
    { "Wav257Lists", "lists.wav", [](const SoxChunks& sox) { return orv::test::wavOf(sox.format + repeated(nameList, 257) + sox.samples); } },
    { "WavListsEverywhereAmongOtherChunks", "mixed.wav",
        [](const SoxChunks& sox) {
            const auto mixed = nameList + orv::test::riffChunk("abcd", orv::test::asciiBytes("xyz")) + orv::test::riffChunk("LIST", {})
                + orv::test::riffChunk("cue ", littleEndianBytes({ 0 }));
            return orv::test::wavOf(repeated(nameList, 300) + sox.format + repeated(mixed, 300) + sox.samples + repeated(mixed, 300));
        } },
    { "Aiff257Markers", "markers.aiff", [](const SoxChunks& sox) { return orv::test::aiffOf(sox.format + repeated(noMarkers, 257) + sox.samples); } },
    { "AiffMarkersEverywhereAmongOtherChunks", "mixed.aiff",
        [](const SoxChunks& sox) {
            const auto mixed = noMarkers + orv::test::aiffChunk("abcd", orv::test::asciiBytes("xyz"))
                + orv::test::aiffChunk("COMT", { 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 'c' });
            return orv::test::aiffOf(repeated(noMarkers, 300) + sox.format + repeated(mixed, 300) + sox.samples + repeated(mixed, 300));
        } },
};

class SourceFileOfManyChunks : public ::testing::TestWithParam<ManyChunks>
{
};

TEST_P(SourceFileOfManyChunks, LoadsAllItsFrames)
{
    const auto& c = GetParam();
    ScratchFolder scratch;
    const bool aiff = juce::File(c.fileName).hasFileExtension("aiff");
    const auto bytes = c.make(soxChunks(scratch, aiff ? "seed.aiff" : "seed.wav", 2, readableFrames));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto read = orv::plugin::readSourceAudio(formats, juce::File("/").getChildFile(c.fileName),
        [&bytes] { return std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), false); });

    ASSERT_TRUE(read.refusal.isEmpty()) << read.refusal;
    ASSERT_EQ(read.audio.getNumSamples(), readableFrames);
    EXPECT_LE(largestError(read.audio, meanOfChannels(2, readableFrames, scattered)), 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P(SourceFileReading, SourceFileOfManyChunks, ::testing::ValuesIn(manyChunkFiles),
    [](const auto& info) { return std::string(info.param.name); });

// Runs of chunks shown to the reader as skipped end only at a format or a sample chunk: a file of
// more than 256 of them (here lists between empty sample chunks, the samples last) is refused, so
// that the bytes shown in place of the file's own stay few.
TEST(SourceFileReading, AtMost256RunsOfMetadataAreShownAsSkipped)
{
    ScratchFolder scratch;
    const auto sox = soxChunks(scratch, "seed.wav", 2, readableFrames);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const int runs : { 256, 257 })
    {
        const auto bytes = orv::test::wavOf(sox.format + repeated(nameList + orv::test::riffChunk("data", {}), runs - 1) + nameList + sox.samples);
        const auto read = orv::plugin::readSourceAudio(formats, juce::File("/runs.wav"),
            [&bytes] { return std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), false); });
        if (runs == 256)
            EXPECT_EQ(read.audio.getNumSamples(), readableFrames) << read.refusal;
        else
            EXPECT_EQ(read.refusal, "its structure is damaged");
    }
}

// WAV files of the forms JUCE's reader does not open, sox's samples in them: refused for what
// they are, not as damaged.
TEST(SourceFileReading, WavFormsTheReaderDoesNotOpenAreRefusedForWhatTheyAre)
{
    ScratchFolder scratch;
    const auto bigEndian = scratch.file("big-endian.wav");
    ASSERT_EQ(writeWithSox(bigEndian, 2, readableFrames, 48000.0, scattered, { "-B" }), "");
    const auto rifx = orv::test::fileBytes(bigEndian);
    ASSERT_EQ(std::memcmp(rifx.data(), "RIFX", 4), 0);
    const auto bw64 = withSixtyFourBitSizes("BW64", soxChunks(scratch, "seed.wav", 2, readableFrames));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& [bytes, kind] : { std::pair { rifx, "a RIFX file (a WAV file of big-endian samples)" },
             std::pair { bw64, "a BW64 file (a WAV file of 64-bit sizes for broadcast)" } })
    {
        const auto read = orv::plugin::readSourceAudio(formats, juce::File("/take.wav"),
            [&bytes = bytes] { return std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), false); });
        EXPECT_EQ(read.refusal.toStdString(), ofAKindNotRead(kind));
    }
}

// Up to 1,024 channels a file: a WAV or AIFF file of more is refused as a kind the program does
// not read, before any reader allocates a frame of it.
TEST(SourceFileReading, FilesOfAt1024ChannelsLoadAndOfMoreAreRefused)
{
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto* extension : { ".wav", ".aiff" })
        for (const int channels : { 1024, 1025 })
        {
            SCOPED_TRACE(juce::String(extension) + " of " + juce::String(channels));
            const auto file = scratch.file(juce::String(channels) + extension);
            ASSERT_EQ(writeWithSox(file, channels, 2, 8000.0, scattered), "");

            const auto read = orv::plugin::readSourceAudio(formats, file, [&file] { return file.createInputStream(); });

            if (channels == 1024)
            {
                ASSERT_EQ(read.refusal, "");
                ASSERT_EQ(read.audio.getNumSamples(), 2);
                EXPECT_LE(largestError(read.audio, meanOfChannels(channels, 2, scattered)), 1.0e-6);
            }
            else
            {
                const std::string kind = juce::String(extension) == ".wav" ? "a WAV file" : "an AIFF file";
                EXPECT_EQ(read.refusal.toStdString(), ofAKindNotRead(kind + " of 1025 channels (at most 1024 are read)"));
            }
        }
}

// The codings JUCE's AIFF-C reader takes: big-endian integers named "NONE" or "twos",
// little-endian ones named "sowt", 32-bit floats named "fl32" or "FL32". Each loads the samples
// sox wrote.
TEST(SourceFileReading, AifcOfEveryCodingTheReaderTakesLoads)
{
    ScratchFolder scratch;
    const auto integers = scratch.file("integers.aiff"), floats = scratch.file("floats.aiff");
    ASSERT_EQ(writeWithSox(integers, 2, 1000, 8000.0, scattered, { "-t", "aifc", "-b", "16" }), "");
    ASSERT_EQ(writeWithSox(floats, 2, 1000, 8000.0, scattered, { "-t", "aifc", "-e", "floating-point", "-b", "32" }), "");
    const auto expected = meanOfChannels(2, 1000, scattered);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    struct Coding
    {
        const char* name;
        const juce::File* file;
        const char* stated;
        bool swapped; // the samples' bytes in little-endian order
    };
    for (const auto& c : { Coding { "NONE", &integers, "NONE", false }, Coding { "twos", &integers, "NONE", false },
             Coding { "sowt", &integers, "NONE", true }, Coding { "fl32", &floats, "fl32", false }, Coding { "FL32", &floats, "fl32", false } })
    {
        SCOPED_TRACE(c.name);
        auto bytes = orv::test::fileBytes(*c.file);
        const auto comm = static_cast<size_t>(std::search(bytes.begin(), bytes.end(), c.stated, c.stated + 4) - bytes.begin());
        ASSERT_LT(comm, bytes.size());
        std::memcpy(bytes.data() + comm, c.name, 4);
        if (c.swapped)
        {
            const auto ssnd = static_cast<size_t>(std::search(bytes.begin(), bytes.end(), "SSND", "SSND" + 4) - bytes.begin()) + 16;
            for (size_t i = ssnd; i + 1 < bytes.size(); i += 2)
                std::swap(bytes[i], bytes[i + 1]);
        }

        const auto read = orv::plugin::readSourceAudio(formats, juce::File("/coded.aiff"),
            [&bytes] { return std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), false); });
        ASSERT_EQ(read.refusal, "");
        ASSERT_EQ(read.audio.getNumSamples(), 1000);
        EXPECT_LE(largestError(read.audio, expected), 1.0e-6);
    }
}

TEST(SourceFileReading, ExtensibleWavOfAmbisonicIntegerSamplesLoads)
{
    // The sub-format GUID JUCE's reader takes for B-format: integer samples, as any others.
    ScratchFolder scratch;
    const auto four = soxChunks(scratch, "four.wav", 4, 1000);
    auto format = four.format;
    const uint8_t ambisonicGuid[16] = { 1, 0, 0, 0, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
    std::memcpy(format.data() + 8 + 24, ambisonicGuid, 16);
    const auto bytes = orv::test::wavOf(format + four.samples);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto read = orv::plugin::readSourceAudio(formats, juce::File("/b-format.wav"),
        [&bytes] { return std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), false); });

    ASSERT_EQ(read.refusal, "");
    ASSERT_EQ(read.audio.getNumSamples(), 1000);
    EXPECT_LE(largestError(read.audio, meanOfChannels(4, 1000, scattered)), 1.0e-6);
}

// ---- what a load costs --------------------------------------------------------------------

// How far the process's resident size rose above its size before `load` ran, in MB: the peak
// is restarted first (/proc/self/clear_refs), so whatever ran before does not count.
template <typename Load>
double peakGrowthMbOf(Load&& load)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    const long residentKb = orv::test::statusKb("VmRSS");
    load();
    return static_cast<double>(orv::test::statusKb("VmHWM") - residentKb) / 1024.0;
}

// Metadata by the hundred thousand around 2,000 frames of samples: what it costs JUCE's readers
// (strings for every cue point, label, marker or comment) does not follow the audio.
struct MetadataHeavyFile
{
    const char* name;
    const char* fileName;
    Bytes (*make)(const SoxChunks&);
};

void PrintTo(const MetadataHeavyFile& file, std::ostream* os) { *os << file.name; }

const MetadataHeavyFile metadataHeavyFiles[] = {
    { "WavOf99999CuePoints", "cues.wav",
        [](const SoxChunks& sox) {
            Bytes cues = littleEndianBytes({ 99999 });
            for (uint32_t i = 0; i < 99999; ++i)
                append(cues, littleEndianBytes({ i + 1, i, 0x61746164, 0, 0, i }));
            return orv::test::wavOf(sox.format + orv::test::riffChunk("cue ", cues) + sox.samples);
        } },
    { "WavOf100000CueLabels", "labels.wav",
        [](const SoxChunks& sox) {
            Bytes labels = orv::test::asciiBytes("adtl");
            for (uint32_t i = 0; i < 100000; ++i)
                append(labels, orv::test::riffChunk("labl", littleEndianBytes({ i + 1 }) + orv::test::asciiBytes("ab")));
            return orv::test::wavOf(sox.format + sox.samples + orv::test::riffChunk("LIST", labels));
        } },
    { "AiffOf65535Markers", "markers.aiff",
        [](const SoxChunks& sox) {
            Bytes markers = { 0xff, 0xff };
            for (int i = 0; i < 65535; ++i)
                append(markers, Bytes { static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0, 0, 0, 0, 3, 'a', 'b', 'c' });
            return orv::test::aiffOf(sox.format + orv::test::aiffChunk("MARK", markers) + sox.samples);
        } },
    { "AiffOf65535Comments", "comments.aiff",
        [](const SoxChunks& sox) {
            Bytes comments = { 0xff, 0xff };
            for (int i = 0; i < 65535; ++i)
                append(comments, Bytes { 0, 0, 0, 0, 0, 0, 0, 2, 'a', 'b' });
            return orv::test::aiffOf(sox.format + orv::test::aiffChunk("COMT", comments) + sox.samples);
        } },
    // Chunks by the hundred thousand: the bytes the readers are shown in place of the file's own
    // stay few (at 64 bytes a chunk they would take 19 MB).
    { "WavOf300000Lists", "lists.wav",
        [](const SoxChunks& sox) { return orv::test::wavOf(sox.format + repeated(nameList, 150000) + sox.samples + repeated(nameList, 150000)); } },
    { "AiffOf300000MarkerChunks", "marker chunks.aiff",
        [](const SoxChunks& sox) { return orv::test::aiffOf(sox.format + repeated(noMarkers, 150000) + sox.samples + repeated(noMarkers, 150000)); } },
};

class MetadataHeavySourceFile : public SourceFileMemory, public ::testing::WithParamInterface<MetadataHeavyFile>
{
};

TEST_P(MetadataHeavySourceFile, CostsWhatItsAudioCosts)
{
    const auto& c = GetParam();
    const bool aiff = juce::File(c.fileName).hasFileExtension("aiff");
    const auto file = writeBytes(scratch, c.fileName, c.make(soxChunks(scratch, aiff ? "seed.aiff" : "seed.wav", 2, readableFrames)));
    const auto expected = meanOfChannels(2, readableFrames, scattered);

    EXPECT_EXIT(
        {
            ::alarm(60);
            std::vector<std::string> failures;
            bool loaded = false;
            // The file's few thousand frames take a few kilobytes; JUCE's readers took 57 to
            // 165 MB for the strings of this metadata.
            const double growthMb = peakGrowthMbOf([&] { loaded = processor.loadAudioFile(file); });
            if (! loaded)
                failures.push_back(("refused: " + processor.sourceFileRefusal).toStdString());
            else if (processor.fileSource->audio.getNumSamples() != readableFrames || largestError(processor.fileSource->audio, expected) > 1.0e-6)
                failures.push_back("the samples differ from the file's");
            if (growthMb > 8.0)
                failures.push_back("the load took " + std::to_string(growthMb) + " MB");
            finish(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, MetadataHeavySourceFile, ::testing::ValuesIn(metadataHeavyFiles),
    [](const auto& info) { return std::string(info.param.name); });

// Ten minutes at 48 kHz stated, 40 % of them there: a FLAC file cut short, every sample at half
// of full scale so that delivered frames stand apart from silence.
constexpr uint64_t cutFlacStatedFrames = 600 * 48000;
constexpr uint64_t cutFlacFrames = cutFlacStatedFrames * 2 / 5;

Bytes cutFlac()
{
    return orv::test::silentFlac(48000, cutFlacFrames, cutFlacStatedFrames, 4096, 64);
}

// The first `delivered` frames at half of full scale, any others silent.
std::string halfScaleThenSilence(const juce::AudioBuffer<float>& audio, int delivered)
{
    const int frames = audio.getNumSamples();
    if (frames < delivered)
        return "only " + std::to_string(frames) + " frames";
    const auto head = audio.findMinMax(0, 0, delivered);
    if (head.getStart() != 0.5f || head.getEnd() != 0.5f)
        return "a delivered frame is not as the file holds it";
    if (audio.getMagnitude(0, delivered, frames - delivered) != 0.0f)
        return "a frame after the delivered ones is not silent";
    return {};
}

TEST_F(SourceFileMemory, CompressedFileEndingEarlyNeedsOnlyItsResult)
{
    // The result is allocated once, for the stated length, and never copied: the loaded frames
    // (46 MB) are all the load makes resident. Copied into a buffer of their own, they took twice.
    const auto file = writeBytes(scratch, "cut.flac", cutFlac());

    EXPECT_EXIT(
        {
            std::vector<std::string> failures;
            bool loaded = false;
            const double growthMb = peakGrowthMbOf([&] { loaded = processor.loadAudioFile(file); });
            if (! loaded)
                finish({ ("refused: " + processor.sourceFileRefusal).toStdString() });
            const auto& audio = processor.fileSource->audio;
            const auto samples = halfScaleThenSilence(audio, static_cast<int>(cutFlacFrames));
            if (! samples.empty())
                failures.push_back(samples);
            if (audio.getNumSamples() > static_cast<int>(cutFlacFrames) + 65536)
                failures.push_back(std::to_string(audio.getNumSamples()) + " frames");
            const double resultMb = audio.getNumSamples() * 4.0 / (1 << 20);
            if (growthMb > resultMb + 12.0)
                failures.push_back("the load took " + std::to_string(growthMb) + " MB for a result of " + std::to_string(resultMb));
            finish(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

// A reader that gives up (its read fails) from the frame `failingFrom` on: the readers of some
// platforms' formats do, on damage JUCE's own readers decode as silence.
class GivingUpReader : public juce::AudioFormatReader
{
public:
    GivingUpReader(std::unique_ptr<juce::AudioFormatReader> readerOfTheFile, juce::int64 frame)
        : juce::AudioFormatReader(nullptr, readerOfTheFile->getFormatName()),
          reader(std::move(readerOfTheFile)),
          failingFrom(frame)
    {
        sampleRate = reader->sampleRate;
        bitsPerSample = reader->bitsPerSample;
        lengthInSamples = reader->lengthInSamples;
        numChannels = reader->numChannels;
        usesFloatingPointData = reader->usesFloatingPointData;
    }

    bool readSamples(int* const* destination, int numDestinationChannels, int offset, juce::int64 start, int count) override
    {
        return start + count <= failingFrom && reader->readSamples(destination, numDestinationChannels, offset, start, count);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 failingFrom;
};

// A format of JUCE's under its own name whose readers give up from a frame on.
class GivingUpFormat : public juce::AudioFormat
{
public:
    GivingUpFormat(std::unique_ptr<juce::AudioFormat> formatOfTheFile, juce::int64 frame)
        : juce::AudioFormat(formatOfTheFile->getFormatName(), formatOfTheFile->getFileExtensions()),
          format(std::move(formatOfTheFile)),
          failingFrom(frame)
    {
    }

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        std::unique_ptr<juce::AudioFormatReader> reader(format->createReaderFor(stream, deleteStreamIfOpeningFails));
        return reader != nullptr ? new GivingUpReader(std::move(reader), failingFrom) : nullptr;
    }

    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    std::unique_ptr<juce::AudioFormat> format;
    juce::int64 failingFrom;
};

orv::plugin::SourceAudio readWithReaderGivingUp(std::unique_ptr<juce::AudioFormat> format, juce::int64 failingFrom,
    const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerFormat(new GivingUpFormat(std::move(format), failingFrom), false);
    return orv::plugin::readSourceAudio(formats, file, [&file] { return file.createInputStream(); });
}

TEST_F(SourceFileMemory, CompressedFileWhoseReaderGivesUpEndsWithWhatItDelivered)
{
    // The reader gives up at 40 % of ten minutes: the result is what it delivered before, and
    // the rest of what was allocated is never touched (setting it to silence made all of it
    // resident).
    const auto file = writeBytes(scratch, "whole.flac", orv::test::silentFlac(48000, cutFlacStatedFrames, cutFlacStatedFrames, 4096, 64));
    constexpr int failingFrom = static_cast<int>(cutFlacFrames);
    constexpr int delivered = failingFrom / 65536 * 65536; // whole steps of the mix-down

    EXPECT_EXIT(
        {
            std::vector<std::string> failures;
            orv::plugin::SourceAudio read;
            const double growthMb = peakGrowthMbOf([&] { read = readWithReaderGivingUp(std::make_unique<juce::FlacAudioFormat>(), failingFrom, file); });
            if (read.refusal.isNotEmpty())
                finish({ ("refused: " + read.refusal).toStdString() });
            if (read.audio.getNumSamples() != delivered)
                failures.push_back(std::to_string(read.audio.getNumSamples()) + " frames, not " + std::to_string(delivered));
            const auto samples = halfScaleThenSilence(read.audio, std::min(delivered, read.audio.getNumSamples()));
            if (! samples.empty())
                failures.push_back(samples);
            const double resultMb = read.audio.getNumSamples() * 4.0 / (1 << 20);
            if (growthMb > resultMb + 12.0)
                failures.push_back("the load took " + std::to_string(growthMb) + " MB for a result of " + std::to_string(resultMb));
            finish(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SourceFileReading, PlainSamplesWhoseReaderGivesUpKeepTheirLengthWithASilentRest)
{
    // Plain samples state their length exactly: the frames the reader did not deliver are silence.
    ScratchFolder scratch;
    const auto file = scratch.file("plain.wav");
    ASSERT_EQ(writeWithSox(file, 2, 200000, 48000.0, scattered), "");
    const auto expected = meanOfChannels(2, 200000, scattered);

    const auto read = readWithReaderGivingUp(std::make_unique<juce::WavAudioFormat>(), 150000, file);

    ASSERT_EQ(read.refusal, "");
    const auto& audio = read.audio;
    ASSERT_EQ(audio.getNumSamples(), 200000);
    const int delivered = 150000 / 32768 * 32768; // whole steps of the two-channel mix-down
    const auto head = std::vector<float>(expected.begin(), expected.begin() + delivered);
    juce::AudioBuffer<float> deliveredPart(1, delivered);
    deliveredPart.copyFrom(0, 0, audio, 0, 0, delivered);
    EXPECT_LE(largestError(deliveredPart, head), 1.0e-6);
    EXPECT_EQ(audio.getMagnitude(0, delivered, 200000 - delivered), 0.0f);
}

// ---- Ogg Vorbis inside a WAV file --------------------------------------------------------

// A WAV file whose format tag hands the stream to JUCE's Ogg Vorbis reader, with the Ogg stream
// as its data.
Bytes oggInWav(const Bytes& ogg, uint16_t tag)
{
    Bytes format(16);
    format[0] = static_cast<uint8_t>(tag);
    format[1] = static_cast<uint8_t>(tag >> 8);
    format[2] = 2;
    format[4] = 0x22; // 22050 Hz
    format[5] = 0x56;
    format[14] = 16;
    return orv::test::wavOf(orv::test::riffChunk("fmt ", format) + orv::test::riffChunk("data", ogg));
}

TEST_F(SourceFileLoading, OggVorbisInsideAWavLoadsAsTheOggFileDoes)
{
    const auto ogg = scratch.file("tones.ogg");
    ASSERT_EQ(writeWithSox(ogg, 2, 22050, 22050.0, tones), "");
    const auto decoded = orv::test::decodeWithSox(ogg);
    ASSERT_EQ(decoded.size(), 2u * 22050u);

    const auto wrapped = writeBytes(scratch, "tones.wav", oggInWav(orv::test::fileBytes(ogg), 0x674f));
    ASSERT_TRUE(processor.loadAudioFile(wrapped)) << processor.sourceFileRefusal;
    const auto& source = *processor.fileSource;
    EXPECT_EQ(source.sampleRate, 22050.0);
    ASSERT_EQ(source.audio.getNumSamples(), 22050);
    EXPECT_LE(largestError(source.audio, meanOfChannels(2, decoded)), 1.0e-4);
}

// One link of a chained Ogg file: Vorbis as sox writes it, or a short stream of Opus.
struct OggLink
{
    int channels;
    int frames;
    double sampleRate;
    bool opus = false;
};

// A chained Ogg file of these links, in order, and what sox decodes of each Vorbis link
// (interleaved).
struct ChainedOggFile
{
    Bytes bytes;
    std::vector<std::vector<float>> decoded;
};

ChainedOggFile chainedOgg(const ScratchFolder& scratch, const std::vector<OggLink>& links)
{
    ChainedOggFile chained;
    for (size_t i = 0; i < links.size(); ++i)
    {
        if (links[i].opus)
        {
            chained.bytes = chained.bytes + opusStream(static_cast<uint32_t>(1000 + i));
            chained.decoded.emplace_back();
            continue;
        }
        const auto link = scratch.file("link " + juce::String(static_cast<int>(i)) + ".ogg");
        // Tones, well below full scale: sox clips what it decodes to 16 bits, the loader does not.
        EXPECT_EQ(writeWithSox(link, links[i].channels, links[i].frames, links[i].sampleRate, tones), "");
        chained.bytes = chained.bytes + orv::test::fileBytes(link);
        chained.decoded.push_back(orv::test::decodeWithSox(link));
        EXPECT_EQ(chained.decoded.back().size(), static_cast<size_t>(links[i].channels * links[i].frames));
    }
    return chained;
}

// The mono signal of the first `count` links, as sox decodes them.
std::vector<float> monoOfLinks(const std::vector<OggLink>& links, const ChainedOggFile& chained, size_t count)
{
    std::vector<float> mono;
    for (size_t i = 0; i < count; ++i)
    {
        const auto link = meanOfChannels(links[i].channels, chained.decoded[i]);
        mono.insert(mono.end(), link.begin(), link.end());
    }
    return mono;
}

struct ChainedOggCase
{
    const char* name;
    std::vector<OggLink> links;
    size_t linksPlayed; // the links before the first that cannot follow the first link
};

void PrintTo(const ChainedOggCase& c, std::ostream* os) { *os << c.name; }

const ChainedOggCase chainedOggCases[] = {
    { "LinksAgreeing", { { 1, 8000, 8000.0 }, { 1, 4000, 8000.0 } }, 2 },
    { "SecondAtAnotherRate", { { 1, 8000, 8000.0 }, { 1, 4000, 16000.0 } }, 1 },
    { "SecondOfFewerChannels", { { 2, 22050, 22050.0 }, { 1, 8000, 22050.0 } }, 1 },
    { "SecondOfMoreChannels", { { 1, 8000, 8000.0 }, { 2, 8000, 8000.0 } }, 1 },
    { "SecondOfOtherChannelsAndRate", { { 2, 22050, 22050.0 }, { 1, 8000, 8000.0 } }, 1 },
    { "ThirdAtAnotherRate", { { 1, 8000, 8000.0 }, { 1, 4000, 8000.0 }, { 1, 4000, 11025.0 } }, 2 },
    { "SecondOfOpus", { { 1, 8000, 8000.0 }, { 1, 960, 48000.0, true }, { 1, 4000, 8000.0 } }, 1 },
};

class ChainedOgg : public SourceFileInChildProcess, public ::testing::WithParamInterface<ChainedOggCase>
{
};

// The reader takes the first link's channel count and rate for all that follow: it would decode
// a link of fewer channels past its buffers and play one of another rate at the wrong pitch. The
// links before the first such link load, as a file of their own would.
TEST_P(ChainedOgg, PlaysItsLinksUpToOneThatCannotFollowTheFirst)
{
    const auto& c = GetParam();
    const auto chained = chainedOgg(scratch, c.links);
    const auto expected = monoOfLinks(c.links, chained, c.linksPlayed);
    const auto file = writeBytes(scratch, "chained.ogg", chained.bytes);

    EXPECT_EXIT(
        {
            ::alarm(20);
            std::vector<std::string> failures;
            if (! processor.loadAudioFile(file))
                failures.push_back(("refused: " + processor.sourceFileRefusal).toStdString());
            else if (processor.fileSource->audio.getNumSamples() != static_cast<int>(expected.size())
                     || processor.fileSource->sampleRate != c.links[0].sampleRate)
                failures.push_back(std::to_string(processor.fileSource->audio.getNumSamples()) + " frames at "
                    + std::to_string(processor.fileSource->sampleRate) + " Hz");
            else if (largestError(processor.fileSource->audio, expected) > 1.0e-4)
                failures.push_back("the samples differ from what sox decodes");
            finish(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, ChainedOgg, ::testing::ValuesIn(chainedOggCases),
    [](const auto& info) { return std::string(info.param.name); });

// The pages of an Ogg file, each whole, with the serial number of its stream set to `serial`.
std::vector<Bytes> oggPagesWithSerial(const Bytes& file, uint32_t serial)
{
    std::vector<Bytes> pages;
    for (size_t at = 0; at + 27 <= file.size();)
    {
        size_t size = 27 + file[at + 26];
        for (size_t i = 0; i < file[at + 26]; ++i)
            size += file[at + 27 + i];
        Bytes page(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + size));
        writeLittleEndian32Bytes(page, 14, serial);
        writeLittleEndian32Bytes(page, 22, oggChecksum(page.data(), page.size()));
        pages.push_back(page);
        at += size;
    }
    return pages;
}

TEST_F(SourceFileInChildProcess, OggOfTwoVorbisStreamsAtOncePlaysTheFirst)
{
    // Streams whose first pages come together play at once: the reader plays the first Vorbis
    // stream among them and leaves the others, whatever their channels and rate.
    const std::vector<OggLink> links = { { 2, 22050, 22050.0 }, { 1, 8000, 8000.0 } };
    const auto separate = chainedOgg(scratch, links);
    const auto expected = monoOfLinks(links, separate, 1);
    const auto first = oggPagesWithSerial(Bytes(separate.bytes.begin(), separate.bytes.end() - static_cast<std::ptrdiff_t>(
        orv::test::fileBytes(scratch.file("link 1.ogg")).size())), 101);
    const auto second = oggPagesWithSerial(orv::test::fileBytes(scratch.file("link 1.ogg")), 102);
    Bytes together = first[0] + second[0];
    for (size_t i = 1; i < first.size(); ++i)
        append(together, first[i]);
    for (size_t i = 1; i < second.size(); ++i)
        append(together, second[i]);
    const auto file = writeBytes(scratch, "together.ogg", together);

    EXPECT_EXIT(
        {
            ::alarm(20);
            std::vector<std::string> failures;
            if (! processor.loadAudioFile(file))
                failures.push_back(("refused: " + processor.sourceFileRefusal).toStdString());
            else if (processor.fileSource->audio.getNumSamples() != 22050 || processor.fileSource->sampleRate != 22050.0)
                failures.push_back(std::to_string(processor.fileSource->audio.getNumSamples()) + " frames");
            else if (largestError(processor.fileSource->audio, expected) > 1.0e-4)
                failures.push_back("the samples differ from what sox decodes of the first stream");
            finish(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SourceFileLoading, ChainedOggWithALinkAtAnotherRateAfterTenMinutesLoadsTheTenMinutes)
{
    // 601 s at 8 kHz, then a link at 16 kHz that no source would reach.
    const auto first = scratch.file("601 s.ogg"), faster = scratch.file("faster.ogg");
    ASSERT_EQ(orv::test::runSox({ "-n", "-r", "8000", "-c", "1", first.getFullPathName(), "synth", "601", "sine", "440", "vol", "0.5" }), "");
    ASSERT_EQ(writeWithSox(faster, 1, 4000, 16000.0, scattered), "");
    const auto decoded = orv::test::decodeWithSox(first);
    ASSERT_GE(decoded.size(), 600u * 8000u);
    const auto file = writeBytes(scratch, "chained.ogg", orv::test::fileBytes(first) + orv::test::fileBytes(faster));

    ASSERT_TRUE(processor.loadAudioFile(file)) << processor.sourceFileRefusal;
    const auto& audio = processor.fileSource->audio;
    ASSERT_EQ(audio.getNumSamples(), 600 * 8000);
    EXPECT_LE(largestError(audio, decoded), 1.0e-4);
}

class ChainedOggInWav : public SourceFileInChildProcess, public ::testing::WithParamInterface<int>
{
};

// Under any of the tags that hand a WAV to the Ogg Vorbis reader, a chained stream whose second
// link has fewer channels and another rate plays its first link, as the Ogg file does.
TEST_P(ChainedOggInWav, PlaysTheLinksThatCanFollowTheFirst)
{
    const std::vector<OggLink> links = { { 2, 22050, 22050.0 }, { 1, 8000, 8000.0 } };
    const auto chained = chainedOgg(scratch, links);
    const auto expected = monoOfLinks(links, chained, 1);
    const auto asOgg = writeBytes(scratch, "chained.ogg", chained.bytes);
    const auto asWav = writeBytes(scratch, "chained.wav", oggInWav(chained.bytes, static_cast<uint16_t>(GetParam())));

    EXPECT_EXIT(
        {
            ::alarm(20);
            std::vector<std::string> failures;
            for (const auto& file : { asOgg, asWav })
            {
                if (! processor.loadAudioFile(file))
                    failures.push_back((file.getFileName() + " refused: " + processor.sourceFileRefusal).toStdString());
                else if (processor.fileSource->audio.getNumSamples() != 22050 || largestError(processor.fileSource->audio, expected) > 1.0e-4)
                    failures.push_back((file.getFileName() + ": not the first link").toStdString());
            }
            finish(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, ChainedOggInWav, ::testing::Values(0x674f, 0x6750, 0x6751, 0x676f, 0x6770, 0x6771),
    [](const auto& info) { return "Tag" + juce::String::toHexString(info.param).toStdString(); });

// ---- Ogg Vorbis of many channels ---------------------------------------------------------

struct OggLength
{
    int frames;
    double sampleRate;
};

class MultichannelOggVorbis : public SourceFileLoading, public ::testing::WithParamInterface<std::tuple<int, OggLength>>
{
};

// Every frame sox decodes from its own Ogg Vorbis file of 1 to 8 channels, up to the last.
TEST_P(MultichannelOggVorbis, LoadsEveryFrameTheEncoderWrote)
{
    const auto [channels, length] = GetParam();
    const auto file = scratch.file("channels.ogg");
    ASSERT_EQ(writeWithSox(file, channels, length.frames, length.sampleRate, tones), "");
    const auto decoded = orv::test::decodeWithSox(file);
    ASSERT_EQ(decoded.size(), static_cast<size_t>(channels * length.frames));

    ASSERT_TRUE(processor.loadAudioFile(file)) << processor.sourceFileRefusal;
    const auto& audio = processor.fileSource->audio;
    ASSERT_EQ(audio.getNumSamples(), length.frames);
    EXPECT_LE(largestError(audio, meanOfChannels(channels, decoded)), 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, MultichannelOggVorbis,
    ::testing::Combine(::testing::Range(1, 9), ::testing::Values(OggLength { 44100, 44100.0 }, OggLength { 40000, 48000.0 })),
    [](const auto& info) {
        return std::to_string(std::get<0>(info.param)) + "Channels" + std::to_string(std::get<1>(info.param).frames) + "Frames";
    });

// ---- the ceilings -------------------------------------------------------------------------

// A FLAC file of 1 s of noise whose stream information claims ten minutes at 655350 Hz in
// blocks of up to 65535 frames, and no smallest frame size: its bytes could hold that much.
juce::File flacClaimingTenMinutesAt655kHz(const ScratchFolder& scratch)
{
    const auto file = scratch.file("claims 10 minutes.flac");
    EXPECT_EQ(writeWithSox(file, 1, 48000, 48000.0, scattered), "");
    auto bytes = orv::test::fileBytes(file);
    EXPECT_EQ(std::memcmp(bytes.data(), "fLaC", 4), 0);
    const uint64_t frames = 600ull * 655350ull;
    uint8_t* info = bytes.data() + 8;
    info[2] = 0xff; // largest block 65535
    info[3] = 0xff;
    info[4] = info[5] = info[6] = 0; // smallest frame unknown
    info[10] = 0x9f; // 655350 Hz, then mono, 16 bits and the 36-bit frame count
    info[11] = 0xff;
    info[12] = static_cast<uint8_t>(0x60 | (info[12] & 0x0f));
    info[13] = static_cast<uint8_t>((info[13] & 0xf0) | ((frames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = static_cast<uint8_t>(frames >> (24 - 8 * i));
    return writeBytes(scratch, "claims 10 minutes.flac", bytes);
}

TEST_F(SourceFileMemory, TenMinutesHoldingMoreThanASourceLoadTheirFirst2To28Frames)
{
    // Ten minutes of silence at 655,350 Hz, the highest rate a FLAC frame header can name:
    // 393,210,000 frames, of which a source holds the first 2^28 (1 GiB of mono samples),
    // allocated once. A header that claims as much over 1 s of noise costs no more. Each load
    // runs in a process of its own: the claiming file's source keeps what was allocated for it.
    const auto valid = writeBytes(scratch, "ten minutes at 655 kHz.flac", orv::test::silentFlac(655350, 393210000, 393210000));
    const auto claiming = flacClaimingTenMinutesAt655kHz(scratch);

    EXPECT_EXIT(
        {
            std::vector<std::string> failures;
            if (! limitAddressSpaceToCurrentPlus((1u << 30) + (96u << 20)))
                failures.push_back("could not limit the address space");
            if (! processor.loadAudioFile(claiming))
                failures.push_back("the claiming file was refused: " + processor.sourceFileRefusal.toStdString());
            else if (processor.fileSource->audio.getNumSamples() < 48000 || processor.fileSource->audio.getNumSamples() > 48000 + 65536)
                failures.push_back("the claiming file: " + std::to_string(processor.fileSource->audio.getNumSamples()) + " frames");
            finish(failures);
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_EXIT(
        {
            std::vector<std::string> failures;
            if (! limitAddressSpaceToCurrentPlus((1u << 30) + (96u << 20)))
                failures.push_back("could not limit the address space");
            if (! processor.loadAudioFile(valid))
                failures.push_back("ten minutes at 655 kHz were refused: " + processor.sourceFileRefusal.toStdString());
            else if (processor.fileSource->audio.getNumSamples() != (1 << 28) || processor.fileSource->sampleRate != 655350.0)
                failures.push_back("ten minutes at 655 kHz: " + std::to_string(processor.fileSource->audio.getNumSamples())
                    + " frames at " + std::to_string(processor.fileSource->sampleRate) + " Hz");
            else if (processor.fileSource->audio.getMagnitude(0, 0, 1 << 28) != 0.0f)
                failures.push_back("silence did not load as silence");
            finish(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

// Counts the bytes read through it.
class CountingStream : public juce::MemoryInputStream
{
public:
    CountingStream(const Bytes& bytes, size_t& count)
        : juce::MemoryInputStream(bytes.data(), bytes.size(), false),
          bytesRead(count)
    {
    }

    int read(void* destination, int numBytes) override
    {
        const int count = juce::MemoryInputStream::read(destination, numBytes);
        bytesRead += static_cast<size_t>(std::max(0, count));
        return count;
    }

private:
    size_t& bytesRead;
};

// Streams of about 2^32 frames or more, of which JUCE's readers keep the low 32 bits of the
// length: 2^32 itself comes out as 0, and 2^32 - 1 as itself.
struct StatedLength
{
    const char* name;
    uint64_t frames;
};

void PrintTo(const StatedLength& length, std::ostream* os) { *os << length.name; }

class FlacOfAbout2To32FramesOrMore : public SourceFileLoading, public ::testing::WithParamInterface<StatedLength>
{
};

TEST_P(FlacOfAbout2To32FramesOrMore, LoadsItsFirstTenMinutes)
{
    // Every sample at half of full scale: frames the reader did not decode would be silent.
    const auto file = writeBytes(scratch, "days.flac", orv::test::silentFlac(48000, GetParam().frames, GetParam().frames, 65535, 64));

    ASSERT_TRUE(processor.loadAudioFile(file)) << processor.sourceFileRefusal;
    const auto& audio = processor.fileSource->audio;
    ASSERT_EQ(audio.getNumSamples(), 600 * 48000);
    const auto range = audio.findMinMax(0, 0, audio.getNumSamples());
    EXPECT_EQ(range.getStart(), 0.5f);
    EXPECT_EQ(range.getEnd(), 0.5f);
}

const StatedLength about2To32Frames[] = { { "TwoTo32Minus1", (1ull << 32) - 1 }, { "TwoTo32", 1ull << 32 },
    { "TwoTo32Plus1", (1ull << 32) + 1 }, { "TwoTo32Plus19200", (1ull << 32) + 19200 } };

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, FlacOfAbout2To32FramesOrMore, ::testing::ValuesIn(about2To32Frames),
    [](const auto& info) { return std::string(info.param.name); });

// A stream that states its length is read once, up to what a source holds, and not also
// counted first: 11 minutes at 8 kHz in blocks of 16 frames, stating about 2^32 frames.
class FlacStatingAbout2To32Frames : public ::testing::TestWithParam<StatedLength>
{
};

TEST_P(FlacStatingAbout2To32Frames, IsReadOnce)
{
    const auto bytes = orv::test::silentFlac(8000, 660 * 8000, GetParam().frames, 16, 64);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    size_t bytesRead = 0;

    const auto read = orv::plugin::readSourceAudio(formats, juce::File("/stated.flac"),
        [&]() -> std::unique_ptr<juce::InputStream> { return std::make_unique<CountingStream>(bytes, bytesRead); });

    ASSERT_EQ(read.refusal, "");
    EXPECT_EQ(read.audio.getNumSamples(), 600 * 8000);
    EXPECT_LT(bytesRead, bytes.size()) << "ten of the file's eleven minutes, read twice";
}

INSTANTIATE_TEST_SUITE_P(SourceFileReading, FlacStatingAbout2To32Frames, ::testing::ValuesIn(about2To32Frames),
    [](const auto& info) { return std::string(info.param.name); });

// Sets the position of the Ogg page of `size` bytes at `page` and redoes its checksum.
void setPagePosition(Bytes& bytes, size_t page, size_t size, uint64_t granule)
{
    for (size_t i = 0; i < 8; ++i)
        bytes[page + 6 + i] = static_cast<uint8_t>(granule >> (8 * i));
    writeLittleEndian32Bytes(bytes, page + 22, oggChecksum(bytes.data() + page, size));
}

// The file with its last Ogg page's position set to `granule`.
Bytes withLastGranule(Bytes bytes, uint64_t granule)
{
    size_t last = bytes.size();
    for (size_t i = bytes.size() - 4; i-- > 0;)
        if (std::memcmp(bytes.data() + i, "OggS", 4) == 0)
        {
            last = i;
            break;
        }
    EXPECT_LT(last, bytes.size());
    setPagePosition(bytes, last, bytes.size() - last, granule);
    return bytes;
}

// An Ogg file as a capture that began `offset` frames into a broadcast records it: every page
// position of audio moved that far on (the headers' pages give 0 and keep it).
Bytes capturedAfter(Bytes bytes, uint64_t offset)
{
    for (size_t page = 0; page + 27 <= bytes.size();)
    {
        EXPECT_EQ(std::memcmp(bytes.data() + page, "OggS", 4), 0);
        size_t size = 27 + bytes[page + 26];
        for (size_t i = 0; i < bytes[page + 26]; ++i)
            size += bytes[page + 27 + i];
        uint64_t granule = 0;
        for (size_t i = 0; i < 8; ++i)
            granule |= static_cast<uint64_t>(bytes[page + 6 + i]) << (8 * i);
        if (granule != 0 && granule != ~uint64_t { 0 })
            setPagePosition(bytes, page, size, granule + offset);
        page += size;
    }
    return bytes;
}

// The last page positions of an Ogg file's links: JUCE's reader takes the low 32 bits of their
// sum as the file's length.
struct OggStatedLengths
{
    const char* name;
    std::vector<uint64_t> links;
};

void PrintTo(const OggStatedLengths& lengths, std::ostream* os) { *os << lengths.name; }

class OggOfAbout2To32FramesOrMore : public SourceFileLoading, public ::testing::WithParamInterface<OggStatedLengths>
{
};

TEST_P(OggOfAbout2To32FramesOrMore, LoadsItsFirstTenMinutes)
{
    // 601 s at 8 kHz whose last page states the first length (2^32 + 19,200 frames, as a 6-hour
    // stream at 192 kHz would: JUCE's reader reports 19,200), and after it, where a second length
    // is given, a link of 30 s (240,000 frames) that states its own.
    const auto& links = GetParam().links;
    const auto encoded = scratch.file("601 s.ogg"), second = scratch.file("30 s.ogg");
    ASSERT_EQ(orv::test::runSox({ "-n", "-r", "8000", "-c", "1", encoded.getFullPathName(), "synth", "601", "sine", "440", "vol", "0.5" }), "");
    auto bytes = withLastGranule(orv::test::fileBytes(encoded), links[0]);
    if (links.size() > 1)
    {
        ASSERT_EQ(writeWithSox(second, 1, 240000, 8000.0, tones), "");
        bytes = bytes + withLastGranule(orv::test::fileBytes(second), links[1]);
    }
    const auto file = writeBytes(scratch, "days.ogg", bytes);
    const auto decoded = orv::test::decodeWithSox(encoded);
    ASSERT_GE(decoded.size(), 600u * 8000u);

    ASSERT_TRUE(processor.loadAudioFile(file)) << processor.sourceFileRefusal;
    const auto& audio = processor.fileSource->audio;
    ASSERT_EQ(audio.getNumSamples(), 600 * 8000);
    EXPECT_LE(largestError(audio, decoded), 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, OggOfAbout2To32FramesOrMore,
    ::testing::Values(OggStatedLengths { "TwoTo32Minus1", { (1ull << 32) - 1 } }, OggStatedLengths { "TwoTo32", { 1ull << 32 } },
        OggStatedLengths { "TwoTo32Plus1", { (1ull << 32) + 1 } }, OggStatedLengths { "TwoTo32Plus19200", { (1ull << 32) + 19200 } },
        // Two links, neither of them 2^32 frames long, that add up to 2^32 + 140,000.
        OggStatedLengths { "TwoLinksAddingUpTo2To32Plus140000", { (1ull << 32) - 100000, 240000 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SourceFileReading, FlacWithoutALengthIsReadNoFurtherThanItsFirstTenMinutes)
{
    // 1,000 hours of silence at 8 kHz whose stream information states no length, as a FLAC
    // encoded to a pipe: JUCE's reader would decode all 5 MB to count it. Ten minutes take the
    // first 74 of its 439,454 frames.
    const auto bytes = orv::test::silentFlac(8000, 8000ull * 3600 * 1000, 0);
    ASSERT_GT(bytes.size(), 5'000'000u);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    size_t bytesRead = 0;

    const auto read = orv::plugin::readSourceAudio(formats, juce::File("/pipe.flac"),
        [&]() -> std::unique_ptr<juce::InputStream> { return std::make_unique<CountingStream>(bytes, bytesRead); });

    ASSERT_EQ(read.refusal, "");
    EXPECT_EQ(read.audio.getNumSamples(), 600 * 8000);
    EXPECT_LT(bytesRead, 1'000'000u) << "of " << bytes.size();
}

// A sox-written FLAC file with the length in its stream information erased: the frames are
// counted, every one of them.
struct LengthlessFlac
{
    int channels;
    int frames;
    double sampleRate;
};

class FlacWithoutALength : public SourceFileLoading, public ::testing::WithParamInterface<LengthlessFlac>
{
};

TEST_P(FlacWithoutALength, LoadsEveryFrame)
{
    const auto c = GetParam();
    const auto encoded = scratch.file("stated.flac");
    ASSERT_EQ(writeWithSox(encoded, c.channels, c.frames, c.sampleRate, scattered), "");
    auto bytes = orv::test::fileBytes(encoded);
    ASSERT_EQ(std::memcmp(bytes.data(), "fLaC", 4), 0);
    uint8_t* info = bytes.data() + 8; // the stream information's body: the length is its bits 108 to 143
    ASSERT_NE((info[13] & 0x0f) | info[14] | info[15] | info[16] | info[17], 0) << "sox states the length";
    info[13] &= 0xf0;
    std::fill(info + 14, info + 18, uint8_t { 0 });
    const auto file = writeBytes(scratch, "no length.flac", bytes);

    ASSERT_TRUE(processor.loadAudioFile(file)) << processor.sourceFileRefusal;
    const auto& audio = processor.fileSource->audio;
    ASSERT_EQ(audio.getNumSamples(), c.frames);
    EXPECT_LE(largestError(audio, meanOfChannels(c.channels, c.frames, scattered)), 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, FlacWithoutALength,
    ::testing::Values(LengthlessFlac { 1, 2, 8000.0 }, LengthlessFlac { 1, 100003, 48000.0 },
        LengthlessFlac { 3, 250001, 44100.0 }),
    [](const auto& info) { return std::to_string(info.param.channels) + "Channels" + std::to_string(info.param.frames) + "Frames"; });

TEST_F(SourceFileLoading, WideFilesDecodeNoMoreThan2To28Samples)
{
    // 64 channels at 48 kHz: 2^28 samples are 2^22 frames (1 min 27.4 s), and the file holds
    // 1,000 more.
    const auto wide = sparseSilentWav(scratch, "wide.wav", 64, 48000.0, (1 << 22) + 1000);

    ASSERT_TRUE(processor.loadAudioFile(wide)) << processor.sourceFileRefusal;
    EXPECT_EQ(processor.fileSource->audio.getNumSamples(), 1 << 22);
}

// A sox-written Ogg Vorbis file of `frames` frames, captured `offset` frames into a broadcast:
// mono tones, or 8 channels of scattered samples at the highest quality, whose 919 frames take
// two pages of audio (a raise of the stated length would act on the second).
struct OggCapture
{
    const char* name;
    int frames;
    uint64_t offset;
    int channels = 1;
};

void PrintTo(const OggCapture& capture, std::ostream* os) { *os << capture.name; }

class OggCapturedPartWay : public SourceFileLoading, public ::testing::WithParamInterface<OggCapture>
{
};

// A stream's length runs from where it starts to its last page's position: the frames the
// capture holds, however far into the broadcast it began. A stream of fewer frames than the Ogg
// Vorbis reader decodes at a time is not stretched to that many.
TEST_P(OggCapturedPartWay, LoadsTheFramesItHolds)
{
    const auto& c = GetParam();
    const auto encoded = scratch.file("from the start.ogg");
    if (c.channels == 1)
        ASSERT_EQ(writeWithSox(encoded, 1, c.frames, 48000.0, tones), "");
    else
        ASSERT_EQ(writeWithSox(encoded, c.channels, c.frames, 48000.0,
                      // At half of full scale, so that no decoded sample is clipped by sox.
                      [](int channel, int frame) { return static_cast<int16_t>(scattered(channel, frame) / 2); }, { "-C", "10" }),
            "");
    const auto decoded = meanOfChannels(c.channels, orv::test::decodeWithSox(encoded));
    ASSERT_EQ(decoded.size(), static_cast<size_t>(c.frames));
    const auto bytes = orv::test::fileBytes(encoded);
    if (c.channels > 1)
    {
        int pages = 0;
        for (size_t i = 0; i + 4 <= bytes.size(); ++i)
            pages += std::memcmp(bytes.data() + i, "OggS", 4) == 0 ? 1 : 0;
        ASSERT_GE(pages, 4) << "two pages of headers and two of audio";
    }
    const auto file = writeBytes(scratch, "captured.ogg", capturedAfter(bytes, c.offset));

    ASSERT_TRUE(processor.loadAudioFile(file)) << processor.sourceFileRefusal;
    const auto& audio = processor.fileSource->audio;
    ASSERT_EQ(audio.getNumSamples(), c.frames);
    // Past the first 65,536 frames JUCE's reader, refilling its reservoir, seeks in a stream that
    // starts late and decodes from the wrong place: only those frames are compared where it does.
    const auto compared = c.offset == 0 ? decoded : std::vector<float>(decoded.begin(), decoded.begin() + std::min(c.frames, 65536));
    EXPECT_LE(largestError(audio, compared), 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, OggCapturedPartWay,
    ::testing::Values(OggCapture { "FromTheStart", 144000, 0 }, OggCapture { "After1000Frames", 144000, 1000 },
        // Its last page then states exactly 2^32 frames.
        OggCapture { "After2To32Minus144000Frames", 144000, (1ull << 32) - 144000 },
        OggCapture { "After2To32Minus1000Frames", 144000, (1ull << 32) - 1000 },
        // A day at 48 kHz is 2^32 frames and a little more.
        OggCapture { "After2To32Frames", 144000, 1ull << 32 }, OggCapture { "After2To32Plus1000Frames", 144000, (1ull << 32) + 1000 },
        OggCapture { "After2To40Frames", 144000, 1ull << 40 },
        // Fewer frames than a reservoir of the reader's holds: not raised to the 1,024 their
        // packets could give.
        OggCapture { "Of919FramesFromTheStart", 919, 0 }, OggCapture { "Of919FramesOnTwoPagesFromTheStart", 919, 0, 8 },
        OggCapture { "Of919FramesOnTwoPagesAfter2To32Frames", 919, 1ull << 32, 8 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
