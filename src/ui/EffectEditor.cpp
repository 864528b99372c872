#include "ui/EffectEditor.h"

#include "ui/FontCompat.h"
#include "manifold/SplatAttributes.h"
#include "ui/OrvLookAndFeel.h"
#include "ui/PaintedArea.h"

#include <cmath>

namespace orv::app
{

namespace
{
using orv::params::SplatAttribute;

// Item ids are the attribute values plus one, since JUCE reserves id 0 for "nothing selected";
// "Manual" (none) is id 1. The attributes of the splat itself come first, then those that
// depend on where the splat lies relative to the listener.
void addBindingItems(juce::ComboBox& box)
{
    const auto addRange = [&box](SplatAttribute first, SplatAttribute last) {
        for (int a = static_cast<int>(first); a <= static_cast<int>(last); ++a)
            box.addItem(theme::attributeLabel(static_cast<SplatAttribute>(a)), a + 1);
    };
    addRange(SplatAttribute::none, SplatAttribute::none);
    box.addSectionHeading("Intrinsic");
    addRange(SplatAttribute::density, SplatAttribute::random);
    box.addSectionHeading("Relative to listener");
    addRange(SplatAttribute::facing, SplatAttribute::height);
}

constexpr int rowHeight = 44;
// The header at its least: the 24-px name line, two lines of description and the gap below.
constexpr int headerHeight = 58;
constexpr int nameLineHeight = 24;
constexpr int gapBelowDescription = 6;
// A description longer than this at the editor's width ends in an ellipsis.
constexpr int maxDescriptionLines = 4;

juce::Font descriptionFont()
{
    return theme::font(12.0f, false);
}
} // namespace

ParameterRow::ParameterRow(OrvAudioProcessor& processorToUse, std::shared_ptr<orv::engine::EffectSlot> slotToEdit,
                           int parameterIndex)
    : processor(processorToUse), slot(std::move(slotToEdit)), index(parameterIndex),
      parameter(&slot->entry->descriptor.parameters[static_cast<size_t>(parameterIndex)])
{
    nameLabel.setText(parameter->name, juce::dontSendNotification);
    nameLabel.setFont(theme::font(13.0f, false));
    nameLabel.setColour(juce::Label::textColourId, theme::text);
    nameLabel.setBorderSize({ 0, 0, 0, 0 });
    addAndMakeVisible(nameLabel);

    valueLabel.setFont(theme::font(12.0f, false));
    valueLabel.setJustificationType(juce::Justification::centredRight);
    valueLabel.setBorderSize({ 0, 0, 0, 0 });
    addAndMakeVisible(valueLabel);

    const auto range = parameter->range();
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    const int choices = parameter->choices.size();
    // The slider works in the normalised 0..1 the control stores; a choice parameter snaps to its
    // options.
    slider.setRange(0.0, 1.0, choices > 0 ? 1.0 / static_cast<double>(juce::jmax(choices - 1, 1)) : 0.0);
    slider.setDoubleClickReturnValue(true, static_cast<double>(range.convertTo0to1(parameter->defaultValue)));
    slider.getProperties().set("bipolar", parameter->min < 0.0f && parameter->max > 0.0f);
    slider.onValueChange = [this] { sliderValueChanged(); };
    // While dragging, every move repaints the row already: the marks timer would only add work.
    slider.onDragStart = [this] { stopTimer(); };
    slider.onDragEnd = [this] { startTimer(66); };
    addAndMakeVisible(slider);

    addBindingItems(bindingBox);
    bindingBox.setTooltip("Drive this parameter from a splat attribute. Each splat then gets its own value.");
    bindingBox.onChange = [this] { bindingChanged(); };
    addAndMakeVisible(bindingBox);

    invertButton.setClickingTogglesState(true);
    invertButton.setTooltip("Invert the attribute (1 - value)");
    invertButton.setColour(juce::TextButton::buttonOnColourId, theme::binding);
    invertButton.onClick = [this] { invertClicked(); };
    // Hidden until the row is bound; refreshFromModel shows it.
    addChildComponent(invertButton);

    refreshFromModel();
    // The marks follow the rotation and the manifold, which change with no call to this row: about
    // 15 checks a second, each repainting only when something moved.
    startTimer(66);
}

ParameterRow::~ParameterRow()
{
    stopTimer();
}

void ParameterRow::sliderValueChanged()
{
    if (updating)
        return;
    auto& c = control();
    // The control is read by the audio thread: it is written through its atomics, never under a lock.
    if (c.attribute.load() != SplatAttribute::none)
    {
        c.low.store(static_cast<float>(slider.getMinValue()));
        c.high.store(static_cast<float>(slider.getMaxValue()));
    }
    else
    {
        c.value.store(static_cast<float>(slider.getValue()));
    }
    updateValueText();
    repaint();
}

void ParameterRow::bindingChanged()
{
    if (updating)
        return;
    auto& c = control();
    // No selection reads as "Manual" (id 1).
    const auto attribute = static_cast<SplatAttribute>(juce::jmax(bindingBox.getSelectedId(), 1) - 1);
    orv::params::ParamBinding binding { attribute, c.invert.load(), c.low.load(), c.high.load() };
    // A parameter bound just now starts from a range around its manual value; moving from one
    // attribute to another, or back to "Manual", keeps the ends as they were.
    if (attribute != SplatAttribute::none && c.attribute.load() == SplatAttribute::none)
    {
        const float value = c.value.load();
        binding.low = juce::jlimit(0.0f, 1.0f, value - 0.25f);
        binding.high = juce::jlimit(0.0f, 1.0f, value + 0.25f);
    }
    c.storeBinding(binding);
    refreshFromModel();
}

void ParameterRow::invertClicked()
{
    if (! updating)
        control().invert.store(invertButton.getToggleState());
    updateValueText();
    repaint();
}

void ParameterRow::refreshFromModel()
{
    const bool wasUpdating = updating;
    updating = true;

    auto& c = control();
    const auto attribute = c.attribute.load();
    const bool invert = c.invert.load();
    const float low = c.low.load();
    const float high = c.high.load();
    const bool bound = attribute != SplatAttribute::none;

    bindingBox.setSelectedId(static_cast<int>(attribute) + 1, juce::dontSendNotification);
    invertButton.setToggleState(invert, juce::dontSendNotification);
    invertButton.setVisible(bound);

    if (! bound)
    {
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setValue(c.value.load(), juce::dontSendNotification);
        OrvLookAndFeel::setAccent(slider, theme::accent);
        OrvLookAndFeel::setAccent(bindingBox, theme::outline);
        // A manual value returns to its default on a double-click.
        slider.setDoubleClickReturnValue(true, static_cast<double>(parameter->range().convertTo0to1(parameter->defaultValue)));
    }
    else
    {
        slider.setSliderStyle(juce::Slider::TwoValueHorizontal);
        // JUCE 7 asserts when a two-value slider is double-clicked to a default, so bound rows have none.
        slider.setDoubleClickReturnValue(false, 0.0);
        slider.setMinAndMaxValues(juce::jmin(low, high), juce::jmax(low, high), juce::dontSendNotification);
        OrvLookAndFeel::setAccent(slider, theme::binding);
        OrvLookAndFeel::setAccent(bindingBox, theme::binding.withAlpha(static_cast<juce::uint8>(0xb2)));
    }

    updateValueText();
    repaint();
    updating = wasUpdating;
}

juce::String ParameterRow::formatNormalised(float normalised) const
{
    return parameter->formatValue(parameter->range().convertFrom0to1(orv::params::clamp01(normalised)));
}

void ParameterRow::updateValueText()
{
    auto& c = control();
    if (c.attribute.load() == SplatAttribute::none)
    {
        valueLabel.setText(formatNormalised(c.value.load()), juce::dontSendNotification);
        valueLabel.setColour(juce::Label::textColourId, theme::textDim);
        return;
    }
    const auto atLow = formatNormalised(c.low.load());
    const auto atHigh = formatNormalised(c.high.load());
    const juce::String arrow = juce::String::fromUTF8(" \xe2\x86\x92 ");
    valueLabel.setText(c.invert.load() ? atHigh + arrow + atLow : atLow + arrow + atHigh, juce::dontSendNotification);
    valueLabel.setColour(juce::Label::textColourId, theme::binding);
}

bool ParameterRow::Marks::operator==(const Marks& other) const
{
    return binding.attribute == other.binding.attribute && binding.invert == other.binding.invert
        && binding.low == other.binding.low && binding.high == other.binding.high && manifold == other.manifold
        && yaw == other.yaw && pitch == other.pitch && roll == other.roll && slider == other.slider;
}

ParameterRow::Marks ParameterRow::currentMarks() const
{
    Marks marks;
    marks.binding = control().loadBinding();
    {
        const juce::ScopedLock lock(processor.chainLock);
        // A rebuild swaps the manifold under the chain lock; the copy keeps the one painted alive.
        marks.manifold = processor.manifold;
    }
    if (marks.binding.attribute >= SplatAttribute::facing)
    {
        const auto shown = processor.getShownRotation();
        marks.yaw = shown.yaw;
        marks.pitch = shown.pitch;
        marks.roll = shown.roll;
    }
    // With the slider's bounds: after a resize the same values sit elsewhere.
    marks.slider = slider.getBounds();
    return marks;
}

juce::Rectangle<int> ParameterRow::marksArea() const
{
    // A mark is 1.5 px wide around the slider's position of its value, 5 px high from 3 px
    // above the slider's bottom.
    return juce::Rectangle<int>(slider.getX() - 1, slider.getBottom() - 3, slider.getWidth() + 2, 5)
        .getIntersection(getLocalBounds());
}

void ParameterRow::timerCallback()
{
    const auto marks = currentMarks();
    if (marks.binding.attribute != SplatAttribute::none && ! (paintedMarks.has_value() && *paintedMarks == marks))
        // Only the strip of marks: a repaint of the row would redraw its slider and box each time.
        repaint(marksArea());
}

void ParameterRow::resized()
{
    const int w = getWidth();
    juce::Rectangle<int> area { 0, 3, juce::jmax(w, 0), juce::jmax(getHeight() - 6, 0) };
    auto textLine = area.removeFromTop(16);
    valueLabel.setBounds(textLine.removeFromRight(juce::jmin(w / 2, 150)));
    nameLabel.setBounds(textLine);
    area.removeFromTop(2);
    invertButton.setBounds(area.removeFromRight(36).reduced(0, 1));
    area.removeFromRight(4);
    bindingBox.setBounds(area.removeFromRight(118).reduced(0, 1));
    area.removeFromRight(10);
    slider.setBounds(area);
}

void ParameterRow::paint(juce::Graphics& g)
{
    const auto marks = currentMarks();
    if (paintReaches(g, marksArea()))
        paintedMarks = marks;
    else if (g.clipRegionIntersects(marksArea()))
        paintedMarks.reset();

    // Drawn from exactly what was recorded, so that the timer compares against the picture.
    const auto& binding = marks.binding;
    const auto& manifold = marks.manifold;
    if (binding.attribute == SplatAttribute::none || manifold == nullptr)
        return;

    // The intrinsic attributes ignore the rotation, for which the marks then hold zeros.
    const auto rotation = orv::manifold::ManifoldRotator::matrix(
        orv::manifold::RotationAngles::fromDegrees(marks.yaw, marks.pitch, marks.roll));

    const int n = static_cast<int>(manifold->splats.size());
    const float alpha = juce::jlimit(0.12f, 0.6f, 12.0f / static_cast<float>(juce::jmax(n, 1)));
    g.setColour(theme::binding.withAlpha(alpha));

    const int hubs = static_cast<int>(manifold->hubCentres.size());
    const float top = static_cast<float>(slider.getBottom()) - 3.0f;
    orv::params::AttributeValues attributes {};
    for (const auto& splat : manifold->splats)
    {
        orv::params::computeAttributes(splat, rotation, hubs, attributes);
        float a = attributes[static_cast<size_t>(binding.attribute)];
        if (binding.invert)
            a = 1.0f - a;
        const float v = juce::jlimit(0.0f, 1.0f, binding.low + (binding.high - binding.low) * a);
        const float x = static_cast<float>(slider.getX()) + static_cast<float>(slider.getPositionOfValue(v)) - 0.75f;
        g.fillRect(x, top, 1.5f, 5.0f);
    }
}

EffectEditor::EffectEditor(OrvAudioProcessor& processor, std::shared_ptr<orv::engine::EffectSlot> slotToEdit)
    : slot(std::move(slotToEdit))
{
    for (int k = 0; k < static_cast<int>(slot->controls.size()); ++k)
        addAndMakeVisible(parameterRows.add(new ParameterRow(processor, slot, k)));
}

EffectEditor::~EffectEditor()
{
    // Last row first, as the rows were added.
    while (! parameterRows.isEmpty())
        parameterRows.removeLast();
}

int EffectEditor::descriptionLinesAt(int width) const
{
    const auto lines = width > 0 ? theme::wrapLines(slot->entry->descriptor.description, descriptionFont(), static_cast<float>(width)).size() : 0;
    return juce::jlimit(2, maxDescriptionLines, lines);
}

int EffectEditor::headerHeightAt(int width) const
{
    const float lines = descriptionFont().getHeight() * static_cast<float>(descriptionLinesAt(width));
    return juce::jmax(headerHeight, nameLineHeight + static_cast<int>(std::ceil(lines)) + gapBelowDescription);
}

int EffectEditor::heightAt(int width) const
{
    const int count = parameterRows.size();
    return headerHeightAt(width) + rowHeight * count + (count == 0 ? 30 : 8);
}

void EffectEditor::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop(headerHeightAt(getWidth()));
    for (auto* row : parameterRows)
        row->setBounds(area.removeFromTop(rowHeight));
}

void EffectEditor::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int top = juce::jmin(h, nameLineHeight);
    const int fullHeader = headerHeightAt(w);
    const int header = juce::jmin(h, fullHeader);
    const auto& descriptor = slot->entry->descriptor;

    g.setColour(theme::text);
    g.setFont(theme::font(15.5f, true));
    g.drawText(descriptor.name, juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(top)), juce::Justification::centredLeft, true);

    const auto category = descriptor.category.toUpperCase();
    const auto pillFont = theme::font(10.0f, true);
    const int pillWidth = juce::jmin(static_cast<int>(stringWidth(pillFont, category) + 14.0f), w);
    const juce::Rectangle<float> pill(static_cast<float>(w - pillWidth), 4.0f, static_cast<float>(juce::jmax(pillWidth, 0)), static_cast<float>(juce::jmax(top - 8, 0)));
    g.setColour(theme::outline);
    g.fillRoundedRectangle(pill, 7.0f);
    g.setColour(theme::textDim);
    g.setFont(pillFont);
    g.drawText(category, pill, juce::Justification::centred, true);

    // Lines broken between words (JUCE's fitted text breaks inside a word when a line has no
    // blank near its end), as many as the description needs at this width: the header grows to
    // hold them.
    g.setFont(descriptionFont());
    theme::drawWrappedText(g, descriptor.description, descriptionFont(),
                           juce::Rectangle<int>(0, top, w, juce::jmax(header - top, gapBelowDescription) - gapBelowDescription).toFloat(),
                           juce::Justification::topLeft, descriptionLinesAt(w));

    if (parameterRows.isEmpty())
    {
        g.setColour(theme::textFaint);
        g.drawText("This effect has no parameters.",
                   juce::Rectangle<float>(0.0f, static_cast<float>(fullHeader), static_cast<float>(w), static_cast<float>(juce::jmin(juce::jmax(h - fullHeader, 0), 24))),
                   juce::Justification::centredLeft, false);
    }
}

} // namespace orv::app
