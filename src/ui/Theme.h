#pragma once

// The editor's visual vocabulary: the twelve colours, the one font function, headings, the
// splat colour ramp, the framed panel base and the captioned parameter knob.

#include "manifold/SplatAttributes.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::app
{

namespace theme
{
inline const juce::Colour background { 0xff1c1516 };
inline const juce::Colour panel { 0xff271e20 };
inline const juce::Colour panelRaised { 0xff33282a };
inline const juce::Colour outline { 0xff473739 };
inline const juce::Colour track { 0xff4a3a3c };
inline const juce::Colour text { 0xfffbf1c6 };
inline const juce::Colour textDim { 0xffbfae92 };
inline const juce::Colour textFaint { 0xff7d6c63 };
inline const juce::Colour accent { 0xffd7a254 };
inline const juce::Colour binding { 0xff76a3a4 };
inline const juce::Colour warm { 0xfff0ae74 };
inline const juce::Colour danger { 0xffc4524b };

// Every font of the editor comes from here: the default typeface at this height.
juce::Font font(float size, bool bold);

// Upper-cased, 11.5 bold, centred-left, no ellipsis.
void drawHeading(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour);

// Where a linear peak level sits on a meter: -60 dBFS at 0, 0 dBFS at 60/66, clamped to 0..1.
float meterPosition(float level);

// The text broken into lines no wider than `width` in the font, at blanks only: a word is never
// split, and one wider than the width has a line of its own.
juce::StringArray wrapLines(const juce::String& text, const juce::Font& font, float width);

// The text cut after the last whole word that fits into `width` with an ellipsis; the text
// itself when it fits (or when not even its first word does).
juce::String shortenAtWord(const juce::String& text, const juce::Font& font, float width);

// Draws the text in the area as wrapLines breaks it, one font height per line, the block placed
// by the justification's vertical flags and each line by its horizontal ones. Beyond maxLines the
// last line takes the rest of the text, shortened at a word.
void drawWrappedText(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                     juce::Justification justification, int maxLines);

// Five-stop ramp from cool teal through cream and amber to brick red; t is clamped to 0..1.
juce::Colour splatColour(float t);

// The name every view shows for a splat attribute ("Manual" for none).
const char* attributeLabel(orv::params::SplatAttribute attribute);
} // namespace theme

// Rounded, outlined panel with an optional heading; derived panels lay out in contentArea().
class Panel : public juce::Component
{
public:
    explicit Panel(const juce::String& panelTitle);
    ~Panel() override;

    void paint(juce::Graphics& g) override;
    juce::Rectangle<int> contentArea() const;

    const juce::String title;
};

} // namespace orv::app
