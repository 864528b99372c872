#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/KeyboardNavigation.h"
#include "ui/Theme.h"

#include <array>

namespace orv::app
{

// The form in the "OSC..." call-out: sending on or off, format, host and port, first object or
// track, and the panner's effect and parameter numbers. Every change passes the whole settings
// record to the sender.
class OscSettingsPanel : public juce::Component
{
public:
    explicit OscSettingsPanel(OrvAudioProcessor& processorToUse);
    ~OscSettingsPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void apply();
    void setupEditor(juce::TextEditor& editor, const juce::String& text);

    OrvAudioProcessor& processor;
    juce::ToggleButton enableToggle;
    juce::Label formatLabel, hostLabel, firstLabel, indexLabel, descriptionLabel;
    juce::ComboBox formatBox;
    juce::TextEditor hostEditor, portEditor, firstEditor, fxEditor, xEditor, yEditor, zEditor;

private:
    // The seven text fields, in the form's order.
    std::array<juce::TextEditor*, 7> fields()
    {
        return { &hostEditor, &portEditor, &firstEditor, &fxEditor, &xEditor, &yEditor, &zEditor };
    }

    // The seven fields' texts, and what they were when `apply` last passed them on: a field
    // that differs when the form closes holds an edit that was never applied.
    juce::StringArray fieldTexts();
    juce::StringArray appliedTexts;

    // A click on the form's background or a caption leaves no field or box with the focus; Tab
    // goes round its fields, Space sets the toggle.
    KeyboardNavigation keyboard;
};

} // namespace orv::app
