/*
 * Tests that build an effect editor on a one-slot chain for an effect type and check its parameter
 * rows against the catalogue and against the slot's stored control. Each test calls editorFor
 * first, which resets the chain and sets slot. It then reads or drives a row's name and value
 * labels, slider, binding box and invert button. It checks the atomics of row.control(): value,
 * attribute, low, high and invert. Loops over EffectRegistry::all() cover every catalogued effect,
 * and saved snapshots are also read pixel by pixel where the drawing itself is under test.
 */
#include "app_support/JuceTestEnvironment.h"
#include "app_support/MouseEvents.h"
#include "app_support/Snapshot.h"
#include "effects/EffectRegistry.h"
#include "ui/EffectEditor.h"
#include "ui/OrvLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

using orv::app::EffectEditor;
using orv::app::ParameterRow;
using orv::params::SplatAttribute;
namespace theme = orv::app::theme;

class EffectEditorFixture : public ::testing::Test
{
protected:
    // A fresh processor for each test, so a manifold set by one test never reaches another.
    void SetUp() override { processor = std::make_unique<OrvAudioProcessor>(); }

    // A slot of this effect in a chain of its own, edited by a fresh editor 402 px wide.
    std::unique_ptr<EffectEditor> editorFor(const juce::String& typeId)
    {
        // Emptying the slots leaves the new effect alone in the chain, and reassigning slot drops
        // the previous test's slot.
        chain.slots.clear();
        slot = chain.addEffect(typeId);
        auto editor = std::make_unique<EffectEditor>(*processor, slot);
        editor->setLookAndFeel(&lookAndFeel);
        // The height comes from heightAt for the same width, so every row is laid out; an effect
        // without parameters gets 88.
        editor->setBounds(0, 0, 402, editor->heightAt(402));
        return editor;
    }

    // A linear search over the descriptor's parameters, giving -1 when the id is absent; the
    // result indexes parameterRows directly.
    static int parameterIndex(const orv::engine::EffectSlot& s, const juce::String& id)
    {
        const auto& parameters = s.entry->descriptor.parameters;
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i].id == id)
                return (int) i;
        return -1;
    }

    // What a row must show for a normalised value: the real value through the range, formatted.
    static juce::String shown(const orv::engine::EffectParameterDescriptor& p, float normalised)
    {
        // For example, a normalised 0.8 is mapped through the parameter's range to a real value,
        // and that value is formatted as the catalogue formats it.
        return p.formatValue(p.range().convertFrom0to1(normalised));
    }

    void TearDown() override
    {
        // The processor is released at the end of each test, before the fixture's other members
        // are destroyed.
        processor.reset();
    }

    // Set on each editor made by editorFor; it outlives those editors, which are locals of the
    // tests.
    orv::app::OrvLookAndFeel lookAndFeel;
    std::unique_ptr<OrvAudioProcessor> processor;
    orv::engine::EffectChainModel chain;
    std::shared_ptr<orv::engine::EffectSlot> slot;
};

TEST_F(EffectEditorFixture, EveryEffectShowsItsParametersAtTheirDefaults)
{
    for (const auto& entry : orv::engine::EffectRegistry::all())
    {
        const auto& d = entry.descriptor;
        auto editor = editorFor(d.id);
        // ASSERT rather than EXPECT, so the row loop below never indexes past d.parameters.
        ASSERT_EQ(editor->parameterRows.size(), (int) d.parameters.size()) << d.id;
        for (int k = 0; k < editor->parameterRows.size(); ++k)
        {
            const auto& row = *editor->parameterRows[k];
            const auto& p = d.parameters[(size_t) k];
            EXPECT_EQ(row.nameLabel.getText(), p.name) << d.id;
            // A parameter is bound by default when its default binding names an attribute; only
            // then is the invert button shown.
            const bool bound = p.defaultBinding.attribute != SplatAttribute::none;
            EXPECT_EQ(row.invertButton.isVisible(), bound) << d.id << " " << p.id;
            // Box ids are the attribute plus one, so none (0) is id 1, the Manual entry.
            EXPECT_EQ(row.bindingBox.getSelectedId(), (int) p.defaultBinding.attribute + 1) << d.id << " " << p.id;
            if (! bound)
            {
                // The control's value through the range, as the catalogue formats it; and, read
                // back as a number, the parameter's default.
                EXPECT_EQ(row.valueLabel.getText(), shown(p, row.control().value.load())) << d.id << " " << p.id;
                // A discrete label must be the choice at the rounded default. A continuous one may
                // differ by 0.6 % plus 0.006, so a default of 100 allows 0.606.
                if (p.isDiscrete())
                    EXPECT_EQ(row.valueLabel.getText(), p.choices[juce::roundToInt(p.defaultValue)]) << d.id << " " << p.id;
                else
                    EXPECT_NEAR(row.valueLabel.getText().getFloatValue(), p.defaultValue,
                                0.006 * std::abs(p.defaultValue) + 0.006) << d.id << " " << p.id;
                EXPECT_EQ(row.slider.getSliderStyle(), juce::Slider::LinearHorizontal);
            }
            // With four choices the slider steps by 1/3; jmax keeps a single-choice parameter from
            // dividing by zero.
            if (p.isDiscrete())
                EXPECT_DOUBLE_EQ(row.slider.getInterval(), 1.0 / juce::jmax(p.choices.size() - 1, 1)) << d.id << " " << p.id;
            else
                EXPECT_EQ(row.slider.getInterval(), 0.0) << d.id << " " << p.id;
        }
        orv::test::saveSnapshot(*editor, "effect-editor-" + d.id);
        // The look-and-feel is detached before this iteration's editor is destroyed.
        editor->setLookAndFeel(nullptr);
    }
}

// The rule the value texts follow, written out on its own: two decimals for a magnitude below
// 10, one below 100, none from 100; a blank and the unit when there is one; a value that rounds
// to zero shows no minus sign.
std::string valueTextByRule(float value, const juce::String& unit)
{
    const double v = value;
    // For example, 9.99 gets two decimals, 42.5 one and 250 none.
    const int decimals = std::fabs(v) < 10.0 ? 2 : (std::fabs(v) < 100.0 ? 1 : 0);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string text = buffer;
    // -0.004 prints as "-0.00", which strtod reads as zero, so the minus sign is dropped.
    if (text.front() == '-' && std::strtod(buffer, nullptr) == 0.0)
        text.erase(0, 1);
    if (unit.isNotEmpty())
        text += " " + unit.toStdString();
    return text;
}

TEST_F(EffectEditorFixture, EveryParameterShowsItsValueByTheDecimalRule)
{
    // Each number parameter of the catalogue at its minimum, default and maximum, and just inside
    // each decimal boundary its range reaches (magnitudes a little below 10 and 100, either sign),
    // as the row's value text shows it.
    int checked = 0;
    for (const auto& entry : orv::engine::EffectRegistry::all())
    {
        const auto& d = entry.descriptor;
        auto editor = editorFor(d.id);
        for (int k = 0; k < editor->parameterRows.size(); ++k)
        {
            auto& row = *editor->parameterRows[k];
            const auto& p = d.parameters[static_cast<size_t>(k)];
            if (p.isDiscrete())
                continue;
            std::vector<float> values { p.min, p.defaultValue, p.max };
            for (const float boundary : { 10.0f, 100.0f, -10.0f, -100.0f })
            {
                // For example 9.99, -99.9 and so on; a value is added only if it lies strictly
                // inside the range.
                const float inside = boundary * 0.999f;
                if (inside > p.min && inside < p.max)
                    values.push_back(inside);
            }
            auto& c = row.control();
            // Unbinding makes the row show the single manual value rather than a range.
            c.attribute.store(SplatAttribute::none);
            for (const float value : values)
            {
                c.value.store(p.range().convertTo0to1(value));
                row.refreshFromModel();
                // The expected text uses the value read back through the range, because a trip to
                // normalised and back need not return the exact float that was stored.
                const float shownValue = p.range().convertFrom0to1(c.value.load());
                EXPECT_EQ(row.valueLabel.getText().toStdString(), valueTextByRule(shownValue, p.unit))
                    << d.id << " " << p.id << " at " << value;
                ++checked;
            }
        }
    }
    // Guards against a catalogue with no number parameters making this test pass vacuously.
    EXPECT_GT(checked, 0);

    // A fresh Gain sits at 0 dB, which its skewed range gives back as a hair below zero.
    auto gain = editorFor("gain");
    // The hair below zero, for example -0.0001, prints as "-0.00"; the rule drops the minus,
    // giving "0.00 dB".
    EXPECT_EQ(gain->parameterRows[0]->valueLabel.getText(), "0.00 dB");
}

TEST_F(EffectEditorFixture, BindingFromManualCentresARangeOnTheValue)
{
    auto editor = editorFor("gain");
    auto& row = *editor->parameterRows[0];
    auto& c = row.control();
    c.value.store(0.1f);
    row.refreshFromModel();

    row.bindingBox.setSelectedId((int) SplatAttribute::density + 1, juce::sendNotificationSync);
    EXPECT_EQ(c.attribute.load(), SplatAttribute::density);
    // From the manual value 0.1, a range of 0.25 either side would run from -0.15 to 0.35; the
    // expectations put the low end at 0 and the high end at 0.35.
    EXPECT_FLOAT_EQ(c.low.load(), 0.0f);
    EXPECT_FLOAT_EQ(c.high.load(), 0.35f);
    EXPECT_EQ(row.slider.getSliderStyle(), juce::Slider::TwoValueHorizontal);
    EXPECT_FLOAT_EQ((float) row.slider.getMinValue(), 0.0f);
    EXPECT_FLOAT_EQ((float) row.slider.getMaxValue(), 0.35f);
    EXPECT_TRUE(row.invertButton.isVisible());
    EXPECT_FALSE(row.slider.isDoubleClickReturnEnabled());
    const auto& p = *row.parameter;
    // Both ends are shown as real values, low then high, joined by an arrow.
    EXPECT_EQ(row.valueLabel.getText(), shown(p, 0.0f) + juce::String::fromUTF8(" \xe2\x86\x92 ") + shown(p, 0.35f));
    // The label and the slider's accent take the binding colour instead of the ordinary accent.
    EXPECT_EQ(row.valueLabel.findColour(juce::Label::textColourId), theme::binding);
    EXPECT_EQ(orv::app::OrvLookAndFeel::accentFor(row.slider, theme::accent), theme::binding);

    // Inverting stores the flag and turns the text round.
    row.invertButton.triggerClick();
    // The message loop runs so that the click's handling reaches the control before it is checked.
    orv::test::runMessageLoopFor(10);
    EXPECT_TRUE(c.invert.load());
    EXPECT_EQ(row.valueLabel.getText(), shown(p, 0.35f) + juce::String::fromUTF8(" \xe2\x86\x92 ") + shown(p, 0.0f));

    // Another attribute keeps the range and the inversion; the ends follow the slider.
    row.bindingBox.setSelectedId((int) SplatAttribute::azimuth + 1, juce::sendNotificationSync);
    EXPECT_EQ(c.attribute.load(), SplatAttribute::azimuth);
    EXPECT_FLOAT_EQ(c.high.load(), 0.35f);
    EXPECT_TRUE(c.invert.load());
    row.slider.setMinAndMaxValues(0.2, 0.9, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(c.low.load(), 0.2f);
    EXPECT_FLOAT_EQ(c.high.load(), 0.9f);
    // Dragging the range ends leaves the stored manual value at 0.1.
    EXPECT_FLOAT_EQ(c.value.load(), 0.1f);

    // Back to manual: the single slider at the untouched manual value; the range stays stored.
    row.bindingBox.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(c.attribute.load(), SplatAttribute::none);
    EXPECT_FALSE(row.invertButton.isVisible());
    EXPECT_FLOAT_EQ((float) row.slider.getValue(), 0.1f);
    EXPECT_FLOAT_EQ(c.low.load(), 0.2f);
    EXPECT_TRUE(row.slider.isDoubleClickReturnEnabled());

    // Binding again from manual centres a new range on the value.
    row.bindingBox.setSelectedId((int) SplatAttribute::height + 1, juce::sendNotificationSync);
    // A new range is centred on 0.1 again, while the inversion set earlier stays stored.
    EXPECT_FLOAT_EQ(c.high.load(), 0.35f);
    EXPECT_TRUE(c.invert.load());
}

TEST_F(EffectEditorFixture, EveryAttributeCanBeBoundWithItsOwnRange)
{
    auto editor = editorFor("filter");
    auto& row = *editor->parameterRows[parameterIndex(*slot, "cutoff")];
    auto& c = row.control();
    for (int a = 1; a <= 12; ++a)
    {
        // Returning to Manual first makes each binding start from manual; the range is then set
        // explicitly for each attribute.
        row.bindingBox.setSelectedId(1, juce::sendNotificationSync);
        row.bindingBox.setSelectedId(a + 1, juce::sendNotificationSync);
        row.slider.setMinAndMaxValues(0.05 * a, 0.5 + 0.04 * a, juce::sendNotificationSync);
        // Odd attributes toggle the inversion, so the stored flag alternates; the check compares
        // loadBinding with the flag rather than with a fixed value.
        if ((a % 2) != 0)
            row.invertButton.triggerClick();
        orv::test::runMessageLoopFor(5);
        const auto binding = c.loadBinding();
        EXPECT_EQ((int) binding.attribute, a);
        EXPECT_NEAR(binding.low, 0.05f * (float) a, 1e-6f);
        EXPECT_NEAR(binding.high, 0.5f + 0.04f * (float) a, 1e-6f);
        EXPECT_EQ(binding.invert, c.invert.load());
    }
    // The names the box offers, in the attribute order.
    const juce::StringArray names { "Manual", "Density", "Eccentricity", "SH Colour", "Curvature", "Hub Index", "Random",
                                    "Facing", "Azimuth", "Elevation", "Left / Right", "Front / Back", "Height" };
    // There are thirteen ids, the twelve attributes after Manual at id 1.
    for (int id = 1; id <= 13; ++id)
        EXPECT_EQ(row.bindingBox.getItemText(row.bindingBox.indexOfItemId(id)), names[id - 1]);
}

TEST_F(EffectEditorFixture, ManualSliderWritesTheValueAndReturnsToTheDefault)
{
    auto editor = editorFor("delay");
    auto& row = *editor->parameterRows[0];
    // The slider works in normalised units, so 0.8 is stored as is.
    row.slider.setValue(0.8, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(row.control().value.load(), 0.8f);
    EXPECT_EQ(row.valueLabel.getText(), shown(*row.parameter, 0.8f));
    const float defaultNormalised = row.parameter->range().convertTo0to1(row.parameter->defaultValue);
    EXPECT_DOUBLE_EQ(row.slider.getDoubleClickReturnValue(), (double) defaultNormalised);
    const auto middle = row.slider.getLocalBounds().getCentre().toFloat();
    // A double-click in the middle returns the slider to the default's normalised position, which
    // is written to the control.
    row.slider.mouseDoubleClick(orv::test::mouseEventAt(row.slider, middle, middle));
    EXPECT_FLOAT_EQ(row.control().value.load(), defaultNormalised);
}

TEST_F(EffectEditorFixture, ChoiceParametersStepThroughTheirLabels)
{
    auto editor = editorFor("distortion");
    const int typeIndex = parameterIndex(*slot, "type");
    ASSERT_GE(typeIndex, 0);
    auto& row = *editor->parameterRows[typeIndex];
    const auto& choices = row.parameter->choices;
    for (int i = 0; i < choices.size(); ++i)
    {
        // Choices sit at i/(n-1); with three choices, at 0, 0.5 and 1.
        row.slider.setValue((double) i / (choices.size() - 1), juce::sendNotificationSync);
        EXPECT_EQ(row.valueLabel.getText(), choices[i]);
    }
}

TEST_F(EffectEditorFixture, AnEffectWithoutParametersSaysSo)
{
    auto editor = editorFor("robot");
    EXPECT_EQ(editor->parameterRows.size(), 0);
    EXPECT_EQ(editor->getHeight(), 88);
    const auto image = orv::test::saveSnapshot(*editor, "effect-editor-no-parameters");
    bool ink = false;
    // Looks for any drawn pixel in the band where the no-parameters message lies, 150 px wide and
    // 16 px tall.
    for (int y = 62; y < 78 && ! ink; ++y)
        for (int x = 0; x < 150 && ! ink; ++x)
            ink = image.getPixelAt(x, y).getAlpha() > 0;
    EXPECT_TRUE(ink);
}

TEST_F(EffectEditorFixture, BoundRowsMarkWhatEverySplatReceives)
{
    // Two hubs, one splat each: the hub attribute is 0 for the first and 1 for the second.
    orv::manifold::GeneratorConfig config;
    // Two hubs with one point each give two splats, whose hub values map to the two ends of the
    // bound range.
    config.hubs = 2;
    config.pointsPerHub = 1;
    {
        // The manifold is swapped under chainLock, which the processor holds while it reads it.
        const juce::ScopedLock lock(processor->chainLock);
        processor->manifold = std::make_shared<const orv::manifold::GaussianManifold>(
            orv::manifold::ManifoldGenerator::generate(config));
    }
    auto editor = editorFor("gain");
    auto& row = *editor->parameterRows[0];
    row.bindingBox.setSelectedId((int) SplatAttribute::hub + 1, juce::sendNotificationSync);
    row.slider.setMinAndMaxValues(0.25, 0.75, juce::sendNotificationSync);
    const auto image = orv::test::saveSnapshot(row, "parameter-row-marks");

    auto markAt = [&](double v)
    {
        // Marks are read on the slider's bottom pixel row, at the x position of a normalised
        // value.
        const int x = row.slider.getX() + juce::roundToInt(row.slider.getPositionOfValue(v));
        const int y = row.slider.getBottom() - 1;
        return image.getPixelAt(x, y).getAlpha() > 0;
    };
    EXPECT_TRUE(markAt(0.25));
    EXPECT_TRUE(markAt(0.75));
    // No splat maps to the middle of the range, so no mark is drawn there.
    EXPECT_FALSE(markAt(0.5));

    // Inverted, the two splats swap ends: the marks stay at the two ends.
    row.invertButton.triggerClick();
    orv::test::runMessageLoopFor(5);
    const auto inverted = orv::test::saveSnapshot(row, "parameter-row-marks-inverted");
    // Inverting swaps which splat lands at which end, but a mark is still drawn at 0.25.
    EXPECT_EQ(inverted.getPixelAt(row.slider.getX() + juce::roundToInt(row.slider.getPositionOfValue(0.25)),
                                  row.slider.getBottom() - 1).getAlpha() > 0, true);
}

} // namespace
