#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/Theme.h"

namespace orv::app
{

// One parameter of the selected slot: a manual value, or a binding to a splat attribute with
// its low and high ends (and marks showing what every splat receives).
class ParameterRow : public juce::Component,
                     public juce::Timer
{
public:
    ParameterRow(OrvAudioProcessor& processorToUse, std::shared_ptr<orv::engine::EffectSlot> slotToEdit, int parameterIndex);
    ~ParameterRow() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void refreshFromModel();
    void updateValueText();

    orv::engine::ParameterControl& control() const { return *slot->controls[(size_t) index]; }

    OrvAudioProcessor& processor;
    std::shared_ptr<orv::engine::EffectSlot> slot;
    int index = 0;
    const orv::engine::EffectParameterDescriptor* parameter = nullptr;
    juce::Label nameLabel;
    juce::Label valueLabel;
    juce::Slider slider;
    juce::ComboBox bindingBox;
    juce::TextButton invertButton { "INV" };
    bool updating = false;

private:
    void sliderValueChanged();
    void bindingChanged();
    void invertClicked();
    // The real value shown for a normalised one, through the parameter's range.
    juce::String formatNormalised(float normalised) const;
};

// The selected slot's name, category, description and one row per parameter.
class EffectEditor : public juce::Component
{
public:
    EffectEditor(OrvAudioProcessor& processor, std::shared_ptr<orv::engine::EffectSlot> slotToEdit);
    ~EffectEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // 58 for the header, 44 per row and 8 below them; 30 below the header with no rows.
    static int heightFor(int parameterCount);

    std::shared_ptr<orv::engine::EffectSlot> slot;
    juce::OwnedArray<ParameterRow> parameterRows;
};

} // namespace orv::app
