#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/Theme.h"

#include <optional>

namespace orv::app
{

// Shape, hubs, splats per hub, spread and seed of the manifold; every edit goes to the processor
// as a whole configuration, and the panel shows back what the processor stored.
class ManifoldPanel : public Panel,
                      public juce::ChangeListener
{
public:
    explicit ManifoldPanel(OrvAudioProcessor& processorToUse);
    ~ManifoldPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    void refreshFromProcessor();
    void apply();
    void randomise();
    void applyPaper();

    // The seed a text stands for: leading blanks, an optional sign and decimal digits up to the
    // first other character; no digits, zero or a negative number give 1. Empty when the
    // number does not fit an unsigned 32-bit seed.
    static std::optional<uint32_t> parseSeed(const juce::String& text);
    // The footer's text and whether it reports the 256-splat cap.
    std::pair<juce::String, bool> footerText() const;

    OrvAudioProcessor& processor;
    juce::Label shapeLabel, hubsLabel, pointsLabel, spreadLabel, seedLabel;
    juce::ComboBox shapeBox;
    juce::Slider hubsSlider, pointsSlider, spreadSlider;
    juce::Label seedEditor;
    juce::TextButton randomiseButton { "Randomise" };
    juce::TextButton paperButton { "Paper (64 x 1)" };
    bool updating = false;

private:
    orv::manifold::GeneratorConfig storedConfig() const;
    juce::Rectangle<int> footerArea() const;
};

} // namespace orv::app
