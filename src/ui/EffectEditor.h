#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/Theme.h"

#include <optional>

namespace orv::app
{

// One parameter of the selected slot: a manual value, or a binding to a splat attribute with
// its low and high ends (and marks showing what every splat receives). While bound, its timer
// repaints the marks when they would change: with the manifold, or with the shown rotation for
// the attributes relative to the listener.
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

    orv::engine::ParameterControl& control() const { return *slot->controls[static_cast<size_t>(index)]; }

    // What the distribution marks are drawn from: the binding, the manifold, the shown rotation
    // (only for the attributes relative to the listener; zero for the others) and where the
    // slider lies.
    struct Marks
    {
        orv::params::ParamBinding binding;
        std::shared_ptr<const orv::manifold::GaussianManifold> manifold;
        float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
        juce::Rectangle<int> slider;
        bool operator==(const Marks& other) const;
    };
    Marks currentMarks() const;
    // The strip the marks are drawn in, under the slider's bottom edge.
    juce::Rectangle<int> marksArea() const;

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

    // The marks as the last paint that reached their whole strip drew them; the timer repaints
    // the strip only when they would come out differently.
    std::optional<Marks> paintedMarks;
};

// The selected slot's name, category, description and one row per parameter.
class EffectEditor : public juce::Component
{
public:
    EffectEditor(OrvAudioProcessor& processor, std::shared_ptr<orv::engine::EffectSlot> slotToEdit);
    ~EffectEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The description's lines at this width: two at least, more when it needs them.
    int descriptionLinesAt(int width) const;
    // The name line, the description's lines and a gap: 58 for two lines of description.
    int headerHeightAt(int width) const;
    // The header, 44 per row and 8 below them; 30 below the header with no rows.
    int heightAt(int width) const;

    std::shared_ptr<orv::engine::EffectSlot> slot;
    juce::OwnedArray<ParameterRow> parameterRows;
};

} // namespace orv::app
