#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/OrvLookAndFeel.h"
#include "ui/Theme.h"

namespace orv::app
{

// One level bar per output channel, labelled with speaker names, AmbiX or channel numbers.
class ChannelMeters : public juce::Component,
                      public juce::Timer
{
public:
    explicit ChannelMeters(OrvAudioProcessor& processorToUse);
    ~ChannelMeters() override;

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    OrvAudioProcessor& processor;
};

// Rendering mode, layout or order, channel count, the OSC call-out, four knobs, the meters,
// and the status and description lines.
class OutputPanel : public Panel,
                    public juce::Timer
{
public:
    explicit OutputPanel(OrvAudioProcessor& processorToUse);
    ~OutputPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void updateEnablement();
    // The status line from the processor as it stands.
    juce::String currentStatus() const;
    // The status while the standalone application has no audio device open.
    static inline const juce::String noAudioDeviceText { "No audio device: Options > Audio/MIDI Settings..." };
    void openOscSettings();

    OrvAudioProcessor& processor;
    juce::Label modeLabel, layoutLabel, channelsLabel;
    juce::ComboBox modeBox, layoutBox, orderBox;
    juce::Slider channelsSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> channelsAttachment;
    juce::TextButton oscButton { "OSC..." };
    juce::String statusText;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> layoutAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> orderAttachment;
    LabelledKnob spreadKnob;
    LabelledKnob occlusionKnob;
    LabelledKnob inputKnob;
    LabelledKnob outputKnob;
    ChannelMeters meters;
    juce::String descriptionText;

private:
    juce::Rectangle<int> textStrip() const;
};

} // namespace orv::app
