#pragma once

#include "ui/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orv::app
{

// The editor's own widget look, built from the theme colours. A component can carry its own
// accent in the property "accent" (ARGB in a 64-bit integer), and a linear slider can ask to be
// filled from zero through the boolean property "bipolar".
class OrvLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvLookAndFeel();
    ~OrvLookAndFeel() override;

    static juce::Colour accentFor(const juce::Component& component, juce::Colour fallback);
    static void setAccent(juce::Component& component, juce::Colour colour);

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool hovered, bool pressed) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                     bool enabled, bool hovered, bool pressed) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont(juce::Label&) override;
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                          juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& text, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;
    // A ring in the accent just outside a control that has the keyboard focus.
    std::unique_ptr<juce::FocusOutline> createFocusOutlineForComponent(juce::Component&) override;
};

// The same look for the windows that stand on the desktop by themselves: the application's
// main window with its title bar, "Options" button and menu, its settings dialog, file choosers
// and alerts, and the call-outs the editor opens. JUCE draws those with the default look and
// feel, or with their own look and feel; nothing reaches them from the editor. Besides the
// editor's colours: the title-bar buttons, and a picked file or selected text in the theme's
// highlight instead of the scheme's black lettering.
class OrvWindowLookAndFeel : public OrvLookAndFeel
{
public:
    OrvWindowLookAndFeel();
    ~OrvWindowLookAndFeel() override;

    juce::Button* createDocumentWindowButton(int buttonType) override;
    // A list or menu opened from a window with the system's title bar is drawn inside that window.
    juce::Component* getParentComponentForMenuOptions(const juce::PopupMenu::Options& options) override;
    // The file chooser's folders in the theme's colours, not JUCE's light blue.
    const juce::Drawable* getDefaultFolderImage() override;

private:
    std::unique_ptr<juce::Drawable> folderImage; // made at the first use
};

// A rotary knob for one host parameter with its caption above; the attachment goes first on
// destruction so it detaches while the slider still exists.
class LabelledKnob : public juce::Component
{
public:
    LabelledKnob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                 const juce::String& caption, juce::Colour accent);
    ~LabelledKnob() override;

    void resized() override;

    juce::Slider slider;
    juce::Label captionLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

} // namespace orv::app
