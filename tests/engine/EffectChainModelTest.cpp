/*
 * Tests the effect chain model. addEffect turns a catalogue id into a shared slot with a rising id
 * that is never reused, and it rejects unknown ids and a thirteenth slot without spending an id.
 * Each slot's controls start at the descriptor's defaults, stored normalised to 0..1, together
 * with the effect's default attribute bindings. The last test shows that slots are shared and
 * outlive the model.
 */
#include "engine/EffectChainModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace orv::engine;
using orv::params::SplatAttribute;

namespace
{
// Looks up a slot's parameter descriptor through the catalogue row the slot points at; index must
// be in range.
const EffectParameterDescriptor& parameterOf(const EffectSlot& slot, int index)
{
    return slot.entry->descriptor.parameters[static_cast<size_t>(index)];
}
} // namespace

TEST(EffectChainModel, StartsEmptyWithFirstIdOne)
{
    EffectChainModel chain;
    EXPECT_TRUE(chain.slots.empty());
    EXPECT_EQ(chain.nextId, 1);
}

TEST(EffectChainModel, AddsSlotsWithRisingIdsThatClearingNeverReuses)
{
    EffectChainModel chain;
    auto a = chain.addEffect("gain", 0);
    auto b = chain.addEffect("delay", 0);
    auto c = chain.addEffect("shimmer", 7); // the integer is ignored
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->slotId, 1);
    EXPECT_EQ(b->slotId, 2);
    EXPECT_EQ(c->slotId, 3);
    ASSERT_EQ(chain.slots.size(), 3u);
    EXPECT_EQ(chain.slots[0], a);
    EXPECT_EQ(chain.slots[2], c);

    // Clearing slots directly leaves nextId at 4, so the ids keep rising.
    chain.slots.clear();
    auto d = chain.addEffect("gain", 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->slotId, 4);
    EXPECT_EQ(chain.slots.size(), 1u);
}

TEST(EffectChainModel, UnknownTypeAddsNothingAndConsumesNoId)
{
    EffectChainModel chain;
    EXPECT_EQ(chain.addEffect("reverb", 0), nullptr);
    EXPECT_EQ(chain.addEffect("Gain", 0), nullptr); // ids compare exactly
    EXPECT_EQ(chain.addEffect("gain ", 0), nullptr); // whole id, not a prefix
    EXPECT_EQ(chain.addEffect("", 0), nullptr);
    EXPECT_TRUE(chain.slots.empty());
    EXPECT_EQ(chain.nextId, 1);
}

TEST(EffectChainModel, HoldsAtMostTwelveSlots)
{
    EffectChainModel chain;
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(chain.addEffect("gain", 0)) << i;
    EXPECT_EQ(chain.addEffect("gain", 0), nullptr);
    EXPECT_EQ(chain.slots.size(), 12u);
    // The rejected thirteenth add leaves nextId at 13.
    EXPECT_EQ(chain.nextId, 13);

    chain.slots.erase(chain.slots.begin() + 5);
    // Removing one slot frees room; the new slot takes id 13 and goes to the end.
    auto next = chain.addEffect("tremolo", 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->slotId, 13);
    EXPECT_EQ(chain.slots.back(), next);
}

TEST(EffectChainModel, SlotPointsAtItsCatalogueRow)
{
    EffectChainModel chain;
    auto slot = chain.addEffect("decorrelate", 0);
    ASSERT_TRUE(slot);
    // The slot points into the registry's own table, at row 13 for this id.
    EXPECT_EQ(slot->entry, &EffectRegistry::all()[13]);
    EXPECT_FALSE(slot->bypassed.load());
    EXPECT_EQ(slot->controls.size(), 2u);
}

TEST(EffectChainModel, ParameterlessEffectHasNoControls)
{
    EffectChainModel chain;
    auto robot = chain.addEffect("robot", 0);
    ASSERT_TRUE(robot);
    EXPECT_TRUE(robot->controls.empty());
}

TEST(EffectChainModel, FilterStartsAtItsNormalisedDefaults)
{
    EffectChainModel chain;
    auto slot = chain.addEffect("filter", 0);
    ASSERT_TRUE(slot);
    // Worked values: cutoff normalises to (1180 / 19980)^0.25 ≈ 0.493, resonance to (1.7 /
    // 15.7)^0.4 ≈ 0.411, and gain to 33 / 48 = 0.6875.
    ASSERT_EQ(slot->controls.size(), 4u);

    // type: choice 2 of 0..4
    EXPECT_EQ(slot->controls[0]->value.load(), 0.5f);
    // cutoff 1200 Hz on 20..20000 with skew 0.25, computed here in double
    EXPECT_NEAR(slot->controls[1]->value.load(), std::pow((1200.0 - 20.0) / (20000.0 - 20.0), 0.25), 1e-6);
    // resonance 2 Q on 0.3..16 with skew 0.4
    EXPECT_NEAR(slot->controls[2]->value.load(), std::pow((2.0 - 0.3) / (16.0 - 0.3), 0.4), 1e-6);
    // peak gain 9 dB on -24..24, linear
    EXPECT_NEAR(slot->controls[3]->value.load(), 33.0 / 48.0, 1e-7);

    // Fresh filter controls carry no attribute binding and no inversion, and their range is the
    // full 0..1.
    for (const auto& control : slot->controls)
    {
        EXPECT_EQ(control->attribute.load(), SplatAttribute::none);
        EXPECT_FALSE(control->invert.load());
        EXPECT_EQ(control->low.load(), 0.0f);
        EXPECT_EQ(control->high.load(), 1.0f);
    }
}

TEST(EffectChainModel, NewSlotsPlayTheirDefaultsThroughTheRange)
{
    // Every parameter of every effect: the stored normalised default converts back to the
    // descriptor's default value.
    for (const auto& row : EffectRegistry::all())
    {
        EffectChainModel chain;
        // Every registry row is added by its own id, so each one must be accepted.
        auto slot = chain.addEffect(row.descriptor.id, 0);
        ASSERT_TRUE(slot) << row.descriptor.id;
        ASSERT_EQ(slot->controls.size(), row.descriptor.parameters.size());
        for (size_t i = 0; i < slot->controls.size(); ++i)
        {
            const auto& p = parameterOf(*slot, static_cast<int>(i));
            const float x = slot->controls[i]->value.load();
            EXPECT_GE(x, 0.0f);
            EXPECT_LE(x, 1.0f);
            const float back = p.range().convertFrom0to1(x);
            // The tolerance grows with the range: 1e-4 * (1 + 19980) ≈ 2 for the filter cutoff,
            // and 1e-4 * 49 for a ±24 dB gain.
            EXPECT_NEAR(back, p.defaultValue, 1e-4 * (1.0 + std::abs(p.max - p.min)))
                << row.descriptor.id << "." << p.id;
        }
    }
}

TEST(EffectChainModel, TremoloStartsWithItsPhaseBoundToAzimuth)
{
    EffectChainModel chain;
    auto slot = chain.addEffect("tremolo", 0);
    ASSERT_TRUE(slot);
    ASSERT_EQ(slot->controls.size(), 4u);

    // Control 0 converts back to exactly 4, control 1 sits mid-range, and control 2 displays as
    // Sine.
    EXPECT_EQ(parameterOf(*slot, 0).range().convertFrom0to1(slot->controls[0]->value.load()), 4.0f);
    EXPECT_EQ(slot->controls[1]->value.load(), 0.5f);
    EXPECT_EQ(parameterOf(*slot, 2).formatValue(
                  parameterOf(*slot, 2).range().convertFrom0to1(slot->controls[2]->value.load())),
        "Sine");

    // Control 3 starts bound to azimuth over the full 0..1 range, not inverted.
    const auto binding = slot->controls[3]->loadBinding();
    EXPECT_EQ(binding.attribute, SplatAttribute::azimuth);
    EXPECT_FALSE(binding.invert);
    EXPECT_EQ(binding.low, 0.0f);
    EXPECT_EQ(binding.high, 1.0f);
}

TEST(EffectChainModel, ShimmerCarriesItsDefaultBindings)
{
    EffectChainModel chain;
    auto slot = chain.addEffect("shimmer", 0);
    ASSERT_TRUE(slot);
    ASSERT_EQ(slot->controls.size(), 7u);
    // Bound controls carry their own ranges: control 1 follows density over 0.05..0.75, and
    // control 2 follows front-back over 0.45..0.62.
    EXPECT_EQ(slot->controls[1]->attribute.load(), SplatAttribute::density);
    EXPECT_EQ(slot->controls[1]->low.load(), 0.05f);
    EXPECT_EQ(slot->controls[1]->high.load(), 0.75f);
    EXPECT_EQ(slot->controls[2]->attribute.load(), SplatAttribute::frontBack);
    EXPECT_EQ(slot->controls[2]->low.load(), 0.45f);
    EXPECT_EQ(slot->controls[2]->high.load(), 0.62f);
    EXPECT_EQ(slot->controls[4]->attribute.load(), SplatAttribute::density);
    EXPECT_EQ(slot->controls[4]->high.load(), 0.45f);
    EXPECT_EQ(slot->controls[0]->attribute.load(), SplatAttribute::none);
}

TEST(EffectChainModel, SlotOutlivesTheModelWhileSomeoneHoldsIt)
{
    std::shared_ptr<EffectSlot> held;
    {
        EffectChainModel chain;
        held = chain.addEffect("gain", 0);
        ASSERT_TRUE(held);
        // There are two owners: the chain's slots vector and held.
        EXPECT_EQ(held.use_count(), 2);
    }
    // Destroying the model drops only its reference; the slot and its catalogue pointer stay
    // usable.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(held->entry->descriptor.id, "gain");
    ASSERT_EQ(held->controls.size(), 1u);
}
