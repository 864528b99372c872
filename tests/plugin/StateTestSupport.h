#pragma once

// Helpers of the saved-state suites: state blocks written by hand, and processors whose chain
// holds chosen catalogue effects with random values and bindings.

#include "plugin/OrvAudioProcessor.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace orv::test
{

// Processor time of the calling thread in milliseconds: a machine busy with other work does not
// stretch it, as it stretches real time.
inline double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

// JUCE's processor-state block (magic, length, text, terminating zero) around any bytes.
inline juce::MemoryBlock stateBlockOfBytes(const char* bytes, size_t size)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(size));
    out.write(bytes, size);
    out.writeByte(0);
    return out.getMemoryBlock();
}

// `elements` elements "Unknown", each with `attributesEach` attribute names no other one has:
// every distinct name costs JUCE's parser an insertion into its global string pool.
inline std::string attributeFlood(int elements, int attributesEach)
{
    std::string text;
    for (int e = 0; e < elements; ++e)
    {
        text += "<Unknown";
        for (int a = 0; a < attributesEach; ++a)
            text += " n" + std::to_string(e * attributesEach + a) + "=\"1\"";
        text += "/>";
    }
    return text;
}

// `text` written `times` times over.
inline std::string repeated(const std::string& text, int times)
{
    std::string result;
    result.reserve(text.size() * static_cast<size_t>(std::max(times, 0)));
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

inline juce::MemoryBlock stateBlock(const juce::String& text)
{
    return stateBlockOfBytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Where two state blocks part, element by element, for a readable failure.
inline juce::String firstDifference(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto textOf = [](const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8(
            static_cast<const char*>(block.getData()) + 8, static_cast<int>(block.getSize()) - 9);
    };
    const auto left = juce::StringArray::fromTokens(textOf(a), ">", "\"");
    const auto right = juce::StringArray::fromTokens(textOf(b), ">", "\"");
    for (int i = 0; i < juce::jmax(left.size(), right.size()); ++i)
        if (left[i] != right[i])
            return "element " + juce::String(i) + ":\n  " + left[i] + "\n  " + right[i];
    return {};
}

inline juce::MemoryBlock stateOf(OrvAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> documentOf(OrvAudioProcessor& processor)
{
    const auto block = stateOf(processor);
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

inline void loadState(OrvAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

inline void loadDocument(OrvAudioProcessor& processor, const juce::String& text)
{
    loadState(processor, stateBlock(text));
}

// Replaces the chain by the given effects; every parameter gets a random manual value (a choice
// one of its indices, as the editor and the presets set them) and, on most parameters, a random
// binding, and every other slot is bypassed.
inline void fillChain(OrvAudioProcessor& processor, const std::vector<juce::String>& typeIds, juce::Random& random)
{
    const juce::ScopedLock lock(processor.chainLock);
    processor.chain.slots.clear();
    int binding = 0;
    for (const auto& typeId : typeIds)
    {
        auto slot = processor.chain.addEffect(typeId);
        if (slot == nullptr)
            continue;
        slot->bypassed.store(processor.chain.slots.size() % 2 == 0);
        const auto& parameters = slot->entry->descriptor.parameters;
        for (size_t i = 0; i < slot->controls.size(); ++i)
        {
            auto& control = slot->controls[i];
            const auto& parameter = parameters[i];
            control->value.store(parameter.isDiscrete()
                    ? parameter.range().convertTo0to1(static_cast<float>(random.nextInt(parameter.choices.size())))
                    : random.nextFloat());
            control->attribute.store(static_cast<params::SplatAttribute>(binding++ % params::numSplatAttributes));
            control->invert.store(random.nextBool());
            control->low.store(random.nextFloat());
            control->high.store(random.nextFloat());
        }
    }
}

inline std::vector<juce::String> catalogueIds()
{
    std::vector<juce::String> ids;
    for (const auto& row : engine::EffectRegistry::all())
        ids.push_back(row.descriptor.id);
    return ids;
}

} // namespace orv::test
