#include "app_support/JuceTestEnvironment.h"
#include "app_support/SoxAudioFiles.h"
#include "plugin/OrvAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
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
        AcceptedFile { "Stereo24BitFlac", "stereo.flac", 2, 4000, 44100.0, scattered, { "-b", "24" }, false },
        AcceptedFile { "OppositePhasesAiff", "opposite.aif", 2, 4000, 48000.0, oppositePhases, {}, false },
        AcceptedFile { "OppositePhasesFlac", "opposite.flac", 2, 4000, 48000.0, oppositePhases, {}, false },
        AcceptedFile { "StereoOggVorbis", "tones.ogg", 2, 22050, 22050.0, tones, {}, true },
        AcceptedFile { "TwoSamples", "two.wav", 1, 2, 48000.0, scattered, {}, false }),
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
    EXPECT_TRUE(orv::test::runMessageLoopUntil([this] { return changes.count > 0; }, 2000));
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

struct RefusedFile
{
    const char* name;
    juce::File (*make)(const ScratchFolder&);
};

juce::File soxWav(const ScratchFolder& scratch, const char* name, int channels, int frames)
{
    const auto file = scratch.file(name);
    EXPECT_EQ(writeWithSox(file, channels, frames, 48000.0, scattered), "");
    return file;
}

// Rewrites the bytes of a file; the patch gets the file's content.
template <typename Patch>
juce::File patched(const juce::File& file, Patch&& patch)
{
    auto bytes = contentsOf(file);
    patch(bytes);
    EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    return file;
}

const RefusedFile refusedFiles[] = {
    { "OneSample", [](const ScratchFolder& s) { return soxWav(s, "one.wav", 1, 1); } },
    { "Empty", [](const ScratchFolder& s) { return soxWav(s, "empty.wav", 2, 0); } },
    { "HeaderClaimingGigabytesWithoutSamples",
        [](const ScratchFolder& s) {
            return patched(soxWav(s, "claims.wav", 1, 0), [](juce::MemoryBlock& bytes) {
                writeLittleEndian32(bytes, 4, 0xfffffff8u);
                writeLittleEndian32(bytes, findChunk(bytes, "data") + 4, 0xffffffe0u);
            });
        } },
    { "Directory",
        [](const ScratchFolder& s) {
            const auto folder = s.file("folder.wav");
            EXPECT_TRUE(folder.createDirectory().wasOk());
            return folder;
        } },
    { "Fifo",
        [](const ScratchFolder& s) {
            const auto fifo = s.file("stream.wav");
            EXPECT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
            return fifo;
        } },
    { "TextRenamedWav",
        [](const ScratchFolder& s) {
            const auto text = s.file("notes.wav");
            EXPECT_TRUE(text.replaceWithText("These are not samples.\nJust a few lines of text.\n"));
            return text;
        } },
    { "WavUnderAnUnknownExtension",
        [](const ScratchFolder& s) {
            const auto renamed = s.file("tone.xyz");
            EXPECT_TRUE(soxWav(s, "tone.wav", 1, 1000).moveFileTo(renamed));
            return renamed;
        } },
    { "Missing", [](const ScratchFolder& s) { return s.file("missing.wav"); } },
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
            if (loadReturned.wait(5000))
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

} // namespace
