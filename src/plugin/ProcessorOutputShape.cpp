// The shape of the output: how many channels the settings ask for, which loudspeakers they
// feed, which host bus layouts are acceptable, and the one-line description the output panel
// shows. Everything here reads the parameters and the bus without locking and changes nothing.

#include "plugin/OrvAudioProcessor.h"

namespace
{
using orv::engine::LayoutPreset;
using orv::engine::SpeakerLayouts;

bool isStandalone(const OrvAudioProcessor& processor)
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

// The main output bus's layout when it names loudspeakers we know how to place; empty when
// there is no bus, or its layout is discrete or ambisonic.
orv::engine::SpeakerList speakersOfMainOutputBus(const OrvAudioProcessor& processor)
{
    if (const auto* bus = processor.getBus(false, 0))
        return SpeakerLayouts::fromChannelSet(bus->getCurrentLayout());
    return {};
}

// Auto follows the host's named bus layout, except in the standalone application, where the
// bus only ever reflects the device's channel count.
bool autoFollowsBusLayout(const OrvAudioProcessor& processor)
{
    return ! isStandalone(processor) && ! speakersOfMainOutputBus(processor).empty();
}

// The channel count that is really rendered: the request, bounded by the channels the
// processor has.
int renderedChannelCount(const OrvAudioProcessor& processor)
{
    return juce::jmin(processor.getTotalNumOutputChannels(), processor.getRequestedOutputs());
}

const juce::String separator = juce::String::fromUTF8("  \xc2\xb7  ");

juce::String modeName(OrvAudioProcessor::OutputMode mode)
{
    switch (mode)
    {
        case OrvAudioProcessor::OutputMode::speakers: return "Speakers";
        case OrvAudioProcessor::OutputMode::ambisonics: return "Ambisonics";
        case OrvAudioProcessor::OutputMode::direct: return "Direct";
        case OrvAudioProcessor::OutputMode::dolbyAtmos: return "Dolby Atmos objects";
    }
    return {};
}
} // namespace

int OrvAudioProcessor::getRequestedOutputs() const
{
    const int channels = juce::jlimit(2, maxOutputs, roundedParameter(rawChannels));
    const auto mode = outputMode();

    if (mode == OutputMode::direct || mode == OutputMode::dolbyAtmos)
        return channels;
    if (mode == OutputMode::ambisonics)
    {
        const int orderIndex = roundedParameter(rawAmbiOrder);
        return (orderIndex + 2) * (orderIndex + 2); // (order + 1) squared
    }

    const int layout = roundedParameter(rawLayout);
    if (layout == static_cast<int>(LayoutPreset::ring) || layout == static_cast<int>(LayoutPreset::dome))
        return channels;
    if (layout == static_cast<int>(LayoutPreset::autoFromBus))
    {
        if (! autoFollowsBusLayout(*this))
            return channels;
        return getBus(false, 0)->getNumberOfChannels();
    }
    return static_cast<int>(SpeakerLayouts::create(static_cast<LayoutPreset>(layout), channels).size());
}

orv::engine::SpeakerList OrvAudioProcessor::getCurrentSpeakers() const
{
    const int count = juce::jlimit(1, maxOutputs, renderedChannelCount(*this));
    const int layout = roundedParameter(rawLayout);
    if (layout != static_cast<int>(LayoutPreset::autoFromBus))
        return SpeakerLayouts::create(static_cast<LayoutPreset>(layout), count);

    if (! isStandalone(*this))
    {
        const auto* bus = getBus(false, 0);
        auto fromBus = SpeakerLayouts::fromChannelSet(bus != nullptr ? bus->getCurrentLayout()
                                                                     : juce::AudioChannelSet::stereo());
        if (! fromBus.empty())
            return fromBus;
    }

    // The usual loudspeaker set for the channel count the device grants; a ring otherwise
    // (4 and 10 channels give rings, not a quadraphonic or a 7.1.2 set).
    using CS = juce::AudioChannelSet;
    switch (count)
    {
        case 1: return SpeakerLayouts::fromChannelSet(CS::mono());
        case 2: return SpeakerLayouts::fromChannelSet(CS::stereo());
        case 6: return SpeakerLayouts::fromChannelSet(CS::create5point1());
        case 8: return SpeakerLayouts::fromChannelSet(CS::create7point1());
        case 12: return SpeakerLayouts::fromChannelSet(CS::create7point1point4());
        case 16: return SpeakerLayouts::fromChannelSet(CS::create9point1point6());
        default: return SpeakerLayouts::create(LayoutPreset::ring, count);
    }
}

bool OrvAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Any channel types are accepted: only the sizes matter to the engine.
    const int outputs = layouts.getMainOutputChannels();
    const int inputs = layouts.getMainInputChannels();
    return outputs >= 1 && outputs <= maxOutputs && inputs <= maxOutputs;
}

juce::String OrvAudioProcessor::describeOutput() const
{
    const int channels = juce::jlimit(0, maxOutputs, renderedChannelCount(*this));
    const auto mode = outputMode();

    juce::String text = juce::String(channels) + " ch" + separator + modeName(mode);
    if (mode == OutputMode::ambisonics)
        return text + separator + "order " + juce::String(roundedParameter(rawAmbiOrder) + 1);
    if (mode != OutputMode::speakers)
        return text;

    const int layout = roundedParameter(rawLayout);
    juce::String layoutText = layoutChoices()[layout];
    if (layout == static_cast<int>(LayoutPreset::autoFromBus))
    {
        if (autoFollowsBusLayout(*this))
            layoutText = getBus(false, 0)->getCurrentLayout().getDescription();
        else
            layoutText = "Auto (" + juce::String(static_cast<int>(getCurrentSpeakers().size())) + " speakers)";
    }
    text += separator + layoutText;

    // Graphs are freed on the message thread only, so the one loaded here outlives this call.
    if (const auto* graph = engine.currentGraph.load(std::memory_order_acquire))
        text += graph->spatializer.is3D ? "  (3D VBAP)" : "  (2D VBAP)";
    return text;
}
