#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/OrvLookAndFeel.h"
#include "ui/Theme.h"

#include <array>
#include <optional>

namespace orv::app
{

// One level bar per output channel, labelled with speaker names, AmbiX or channel numbers.
// Every paint reads the processor afresh; the timer repaints only the bars whose level moved
// since they were last painted, and the whole component when the bars or labels change.
class ChannelMeters : public juce::Component,
                      public juce::Timer
{
public:
    explicit ChannelMeters(OrvAudioProcessor& processorToUse);
    ~ChannelMeters() override;

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    // What decides the bars' places and the labels' texts.
    struct Layout
    {
        int shown = 0;
        OrvAudioProcessor::OutputMode mode = OrvAudioProcessor::OutputMode::speakers;
        juce::StringArray labels;
        bool operator==(const Layout& other) const
        {
            return shown == other.shown && mode == other.mode && labels == other.labels;
        }
    };
    Layout currentLayout() const;
    // The pixels bar i (of `bars`) may cover, labels excluded.
    juce::Rectangle<int> barArea(int i, int bars, bool labels) const;

    OrvAudioProcessor& processor;

private:
    // The layout and each bar's meter position as the last paint that reached them drew them
    // (NaN for a bar painted only in part). No bar is compared before the layout is set, and
    // the paint that sets it reaches every bar.
    std::optional<Layout> paintedLayout;
    std::array<float, 64> paintedPositions {};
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
    // Each attachment is declared after its control, so it is destroyed first and never detaches
    // from a control already gone.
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

    // The two text lines at the panel's foot. Each is drawn in the font that textLineFont gives
    // for its text and its area's width.
    juce::Rectangle<float> descriptionArea() const;
    juce::Rectangle<float> statusArea() const;
    // The panel's 11.5 text font, narrowed for a text a little too wide for `width` so that it is
    // read whole; a text that does not fit even so is cut after a whole word when drawn.
    static juce::Font textLineFont(const juce::String& text, float width);

private:
    juce::Rectangle<int> textStrip() const;
};

} // namespace orv::app
