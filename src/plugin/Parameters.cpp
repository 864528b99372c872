#include "plugin/OrvAudioProcessor.h"

#include "effects/EffectProcessor.h"

#include <cmath>

namespace
{

// One decimal, always with a full stop: hosts and saved sessions must see the same text
// whatever locale the user runs. A value that rounds to zero reads "0.0", as the views that show
// the same angle rounded read 0, not "-0.0".
juce::String oneDecimal(float value)
{
    return orv::engine::fixedDecimals(static_cast<double>(value), 1);
}

const juce::String& degreeSign()
{
    static const juce::String sign(juce::CharPointer_UTF8("\xc2\xb0"));
    return sign;
}

// The maximum text length JUCE passes in is ignored: a shortened value would read as a
// different number.
juce::String decibelText(float value, int)
{
    return oneDecimal(value) + " dB";
}

juce::String degreeText(float value, int)
{
    return oneDecimal(value) + degreeSign();
}

juce::String degreesPerSecondText(float value, int)
{
    return oneDecimal(value) + degreeSign() + "/s";
}

// The product is taken in float and rounded half to even (the default rounding mode), so
// 0.125 reads "12 %" and 0.375 reads "38 %".
juce::String percentText(float value, int)
{
    const float percent = value * 100.0f;
    return juce::String(static_cast<int>(std::nearbyint(percent))) + " %";
}

using TextFunction = juce::String (*)(float, int);

std::unique_ptr<juce::AudioParameterFloat> floatParameter(const char* id, const char* name, float min, float max,
                                                          float defaultValue, TextFunction text)
{
    // Continuous and linear: interval 0 (no snapping), skew 1. Text-to-value stays JUCE's
    // default, which reads the leading number and ignores a unit typed after it.
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, 1 }, name,
        juce::NormalisableRange<float>(min, max), defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction(text));
}

// Choices change the render graph's shape, so hosts may not automate them.
std::unique_ptr<juce::AudioParameterChoice> choiceParameter(const char* id, const char* name,
                                                            const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { id, 1 }, name, choices, defaultIndex,
        juce::AudioParameterChoiceAttributes().withAutomatable(false));
}

} // namespace

const juce::StringArray& OrvAudioProcessor::layoutChoices()
{
    static const juce::StringArray choices { "Auto (from bus)", "Mono", "Stereo", "Quad", "5.1", "7.1", "7.1.4",
                                             "9.1.6", "Ring", "Dome", "7.1.2 (Atmos bed)" };
    return choices;
}

juce::AudioProcessorValueTreeState::ParameterLayout OrvAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add(floatParameter("inputGain", "Input Gain", -24.0f, 24.0f, 0.0f, decibelText),
               floatParameter("outputGain", "Output Gain", -48.0f, 12.0f, 0.0f, decibelText),
               floatParameter("yaw", "Manifold Yaw", -180.0f, 180.0f, 0.0f, degreeText),
               floatParameter("pitch", "Manifold Pitch", -180.0f, 180.0f, 0.0f, degreeText),
               floatParameter("roll", "Manifold Roll", -180.0f, 180.0f, 0.0f, degreeText),
               floatParameter("yawRate", "Yaw Spin", -120.0f, 120.0f, 0.0f, degreesPerSecondText),
               floatParameter("pitchRate", "Pitch Spin", -120.0f, 120.0f, 0.0f, degreesPerSecondText),
               floatParameter("occlusion", "Occlusion", 0.0f, 1.0f, 0.5f, percentText),
               floatParameter("spread", "Spread", 0.0f, 90.0f, 10.0f, degreeText));

    // The "mode" index is an OutputMode, the "layout" index equals orv::engine::LayoutPreset
    // and the "ambiOrder" index is the Ambisonic order minus one.
    layout.add(choiceParameter("mode", "Output Mode",
                               { "Speakers (VBAP)", "Ambisonics (AmbiX)", "Direct (hub per channel)",
                                 "Dolby Atmos (objects + OSC)" },
                               0),
               choiceParameter("layout", "Speaker Layout", layoutChoices(), 0),
               choiceParameter("ambiOrder", "Ambisonic Order", { "1st order", "2nd order", "3rd order" }, 2));

    layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID { "channels", 1 }, "Output Channels", 2, 64,
        16, juce::AudioParameterIntAttributes().withAutomatable(false)));
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "reference", 1 }, "Reference (A/B)",
        false));
    layout.add(choiceParameter("source", "Source", { "Input", "Pink Noise", "Audio File" }, 0));

    return layout;
}
