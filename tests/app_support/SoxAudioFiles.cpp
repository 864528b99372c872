/*
 * Gives each test process its own temporary folder and uses sox both ways: writeWithSox turns
 * samples from a generator into raw 16-bit little-endian PCM and has sox convert them to the
 * target format, and decodeWithSox has sox convert a file to raw little-endian 32-bit floats and
 * reads them back. Both go through runSox and keep their intermediate raw files next to the file
 * they work on, deleting them afterwards.
 */
#include "app_support/SoxAudioFiles.h"

#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

namespace
{

juce::File temporaryFolder() { return juce::File::getSpecialLocation(juce::File::tempDirectory); }

// Test processes run in parallel: the process id keeps their folders apart.
juce::String folderPrefix(pid_t process) { return "orv-test-" + juce::String(static_cast<int>(process)) + "-"; }

juce::File makeScratchFolder()
{
    // A death test's child ends with _Exit and never removes its folder: its folder is named
    // after the parent test process, which removes it (see the destructor).
    const auto prefix = ::testing::internal::InDeathTestChild()
        ? folderPrefix(::getppid()) + "child-" + juce::String(static_cast<int>(::getpid())) + "-"
        : folderPrefix(::getpid());
    // The random hex suffix keeps separate ScratchFolders in one process apart.
    auto folder = temporaryFolder().getChildFile(
        prefix + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    return folder;
}

} // namespace

orv::test::ScratchFolder::ScratchFolder()
    : folder(makeScratchFolder())
{
}

orv::test::ScratchFolder::~ScratchFolder()
{
    // Only the parent removes its children's folders, found by the "child-" prefix built from its
    // own process id.
    folder.deleteRecursively();
    // The folders of this process's death-test children, which have all ended by now.
    if (! ::testing::internal::InDeathTestChild())
        for (const auto& child : temporaryFolder().findChildFiles(
                 juce::File::findDirectories, false, folderPrefix(::getpid()) + "child-*"))
            child.deleteRecursively();
}

juce::String orv::test::runSox(const juce::StringArray& arguments)
{
    // -V1 limits sox to reporting errors, so the output returned on failure is just its complaint.
    juce::StringArray command { "sox", "-V1" };
    command.addArray(arguments);

    juce::ChildProcess sox;
    if (! sox.start(command))
        return "sox could not be started";
    // All output is read before waiting, and the exit code alone decides success.
    const auto output = sox.readAllProcessOutput();
    sox.waitForProcessToFinish(60000);
    return sox.getExitCode() == 0 ? juce::String() : "sox failed: " + output;
}

juce::String orv::test::writeWithSox(const juce::File& target, int channels, int frames, double sampleRate,
    const SampleGenerator& sample, const juce::StringArray& outputOptions)
{
    juce::MemoryOutputStream raw;
    // Samples are interleaved frame by frame: at frame 0, channel 0 and then channel 1, and so on.
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            raw.writeShort(sample(channel, frame)); // little-endian, as the raw input says

    const auto rawFile = target.getSiblingFile(target.getFileNameWithoutExtension() + "-input.raw");
    // With no frames there is no data to write, so an empty file is created instead, and sox still
    // gets an input to read.
    const bool written = raw.getDataSize() > 0 ? rawFile.replaceWithData(raw.getData(), raw.getDataSize())
                                               : rawFile.deleteFile() && rawFile.create().wasOk();
    if (! written)
        return "could not write " + rawFile.getFullPathName();

    // These options describe the raw input; anything in outputOptions comes after the input name
    // and so applies to the target.
    juce::StringArray arguments { "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-r",
        juce::String(sampleRate), "-c", juce::String(channels), rawFile.getFullPathName() };
    arguments.addArray(outputOptions);
    arguments.add(target.getFullPathName());
    const auto complaint = runSox(arguments);
    rawFile.deleteFile();
    return complaint;
}

std::vector<float> orv::test::decodeWithSox(const juce::File& source)
{
    const auto rawFile = source.getSiblingFile(source.getFileNameWithoutExtension() + "-decoded.f32");
    if (runSox({ source.getFullPathName(), "-t", "raw", "-e", "floating-point", "-b", "32", "-L",
            rawFile.getFullPathName() }).isNotEmpty())
        return {};

    juce::MemoryBlock bytes;
    rawFile.loadFileAsData(bytes);
    rawFile.deleteFile();

    // Integer division drops any trailing bytes that do not make up a whole float.
    std::vector<float> samples(bytes.getSize() / sizeof(float));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // The bytes are read as little-endian, as sox was told to write them, then copied bit for
        // bit into a float, so the result does not depend on the host's byte order.
        const auto bits = juce::ByteOrder::littleEndianInt(static_cast<const char*>(bytes.getData()) + i * 4);
        std::memcpy(&samples[i], &bits, sizeof(float));
    }
    return samples;
}
