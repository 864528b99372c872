// Any bytes as a saved processor state (the block the standalone application keeps in its
// settings and a host keeps in its session) through setStateInformation. The rules: the load
// ends and does not crash, every value ends in range, whatever the processor took in it saves in
// a form the reader accepts (a refused save loses the whole state at the next start), a save
// reloads to itself byte for byte and holds values in range (read into a processor in its
// default state, so that a save the reader refuses is seen there too), and the processor goes on
// rendering bounded audio. Each input starts from the default state, so that an input does the
// same whatever came before it.

#include "fuzz/FuzzTargetSupport.h"
#include "plugin/XmlTextCheck.h"

#include <string>

namespace
{

// Full-scale noise in, with every gain and effect a state can set: the outputs stay within
// +60 dBFS (the input and output gains together reach +36 dB).
constexpr float maxOutputSample = 1000.0f;

std::string firstDifference(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto size = juce::jmin(a.getSize(), b.getSize());
    size_t at = 0;
    while (at < size && a[at] == b[at])
        ++at;
    const auto around = [at](const juce::MemoryBlock& block)
    {
        const auto from = at > 40 ? at - 40 : 0;
        return std::string(static_cast<const char*>(block.getData()) + from, juce::jmin(block.getSize(), at + 40) - from);
    };
    return "sizes " + std::to_string(a.getSize()) + " and " + std::to_string(b.getSize()) + ", first difference at byte "
        + std::to_string(at) + ": \"" + around(a) + "\" then \"" + around(b) + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orv::fuzz;
    auto& processor = sharedProcessor();
    loadState(processor, defaultState());

    processor.setStateInformation(data, static_cast<int>(juce::jmin<size_t>(size, 0x7fffffff)));
    requireValuesInRange(processor);

    const auto saved = stateOf(processor);
    // The reader's own check of the text, on the very bytes it would read.
    const auto* savedText = static_cast<const char*>(saved.getData()) + 8;
    const auto savedCheck = checkXmlText(savedText, saved.getSize() - 9, XmlTextLimits::processorState());
    if (! savedCheck.accepted)
        ruleBroken("whatever is taken in is saved in a form the next load accepts", savedCheck.refusal.toStdString());
    requireSavedValuesInRange(processor, saved);
    // From the default state: a save that the reader refused would leave the state as it was and
    // look like a reload.
    loadState(processor, defaultState());
    loadState(processor, saved);
    requireValuesInRange(processor);
    const auto savedAgain = stateOf(processor);
    if (saved != savedAgain)
        ruleBroken("a save reloads to itself", firstDifference(saved, savedAgain));

    requireBoundedOutput(processor, TestInput::noise, maxOutputSample);
    settle(processor);
    return 0;
}
