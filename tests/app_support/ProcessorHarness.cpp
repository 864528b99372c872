/*
 * Builds the real processor and drives it the way a host does: a processor is made with a chosen
 * wrapper type, prepare sets the bus channel counts and calls prepareToPlay, and each block goes
 * through nextBlock, which hands out the shared zeroed buffer, then process, which runs
 * processBlock on that same buffer in place. render chains these steps for long runs, and the
 * parameter helpers go through the normalised interface.
 */
#include "app_support/ProcessorHarness.h"

#include <algorithm>
#include <stdexcept>

namespace orv::test
{

std::unique_ptr<OrvAudioProcessor> makeProcessor(juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(wrapper);
    auto processor = std::make_unique<OrvAudioProcessor>();
    // Resetting the type right away means only this one construction sees the chosen wrapper type.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

void setParameter(juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameters())
    {
        // Only ranged parameters carry an ID and a range, so other parameter kinds are skipped; if
        // nothing matches, the call throws.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter); ranged != nullptr
                                                                                  && ranged->getParameterID() == id)
        {
            ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
            return;
        }
    }
    throw std::invalid_argument(("no parameter " + id).toStdString());
}

void resetParametersToDefaults(juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
}

std::vector<float> channelOf(const juce::AudioBuffer<float>& buffer, int channel, int from, int count)
{
    // A negative count means up to the end. With 512 samples, from 100 and count 50, end is 150
    // and 50 samples come back; with count -1, 412 samples come back.
    const int end = count < 0 ? buffer.getNumSamples() : std::min(buffer.getNumSamples(), from + count);
    const float* data = buffer.getReadPointer(channel);
    return std::vector<float>(data + from, data + std::max(end, from));
}

ProcessorHarness::ProcessorHarness(const HarnessSetup& setup)
    : owned(makeProcessor(setup.wrapper))
{
    if (setup.beforePrepare)
        setup.beforePrepare(*owned);
    prepare(setup.inputs, setup.outputs, setup.sampleRate, setup.blockSize);
}

ProcessorHarness::~ProcessorHarness()
{
    owned->releaseResources();
}

void ProcessorHarness::prepare(int inputs, int outputs, double sampleRate, int blockSize)
{
    numInputs = inputs;
    numOutputs = outputs;
    rate = sampleRate;
    block = blockSize;
    owned->setPlayConfigDetails(inputs, outputs, sampleRate, blockSize);
    owned->prepareToPlay(sampleRate, blockSize);
    // Sizing the buffer to the full block here reserves its storage up front, so later nextBlock
    // calls of up to this size do not allocate.
    nextBlock(std::max(blockSize, 1));
}

juce::AudioBuffer<float>& ProcessorHarness::nextBlock(int numSamples)
{
    const int channels = std::max(numInputs, numOutputs);
    // With avoidReallocating set, shrinking keeps the storage; the clear that follows zeroes any
    // input left over from the previous block.
    buffer.setSize(channels, numSamples, false, false, true);
    buffer.clear();
    return buffer;
}

juce::AudioBuffer<float>& ProcessorHarness::process()
{
    owned->processBlock(buffer, midi);
    return buffer;
}

juce::AudioBuffer<float>& ProcessorHarness::processSilence(int numSamples)
{
    nextBlock(numSamples);
    return process();
}

std::vector<std::vector<float>> ProcessorHarness::render(int totalSamples, int hostBlock, const InputSignal& input)
{
    std::vector<std::vector<float>> out(static_cast<size_t>(numOutputs));
    for (auto& channel : out)
        channel.reserve(static_cast<size_t>(totalSamples));

    for (int start = 0; start < totalSamples; start += hostBlock)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and then 488.
        const int n = std::min(hostBlock, totalSamples - start);
        auto& hostBuffer = nextBlock(n);
        if (input)
            for (int c = 0; c < numInputs; ++c)
                for (int i = 0; i < n; ++i)
                    hostBuffer.setSample(c, i, input(c, static_cast<int64_t>(start + i)));
        process();
        for (int c = 0; c < numOutputs; ++c)
            out[static_cast<size_t>(c)].insert(out[static_cast<size_t>(c)].end(), hostBuffer.getReadPointer(c),
                                               hostBuffer.getReadPointer(c) + n);
    }
    return out;
}

} // namespace orv::test
