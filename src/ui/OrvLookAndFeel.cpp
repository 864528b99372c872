#include "ui/OrvLookAndFeel.h"

#include "ui/FontCompat.h"

#include <cmath>

namespace orv::app
{

namespace
{
const juce::Identifier accentProperty { "accent" };
const juce::Identifier bipolarProperty { "bipolar" };

bool straddlesZero(const juce::Slider& slider)
{
    return slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
}

// Tooltips: their font, the widest their text runs before it wraps, at most six lines, and the
// insets of the text inside the window.
juce::Font tooltipFont()
{
    return theme::font(12.5f, false);
}
constexpr float tooltipTextWidth = 400.0f;
constexpr int tooltipLines = 6;
constexpr int tooltipInsetX = 8;
constexpr int tooltipInsetY = 4;
} // namespace

OrvLookAndFeel::OrvLookAndFeel()
{
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    juce::LookAndFeel_V4::ColourScheme scheme = getDarkColourScheme();
    scheme.setUIColour(UI::windowBackground, theme::background);
    scheme.setUIColour(UI::widgetBackground, theme::panel);
    scheme.setUIColour(UI::menuBackground, theme::panelRaised);
    scheme.setUIColour(UI::outline, theme::outline);
    scheme.setUIColour(UI::defaultText, theme::text);
    scheme.setUIColour(UI::defaultFill, theme::accent);
    scheme.setUIColour(UI::highlightedText, juce::Colours::black);
    scheme.setUIColour(UI::highlightedFill, theme::panelRaised);
    scheme.setUIColour(UI::menuText, theme::text);
    setColourScheme(scheme);

    const juce::Colour transparent(0x00000000);
    setColour(juce::ResizableWindow::backgroundColourId, theme::background);
    setColour(juce::Label::textColourId, theme::text);
    setColour(juce::Slider::textBoxTextColourId, theme::text);
    setColour(juce::Slider::textBoxOutlineColourId, transparent);
    setColour(juce::Slider::textBoxBackgroundColourId, transparent);
    setColour(juce::ComboBox::backgroundColourId, theme::panelRaised);
    setColour(juce::ComboBox::outlineColourId, theme::outline);
    setColour(juce::ComboBox::textColourId, theme::text);
    setColour(juce::ComboBox::arrowColourId, theme::textDim);
    setColour(juce::PopupMenu::backgroundColourId, theme::panelRaised);
    setColour(juce::PopupMenu::textColourId, theme::text);
    setColour(juce::PopupMenu::headerTextColourId, theme::textDim);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, theme::accent.withAlpha(static_cast<juce::uint8>(0x38)));
    setColour(juce::PopupMenu::highlightedTextColourId, theme::text);
    setColour(juce::TextButton::buttonColourId, theme::panelRaised);
    setColour(juce::TextButton::buttonOnColourId, theme::accent);
    setColour(juce::TextButton::textColourOffId, theme::text);
    setColour(juce::TextButton::textColourOnId, theme::background);
    setColour(juce::ToggleButton::textColourId, theme::text);
    setColour(juce::ToggleButton::tickColourId, theme::accent);
    setColour(juce::TextEditor::backgroundColourId, theme::panelRaised);
    setColour(juce::TextEditor::outlineColourId, theme::outline);
    setColour(juce::TextEditor::focusedOutlineColourId, theme::accent);
    setColour(juce::TextEditor::textColourId, theme::text);
    setColour(juce::TextEditor::highlightColourId, theme::accent.withAlpha(static_cast<juce::uint8>(0x4c)));
    setColour(juce::CaretComponent::caretColourId, theme::accent);
    setColour(juce::TooltipWindow::backgroundColourId, theme::panelRaised);
    setColour(juce::TooltipWindow::textColourId, theme::text);
    setColour(juce::ScrollBar::thumbColourId, theme::track);
}

OrvLookAndFeel::~OrvLookAndFeel() = default;

juce::Colour OrvLookAndFeel::accentFor(const juce::Component& component, juce::Colour fallback)
{
    // The accent travels in the component's properties, so any stock JUCE control can carry its own
    // colour without a subclass or a colour id of its own. A var holds no unsigned 32-bit value,
    // hence the int64 and the mask.
    const auto& value = component.getProperties()[accentProperty];
    if (value.isVoid())
        return fallback;
    return juce::Colour(static_cast<juce::uint32>(static_cast<juce::int64>(value) & 0xffffffff));
}

void OrvLookAndFeel::setAccent(juce::Component& component, juce::Colour colour)
{
    component.getProperties().set(accentProperty, static_cast<juce::int64>(colour.getARGB()));
    // A changed property repaints nothing by itself.
    component.repaint();
}

void OrvLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool hovered, bool pressed)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced(0.5f);
    auto colour = backgroundColour;
    if (pressed)
        colour = colour.brighter(0.15f);
    else if (hovered)
        colour = colour.brighter(0.07f);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha(0.5f);

    g.setColour(colour);
    g.fillRoundedRectangle(bounds, 4.0f);
    if (! button.getToggleState())
    {
        g.setColour(theme::outline);
        g.drawRoundedRectangle(bounds, 4.0f, 1.0f);
    }
}

juce::Font OrvLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return theme::font(12.5f, true);
}

void OrvLookAndFeel::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                 bool ticked, bool enabled, bool, bool)
{
    const juce::Rectangle<float> box(x + 1.0f, y + 1.0f, juce::jmax(w - 2.0f, 0.0f), juce::jmax(h - 2.0f, 0.0f));
    const auto accent = accentFor(component, theme::accent);

    g.setColour(ticked ? accent : theme::panelRaised);
    g.fillRoundedRectangle(box, 3.0f);
    g.setColour(ticked ? accent : theme::outline);
    g.drawRoundedRectangle(box, 3.0f, 1.0f);

    if (ticked)
    {
        juce::Path tick;
        tick.startNewSubPath(box.getX() + 0.25f * box.getWidth(), box.getY() + 0.5f * box.getHeight());
        tick.lineTo(box.getX() + 0.43f * box.getWidth(), box.getY() + box.getHeight() - 0.28f * box.getHeight());
        tick.lineTo(box.getX() + 0.78f * box.getWidth(), box.getY() + 0.28f * box.getHeight());
        g.setColour(enabled ? theme::background : theme::textFaint);
        g.strokePath(tick, juce::PathStrokeType(1.8f));
    }
}

juce::Font OrvLookAndFeel::getPopupMenuFont()
{
    return theme::font(13.5f, false);
}

void OrvLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const juce::Rectangle<float> bounds(0.5f, 0.5f, static_cast<float>(juce::jmax(width - 1, 0)), static_cast<float>(juce::jmax(height - 1, 0)));
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(bounds, 4.0f);

    // True: while the box is edited the focus sits in its label child, not in the box.
    const bool focused = box.hasKeyboardFocus(true);
    g.setColour(focused ? theme::accent.withAlpha(static_cast<juce::uint8>(0x99)) : accentFor(box, theme::outline));
    g.drawRoundedRectangle(bounds, 4.0f, 1.0f);

    const float w = static_cast<float>(width);
    const float midY = static_cast<float>(height) / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath(w - 18.0f, midY - 2.0f);
    chevron.lineTo(w - 14.0f, midY + 2.5f);
    chevron.lineTo(w - 10.0f, midY - 2.0f);
    g.setColour(box.isEnabled() ? theme::textDim : theme::textFaint);
    g.strokePath(chevron, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font OrvLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return theme::font(13.0f, false);
}

void OrvLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    label.setBounds(8, 0, juce::jmax(box.getWidth() - 28, 0), box.getHeight());
    label.setFont(theme::font(13.0f, false)); // Label::setFont repaints only when the font changed
}

juce::Font OrvLookAndFeel::getLabelFont(juce::Label& label)
{
    return label.getFont();
}

void OrvLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                      juce::Slider& slider)
{
    const auto accent = accentFor(slider, theme::accent);
    const juce::Rectangle<float> trackArea(static_cast<float>(x), static_cast<float>(y) + static_cast<float>(height - 4) / 2.0f, static_cast<float>(width), 4.0f);
    g.setColour(theme::track);
    g.fillRoundedRectangle(trackArea, 2.0f);
    const float cy = static_cast<float>(y) + static_cast<float>(height) / 2.0f;
    const auto fill = slider.isEnabled() ? accent : theme::textFaint;

    if (style == juce::Slider::TwoValueHorizontal)
    {
        const float lo = juce::jmin(minSliderPos, maxSliderPos);
        const float hi = juce::jmax(minSliderPos, maxSliderPos);
        g.setColour(fill.withAlpha(static_cast<juce::uint8>(0xcc)));
        g.fillRoundedRectangle(lo, trackArea.getY(), juce::jmax(hi - lo, 2.0f), 4.0f, 2.0f);
        g.setColour(theme::text);
        g.fillRoundedRectangle(minSliderPos - 2.0f, cy - 7.0f, 4.0f, 14.0f, 2.0f);
        g.fillRoundedRectangle(maxSliderPos - 2.0f, cy - 7.0f, 4.0f, 14.0f, 2.0f);
        return;
    }

    if (style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar)
    {
        float origin = static_cast<float>(x);
        if (straddlesZero(slider) && (bool) slider.getProperties()[bipolarProperty])
            origin = static_cast<float>(x) + static_cast<float>(width) * static_cast<float>(slider.valueToProportionOfLength(0.0));
        g.setColour(fill);
        g.fillRoundedRectangle(juce::jmin(sliderPos, origin), trackArea.getY(), std::abs(sliderPos - origin), 4.0f, 2.0f);
        g.setColour(slider.isEnabled() ? theme::text : theme::textDim);
        g.fillEllipse(sliderPos - 5.5f, cy - 5.5f, 11.0f, 11.0f);
        return;
    }

    juce::LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void OrvLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float startAngle, float endAngle, juce::Slider& slider)
{
    const auto accent = accentFor(slider, theme::accent);
    const juce::Rectangle<float> bounds(static_cast<float>(x) + 4.0f, static_cast<float>(y) + 4.0f, static_cast<float>(juce::jmax(width - 8, 0)),
                                        static_cast<float>(juce::jmax(height - 8, 0)));
    const float radius = juce::jmin(bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const auto centre = bounds.getCentre();
    const float lw = juce::jmax(0.16f * radius, 2.5f);
    const float ar = radius - lw / 2.0f;
    const juce::PathStrokeType arcStroke(lw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc(centre.x, centre.y, ar, ar, 0.0f, startAngle, endAngle, true);
    g.setColour(theme::track);
    g.strokePath(background, arcStroke);

    const float originProportion = straddlesZero(slider) ? static_cast<float>(slider.valueToProportionOfLength(0.0)) : 0.0f;
    const float originAngle = startAngle + originProportion * (endAngle - startAngle);
    const float valueAngle = startAngle + sliderPos * (endAngle - startAngle);
    if (slider.isEnabled() && std::abs(valueAngle - originAngle) > 0.001f)
    {
        juce::Path value;
        value.addCentredArc(centre.x, centre.y, ar, ar, 0.0f, juce::jmin(originAngle, valueAngle),
                            juce::jmax(originAngle, valueAngle), true);
        g.setColour(accent);
        g.strokePath(value, arcStroke);
    }

    // Below a radius of 4.75 px the body would have a negative radius: such a knob is only its arc.
    const float kr = juce::jmax(ar - 1.4f * lw, 0.0f);
    if (kr <= 0.0f)
        return;
    g.setColour(theme::panelRaised);
    g.fillEllipse(centre.x - kr, centre.y - kr, 2.0f * kr, 2.0f * kr);

    const float s = std::sin(valueAngle);
    const float c = std::cos(valueAngle);
    g.setColour(slider.isEnabled() ? theme::text : theme::textFaint);
    g.drawLine(centre.x + 0.25f * kr * s, centre.y - 0.25f * kr * c, centre.x + 0.8f * kr * s, centre.y - 0.8f * kr * c, 2.0f);
}

juce::Label* OrvLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox(slider);
    // The base makes the box's own background opaque for the field that opens on a click, which
    // turns the clear box black, and leaves selected text to the scheme's black: a number being
    // typed is shown like any other text field of the theme instead.
    box->setColour(juce::TextEditor::backgroundColourId, theme::panelRaised);
    box->setColour(juce::TextEditor::textColourId, theme::text);
    box->setColour(juce::TextEditor::highlightColourId, theme::accent.withAlpha(static_cast<juce::uint8>(0x4c)));
    box->setColour(juce::TextEditor::highlightedTextColourId, theme::text);
    return box;
}

juce::Slider::SliderLayout OrvLookAndFeel::getSliderLayout(juce::Slider& slider)
{
    const auto style = slider.getSliderStyle();
    if (style != juce::Slider::RotaryVerticalDrag && style != juce::Slider::RotaryHorizontalVerticalDrag)
        return juce::LookAndFeel_V4::getSliderLayout(slider);

    const int w = slider.getWidth();
    const int h = slider.getHeight();
    const int t = juce::jmin(h, 16);
    juce::Slider::SliderLayout layout;
    // The number always has a 16-px strip under the knob, whatever the knob's size, so a row of
    // knobs lines its numbers up.
    layout.sliderBounds = { 0, 0, w, h - t };
    layout.textBoxBounds = { 0, h - t, w, t };
    return layout;
}

juce::Rectangle<int> OrvLookAndFeel::getTooltipBounds(const juce::String& text, juce::Point<int> screenPos,
                                                      juce::Rectangle<int> parentArea)
{
    // Sized for the lines drawTooltip breaks the text into: whole words, in the tooltip's font.
    // Wrapping at the widest line again gives the same lines, since each next word did not fit.
    const auto font = tooltipFont();
    const auto lines = theme::wrapLines(text, font, tooltipTextWidth);
    float widest = 0.0f;
    for (const auto& line : lines)
        widest = juce::jmax(widest, stringWidth(font, line));
    const int textWidth = static_cast<int>(juce::jmin(std::ceil(widest) + 2.0f, tooltipTextWidth));
    const int shownLines = juce::jlimit(1, tooltipLines, lines.size());
    const int w = textWidth + 2 * tooltipInsetX;
    const int h = static_cast<int>(std::ceil(font.getHeight() * static_cast<float>(shownLines))) + 2 * tooltipInsetY;

    // Placed beside the pointer as JUCE places its own, within the parent area.
    return juce::Rectangle<int>(screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin(parentArea);
}

void OrvLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour(theme::panelRaised);
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 4.0f);
    g.setColour(theme::outline);
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(juce::jmax(width - 1, 0)), static_cast<float>(juce::jmax(height - 1, 0)), 4.0f, 1.0f);
    g.setColour(theme::text);
    theme::drawWrappedText(g, text, tooltipFont(),
                           juce::Rectangle<int>(tooltipInsetX, tooltipInsetY, juce::jmax(width - 2 * tooltipInsetX, 0),
                                                juce::jmax(height - 2 * tooltipInsetY, 0)).toFloat(),
                           juce::Justification::centredLeft, tooltipLines);
}

namespace
{
// The ring stands this far out from the control, so that it frames the control's own outline
// instead of replacing it.
constexpr int focusRingMargin = 3;
constexpr float focusRingThickness = 1.5f;

struct FocusRing : public juce::FocusOutline::OutlineWindowProperties
{
    juce::Rectangle<int> getOutlineBounds(juce::Component& control) override
    {
        // JUCE draws the ring in a component beside the control, in the control's parent, which
        // cuts off what lies outside it. Where the parent (or one around it) leaves no room round
        // the control, as a slider leaves none round its number box, the ring keeps within it,
        // along the control's own edge on that side.
        auto ring = control.getScreenBounds().expanded(focusRingMargin);
        for (auto* around = control.getParentComponent(); around != nullptr; around = around->getParentComponent())
            ring = ring.getIntersection(around->getScreenBounds());
        return ring;
    }

    void drawOutline(juce::Graphics& g, int width, int height) override
    {
        const auto ring = juce::Rectangle<float>(static_cast<float>(width), static_cast<float>(height))
                              .reduced(static_cast<float>(focusRingMargin) / 2.0f);
        g.setColour(theme::accent);
        g.drawRoundedRectangle(ring, 4.0f + static_cast<float>(focusRingMargin) / 2.0f, focusRingThickness);
    }
};
} // namespace

std::unique_ptr<juce::FocusOutline> OrvLookAndFeel::createFocusOutlineForComponent(juce::Component&)
{
    return std::make_unique<juce::FocusOutline>(std::make_unique<FocusRing>());
}

namespace
{
// A title-bar button: its glyph in one theme colour on the title bar's own colour (the scheme's
// widget background, which JUCE fills the bar with); under the pointer the two change places.
class WindowButton : public juce::Button
{
public:
    WindowButton(const juce::String& name, juce::Colour glyphColour, juce::Path glyphShape)
        : juce::Button(name), glyph(glyphColour), shape(std::move(glyphShape))
    {
    }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override
    {
        auto background = theme::panel;
        auto colour = (! isEnabled() || down) ? glyph.withAlpha(0.6f) : glyph;
        g.fillAll(background);
        if (highlighted)
        {
            g.fillAll(colour);
            colour = background;
        }
        const auto square = juce::Rectangle<int>(getHeight(), getHeight()).withCentre(getLocalBounds().getCentre());
        const auto area = square.toFloat().reduced(static_cast<float>(getHeight()) * 0.3f);
        g.setColour(colour);
        g.fillPath(shape, shape.getTransformToScaleToFit(area, true));
    }

private:
    juce::Colour glyph;
    juce::Path shape;
};

} // namespace

OrvWindowLookAndFeel::OrvWindowLookAndFeel()
{
    const auto highlight = theme::accent.withAlpha(static_cast<juce::uint8>(0x38));
    setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, highlight);
    setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, theme::text);
    setColour(juce::TextEditor::highlightedTextColourId, theme::text);
}

OrvWindowLookAndFeel::~OrvWindowLookAndFeel() = default;

juce::Button* OrvWindowLookAndFeel::createDocumentWindowButton(int buttonType)
{
    constexpr float thickness = 0.15f;
    juce::Path shape;
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment({ 0.0f, 0.0f, 1.0f, 1.0f }, thickness);
        shape.addLineSegment({ 1.0f, 0.0f, 0.0f, 1.0f }, thickness);
        return new WindowButton("close", theme::danger, shape);
    }
    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);
        return new WindowButton("minimise", theme::textDim, shape);
    }
    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addLineSegment({ 0.5f, 0.0f, 0.5f, 1.0f }, thickness);
        shape.addLineSegment({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);
        return new WindowButton("maximise", theme::textDim, shape);
    }
    return juce::LookAndFeel_V4::createDocumentWindowButton(buttonType);
}

// JUCE's X11 code takes every ConfigureNotify of a window with the system's title bar for a drag
// of that title bar, and closes an open list or menu that has a window of its own, lest it be
// left behind. A window manager sends such an event whenever it restacks or focuses the window
// (ICCCM's synthetic notice of an unchanged geometry), and on a busy machine it can arrive just
// after a click opened a list: the settings dialog's device lists then closed before they could
// be used. JUCE offers no hook on the event itself; a list drawn inside its window has no window
// of its own to close, and goes along with the window when the title bar really is dragged.
// Windows with JUCE's own title bar are left alone: JUCE never takes their events for a drag,
// and their lists may reach beyond the window.
juce::Component* OrvWindowLookAndFeel::getParentComponentForMenuOptions(const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;
    if (auto* target = options.getTargetComponent())
        if (auto* window = dynamic_cast<juce::TopLevelWindow*>(target->getTopLevelComponent()))
            if (window->isUsingNativeTitleBar())
                return window;
    return nullptr;
}

const juce::Drawable* OrvWindowLookAndFeel::getDefaultFolderImage()
{
    if (folderImage == nullptr)
    {
        // A folder of 32 x 24 units (JUCE scales it into the row): the back with its tab in the
        // dim text colour, the front in the accent.
        juce::Path back;
        back.addRoundedRectangle(0.0f, 0.0f, 13.0f, 6.0f, 2.0f);
        back.addRoundedRectangle(0.0f, 2.0f, 32.0f, 22.0f, 2.0f);
        juce::Path front;
        front.addRoundedRectangle(0.0f, 7.0f, 32.0f, 17.0f, 2.0f);
        auto folder = std::make_unique<juce::DrawableComposite>();
        for (const auto& [shape, colour] : { std::pair { back, theme::textDim }, std::pair { front, theme::accent } })
        {
            auto part = std::make_unique<juce::DrawablePath>();
            part->setPath(shape);
            part->setFill(colour);
            folder->addAndMakeVisible(part.release());
        }
        folder->resetContentAreaAndBoundingBoxToFitChildren();
        folderImage = std::move(folder);
    }
    return folderImage.get();
}

LabelledKnob::LabelledKnob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                           const juce::String& caption, juce::Colour accent)
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 80, 16);
    slider.setColour(juce::Slider::textBoxTextColourId, theme::textDim);
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x00000000));
    OrvLookAndFeel::setAccent(slider, accent);
    addAndMakeVisible(slider);

    captionLabel.setText(caption, juce::dontSendNotification);
    captionLabel.setJustificationType(juce::Justification::centred);
    captionLabel.setFont(theme::font(11.5f, true));
    captionLabel.setColour(juce::Label::textColourId, theme::textDim);
    addAndMakeVisible(captionLabel);

    // Last, once the slider is styled: the attachment sets its range and value from the parameter at
    // once, and the text box then shows the value in the parameter's own text.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, parameterId, slider);
}

LabelledKnob::~LabelledKnob()
{
    // Declared last it would go first anyway; resetting here keeps it so if members are reordered.
    attachment.reset();
}

void LabelledKnob::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int caption = juce::jmin(h, 16);
    captionLabel.setBounds(0, 0, w, caption);
    slider.setBounds(0, caption, w, h - caption);
}

} // namespace orv::app
