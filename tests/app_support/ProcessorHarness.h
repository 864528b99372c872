#pragma once

// The real processor driven the way JUCE's audio player drives it: the bus channel counts are
// set with setPlayConfigDetails, prepareToPlay follows, and blocks of any length are processed
// in place in a buffer of max(inputs, outputs) channels. Everything runs on the calling thread
// (the test's message thread), so timer ticks happen only when a test pumps the message loop or
// calls timerCallback itself.

#include "plugin/OrvAudioProcessor.h"

#include <functional>
#include <memory>
#include <vector>

namespace orv::test
{

// A new processor created as a plug-in wrapper of the given type would create it (the type
// only applies to this one construction).
std::unique_ptr<OrvAudioProcessor> makeProcessor(
    juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined);

// Sets a host parameter to a value in its own units (decibels, degrees, a choice index, the
// channel count, 0/1 for a switch) through the normalised interface hosts and the editor use.
void setParameter(juce::AudioProcessor& processor, const juce::String& id, float value);

// Gives every host parameter of the processor its default value again.
void resetParametersToDefaults(juce::AudioProcessor& processor);

// The channel of `buffer` from `from` on, as a vector.
std::vector<float> channelOf(const juce::AudioBuffer<float>& buffer, int channel, int from = 0, int count = -1);

struct HarnessSetup
{
    int inputs = 2;
    int outputs = 12;
    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined;
    // Called after construction and before the first prepare (parameters, state, chain).
    std::function<void(OrvAudioProcessor&)> beforePrepare;
};

class ProcessorHarness
{
public:
    explicit ProcessorHarness(const HarnessSetup& setup = {});
    ~ProcessorHarness();

    OrvAudioProcessor& processor() { return *owned; }
    OrvAudioProcessor* operator->() { return owned.get(); }

    // A device restart: new channel counts, rate and block size, then prepareToPlay.
    void prepare(int inputs, int outputs, double sampleRate, int blockSize);
    void prepare(double sampleRate, int blockSize) { prepare(numInputs, numOutputs, sampleRate, blockSize); }

    int inputs() const { return numInputs; }
    int outputs() const { return numOutputs; }
    double sampleRate() const { return rate; }
    int blockSize() const { return block; }

    // The buffer of the next block: max(inputs, outputs) channels of n samples, all zero.
    // Its storage is reserved for the largest block seen so far, so filling and processing it
    // allocates nothing once a block of that size has been asked for.
    juce::AudioBuffer<float>& nextBlock(int numSamples);

    // Processes the buffer that nextBlock returned, in place.
    juce::AudioBuffer<float>& process();

    // One block of n samples with every input channel silent.
    juce::AudioBuffer<float>& processSilence(int numSamples);

    // Renders `totalSamples` samples in host blocks of `hostBlock`, input channel c carrying
    // input(c, i) at sample i of the whole run; returns every output channel of the run.
    using InputSignal = std::function<float(int channel, int64_t sample)>;
    std::vector<std::vector<float>> render(int totalSamples, int hostBlock, const InputSignal& input = {});

private:
    std::unique_ptr<OrvAudioProcessor> owned;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int numInputs = 0;
    int numOutputs = 0;
    double rate = 0.0;
    int block = 0;
};

} // namespace orv::test
