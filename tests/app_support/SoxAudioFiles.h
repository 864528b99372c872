#pragma once

// Audio files for processor tests, written by sox from samples the test chooses, so that every
// value a loader delivers can be checked against a known one.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace orv::test
{

// A folder of its own under the system's temporary folder, removed with its contents.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

    const juce::File folder;
};

// The 16-bit sample of one channel at one frame.
using SampleGenerator = std::function<int16_t(int channel, int frame)>;

// Writes channels x frames samples as raw 16-bit PCM and has sox turn them into `target` (sox
// picks the format from the extension); outputOptions go before the output name, e.g.
// { "-b", "24" } or { "-e", "floating-point", "-b", "32" }. Returns sox's complaint, or an empty
// string on success.
juce::String writeWithSox(const juce::File& target, int channels, int frames, double sampleRate,
    const SampleGenerator& sample, const juce::StringArray& outputOptions = {});

// What sox itself decodes from a file, as interleaved 32-bit floats; empty when sox fails.
std::vector<float> decodeWithSox(const juce::File& source);

// Runs sox with these arguments; returns its output when it fails, an empty string otherwise.
juce::String runSox(const juce::StringArray& arguments);

} // namespace orv::test
