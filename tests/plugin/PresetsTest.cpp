// The six built-in presets: their names and descriptions, and the chain each one builds, checked
// slot by slot and parameter by parameter against a table written out here.

#include "plugin/OrvAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{

using orv::engine::EffectChainModel;
using orv::engine::EffectSlot;
using orv::params::SplatAttribute;

// A set value, with the parameter's range as the catalogue gives it, so that the expected
// normalised value is computed here from first principles rather than by the code under test.
struct ExpectedValue
{
    float plain;
    float min;
    float max;
    float skew;

    // Limits plain to [min, max], maps it linearly to 0–1, then raises that to skew, in double.
    // For example, a rate of 1.5 on 0.05–20 with skew 0.4 gives (1.45 / 19.95)^0.4 ≈ 0.350, and a
    // gain of 9 on -60–12 with skew 2 gives (69 / 72)^2 ≈ 0.918.
    float normalised() const
    {
        const double lo = min, hi = max;
        const double limited = std::min(std::max(static_cast<double>(plain), lo), hi);
        return static_cast<float>(std::pow((limited - lo) / (hi - lo), static_cast<double>(skew)));
    }
};

// A binding's attribute and its low/high bounds, all compared exactly. A bound parameter must also
// have invert false.
struct ExpectedBinding
{
    SplatAttribute attribute;
    float low;
    float high;
};

struct ExpectedParameter
{
    const char* id;
    std::optional<ExpectedValue> value;     // empty: the catalogue default
    std::optional<ExpectedBinding> binding; // empty: the catalogue's default binding
};

struct ExpectedSlot
{
    const char* type;
    std::vector<ExpectedParameter> changed; // every parameter not listed keeps its catalogue default
};

struct ExpectedPreset
{
    const char* name;
    const char* description;
    std::vector<ExpectedSlot> slots;
};

// Row p is preset p of getPresets, and slot rows are in chain order. "Empty" has no slots.
const std::vector<ExpectedPreset>& expectedPresets()
{
    static const std::vector<ExpectedPreset> table {
        { "Vexil Shimmer (paper)",
          "The evaluated system: PV shimmer per splat (freeze and bin removal by density, shift by front/back) with "
          "spectral tilt from SH colour.",
          { { "shimmer", {} },
            { "tilt", { { "tilt", std::nullopt, ExpectedBinding { SplatAttribute::shColor, 0.3f, 0.7f } } } } } },
        { "Decorrelated Baseline",
          "Allpass decorrelation only, no spectral processing: the comparison condition the paper calls for.",
          { { "decorrelate", {} } } },
        { "Spatial Tremolo",
          "Tremolo whose phase follows azimuth, so amplitude sweeps around the listener.",
          { { "tremolo",
              { { "rate", ExpectedValue { 1.5f, 0.05f, 20.0f, 0.4f }, std::nullopt },
                { "depth", ExpectedValue { 0.9f, 0.0f, 1.0f, 1.0f }, std::nullopt } } },
            { "decorrelate", {} } } },
        { "Resonant Swarm",
          "Band-pass per splat: SH colour sets the centre frequency, eccentricity the resonance.",
          { { "filter",
              { { "type", ExpectedValue { 2.0f, 0.0f, 4.0f, 1.0f }, std::nullopt }, // index 2 of 5 choices
                { "cutoff", std::nullopt, ExpectedBinding { SplatAttribute::shColor, 0.35f, 0.85f } },
                { "resonance", std::nullopt, ExpectedBinding { SplatAttribute::eccentricity, 0.3f, 0.95f } } } },
            { "gain", { { "gain", ExpectedValue { 9.0f, -60.0f, 12.0f, 2.0f }, std::nullopt } } } } },
        { "Doppler Cloud",
          "Short delays scattered per splat plus azimuth-phased vibrato: rotation bends pitch.",
          { { "delay",
              { { "time", std::nullopt, ExpectedBinding { SplatAttribute::random, 0.15f, 0.55f } },
                { "feedback", std::nullopt, ExpectedBinding { SplatAttribute::density, 0.1f, 0.6f } },
                { "mix", ExpectedValue { 0.5f, 0.0f, 1.0f, 1.0f }, std::nullopt } } },
            { "vibrato",
              { { "rate", ExpectedValue { 0.6f, 0.1f, 15.0f, 0.5f }, std::nullopt },
                { "depth", ExpectedValue { 3.0f, 0.05f, 10.0f, 0.5f }, std::nullopt } } } } },
        { "Empty", "No effects: each splat is the dry input, spatialised.", {} },
    };
    return table;
}

// Linear search by id. It returns nullptr when the slot row leaves the parameter at its catalogue
// default.
const ExpectedParameter* findChanged(const ExpectedSlot& slot, const juce::String& id)
{
    for (const auto& p : slot.changed)
        if (id == p.id)
            return &p;
    return nullptr;
}

// Compares one built slot with its expected row; parameters not named in the row must equal
// those of a slot fresh from the catalogue.
void expectSlot(const EffectSlot& slot, const ExpectedSlot& expected)
{
    // A fatal failure here only returns from expectSlot; the calling test goes on to its next
    // checks.
    ASSERT_NE(slot.entry, nullptr);
    ASSERT_EQ(slot.entry->descriptor.id, expected.type);
    EXPECT_FALSE(slot.bypassed.load());

    // A new slot of the same type supplies the catalogue defaults, so the table never restates
    // them.
    EffectChainModel scratch;
    const auto fresh = scratch.addEffect(expected.type);
    ASSERT_NE(fresh, nullptr);

    const auto& parameters = slot.entry->descriptor.parameters;
    // Controls run parallel to the descriptor's parameters by index. The fresh slot shares the
    // descriptor, so index i means the same parameter in both.
    ASSERT_EQ(slot.controls.size(), parameters.size());

    // Counts table ids that matched a descriptor parameter. A misspelt or absent id leaves the
    // count short and fails the check after the loop.
    int namedFound = 0;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE(parameters[i].id.toStdString());
        const auto& control = *slot.controls[i];
        const auto& defaults = *fresh->controls[i];
        const auto* changed = findChanged(expected, parameters[i].id);
        namedFound += changed != nullptr ? 1 : 0;

        // A set value is compared in normalised form against the value computed from first
        // principles. The tolerance covers float rounding.
        if (changed != nullptr && changed->value)
            EXPECT_FLOAT_EQ(control.value.load(), changed->value->normalised());
        else
            EXPECT_EQ(control.value.load(), defaults.value.load());

        if (changed != nullptr && changed->binding)
        {
            EXPECT_EQ(control.attribute.load(), changed->binding->attribute);
            EXPECT_FALSE(control.invert.load());
            EXPECT_EQ(control.low.load(), changed->binding->low);
            EXPECT_EQ(control.high.load(), changed->binding->high);
        }
        else
        {
            EXPECT_EQ(control.attribute.load(), defaults.attribute.load());
            EXPECT_EQ(control.invert.load(), defaults.invert.load());
            EXPECT_EQ(control.low.load(), defaults.low.load());
            EXPECT_EQ(control.high.load(), defaults.high.load());
        }
    }
    EXPECT_EQ(namedFound, static_cast<int>(expected.changed.size())) << "a parameter of the table is missing";
}

TEST(PresetsTest, SixPresetsWithTheirNamesAndDescriptionsInOneList)
{
    const auto& presets = OrvAudioProcessor::getPresets();
    // Equal addresses show getPresets returns one shared list, not a new copy on each call.
    EXPECT_EQ(&presets, &OrvAudioProcessor::getPresets());

    const auto& expected = expectedPresets();
    ASSERT_EQ(presets.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(presets[i].name, expected[i].name);
        EXPECT_EQ(presets[i].description, expected[i].description);
        EXPECT_TRUE(presets[i].build != nullptr);
    }
}

TEST(PresetsTest, EachPresetBuildsItsSlotsValuesAndBindings)
{
    const auto& presets = OrvAudioProcessor::getPresets();
    const auto& expected = expectedPresets();
    ASSERT_EQ(presets.size(), expected.size());

    for (size_t p = 0; p < expected.size(); ++p)
    {
        SCOPED_TRACE(expected[p].name);
        EffectChainModel chain;
        // Each preset is built into a new chain, so slot ids must start at 1.
        presets[p].build(chain);

        ASSERT_EQ(chain.slots.size(), expected[p].slots.size());
        for (size_t s = 0; s < chain.slots.size(); ++s)
        {
            ASSERT_NE(chain.slots[s], nullptr);
            EXPECT_EQ(chain.slots[s]->slotId, static_cast<int32_t>(s) + 1);
            expectSlot(*chain.slots[s], expected[p].slots[s]);
        }
        // nextId is one past the last id handed out, e.g. 3 after two slots.
        EXPECT_EQ(chain.nextId, static_cast<int32_t>(chain.slots.size()) + 1);
    }
}

TEST(PresetsTest, BuildingReplacesTheChainAndSlotIdsKeepGrowing)
{
    const auto& presets = OrvAudioProcessor::getPresets();
    EffectChainModel chain;
    presets[0].build(chain);
    ASSERT_EQ(chain.slots.size(), 2u);

    // A render graph may still hold the old slots: they must stay whole after the rebuild.
    const auto heldByGraph = chain.slots;

    presets[0].build(chain);
    ASSERT_EQ(chain.slots.size(), 2u);
    // A rebuild does not reset ids: nextId was 3, so the new slots get 3 and 4.
    EXPECT_EQ(chain.slots[0]->slotId, 3);
    EXPECT_EQ(chain.slots[1]->slotId, 4);
    for (size_t s = 0; s < 2; ++s)
    {
        expectSlot(*chain.slots[s], expectedPresets()[0].slots[s]);
        EXPECT_NE(chain.slots[s], heldByGraph[s]);
        // A use count of 1 shows the chain dropped its references; only the held copy keeps these
        // slots, still whole.
        EXPECT_EQ(heldByGraph[s].use_count(), 1);
        EXPECT_EQ(heldByGraph[s]->slotId, static_cast<int32_t>(s) + 1);
    }

    presets[5].build(chain); // "Empty" only clears
    EXPECT_TRUE(chain.slots.empty());
    // Clearing adds no slot, so nextId stays at 5 and the next build starts there.
    EXPECT_EQ(chain.nextId, 5);

    presets[4].build(chain);
    ASSERT_EQ(chain.slots.size(), 2u);
    EXPECT_EQ(chain.slots[0]->slotId, 5);
    EXPECT_EQ(chain.slots[1]->slotId, 6);
}

TEST(PresetsTest, AFullChainIsClearedBeforeThePresetIsAdded)
{
    EffectChainModel chain;
    // Fills the chain to maxSlots, and the next line proves one more add is refused.
    for (int i = 0; i < EffectChainModel::maxSlots; ++i)
        ASSERT_NE(chain.addEffect("gain"), nullptr);
    ASSERT_EQ(chain.addEffect("gain"), nullptr);

    // The two slots of preset 2 only fit because build clears the full chain first; the result
    // holds just those two.
    OrvAudioProcessor::getPresets()[2].build(chain);
    ASSERT_EQ(chain.slots.size(), 2u);
    expectSlot(*chain.slots[0], expectedPresets()[2].slots[0]);
    expectSlot(*chain.slots[1], expectedPresets()[2].slots[1]);
}

} // namespace
