#include "app_support/SoxAudioFiles.h"

#include <cstring>

#include <unistd.h>

namespace
{

juce::File makeScratchFolder()
{
    // Test processes run in parallel: the process id keeps their folders apart.
    const auto name = "orv-test-" + juce::String((int) ::getpid()) + "-"
        + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
    auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name);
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
    folder.deleteRecursively();
}

juce::String orv::test::runSox(const juce::StringArray& arguments)
{
    juce::StringArray command { "sox", "-V1" };
    command.addArray(arguments);

    juce::ChildProcess sox;
    if (! sox.start(command))
        return "sox could not be started";
    const auto output = sox.readAllProcessOutput();
    sox.waitForProcessToFinish(60000);
    return sox.getExitCode() == 0 ? juce::String() : "sox failed: " + output;
}

juce::String orv::test::writeWithSox(const juce::File& target, int channels, int frames, double sampleRate,
    const SampleGenerator& sample, const juce::StringArray& outputOptions)
{
    juce::MemoryOutputStream raw;
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            raw.writeShort(sample(channel, frame)); // little-endian, as the raw input says

    const auto rawFile = target.getSiblingFile(target.getFileNameWithoutExtension() + "-input.raw");
    const bool written = raw.getDataSize() > 0 ? rawFile.replaceWithData(raw.getData(), raw.getDataSize())
                                               : rawFile.deleteFile() && rawFile.create().wasOk();
    if (! written)
        return "could not write " + rawFile.getFullPathName();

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

    std::vector<float> samples(bytes.getSize() / sizeof(float));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto bits = juce::ByteOrder::littleEndianInt(static_cast<const char*>(bytes.getData()) + i * 4);
        std::memcpy(&samples[i], &bits, sizeof(float));
    }
    return samples;
}
