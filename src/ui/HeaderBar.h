#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/Theme.h"

namespace orv::app
{

// The strip across the top: logo, title, status (source file and DSP load), the preset menu,
// the source choice, the file dialog and the reference (A/B) toggle.
class HeaderBar : public juce::Component,
                  public juce::Timer,
                  public juce::ChangeListener
{
public:
    explicit HeaderBar(OrvAudioProcessor& processorToUse);
    ~HeaderBar() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    void showPresetMenu();
    void chooseFile();

    // The menu's result handler: applies preset id (1-based), ignoring anything out of range.
    void applyPresetMenuResult(int result);
    // What the status shows: the name of the file being played (if any) with what became of it,
    // three spaces and the DSP load.
    juce::String statusText() const;
    juce::String loadText() const;
    // The name of the file the source plays, or of the file a loaded state named that could not
    // be loaded; empty while another source is chosen.
    juce::String playingFileName() const;
    // Said after that name when the state's file could not be loaded (" (missing)"); else empty.
    juce::String playingFileNote() const;
    static constexpr const char* statusSeparator = "   ";

    OrvAudioProcessor& processor;
    juce::TextButton presetsButton { "Presets" };
    juce::TextButton loadButton { "Load File..." };
    juce::TextButton referenceButton { "A/B  REF" };
    juce::ComboBox sourceBox;
    // Declared after the controls they attach to, so they are destroyed first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> sourceAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> referenceAttachment;
    std::unique_ptr<juce::FileChooser> chooser;
    double dspLoad = 0.0;
    juce::Rectangle<int> statusArea;
};

} // namespace orv::app
