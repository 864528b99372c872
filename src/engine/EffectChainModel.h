#pragma once

// The user's effect chain: up to 12 slots, each naming a catalogue effect and holding one live
// control record per parameter. Render graphs hold the very slot objects, so value, binding and
// bypass edits reach the sound through the atomics without a rebuild.

#include "effects/EffectRegistry.h"
#include "manifold/SplatAttributes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orv::engine
{

// One parameter of one slot, written by the editor and read lock-free by the render graph.
struct ParameterControl
{
    std::atomic<float> value { 0.0f }; // manual normalised value
    std::atomic<params::SplatAttribute> attribute { params::SplatAttribute::none };
    std::atomic<bool> invert { false };
    std::atomic<float> low { 0.0f };
    std::atomic<float> high { 1.0f };

    // The binding as read on the audio path (relaxed; the fields may come from different edits).
    params::ParamBinding loadBinding() const
    {
        return { attribute.load(std::memory_order_relaxed), invert.load(std::memory_order_relaxed),
            low.load(std::memory_order_relaxed), high.load(std::memory_order_relaxed) };
    }

    // Writes a whole binding, the attribute last: a parameter that becomes bound starts from
    // its new ends, not from the ones of an earlier binding.
    void storeBinding(const params::ParamBinding& binding)
    {
        low.store(binding.low);
        high.store(binding.high);
        invert.store(binding.invert);
        attribute.store(binding.attribute);
    }
};


struct EffectSlot
{
    std::atomic<bool> bypassed { false };
    const EffectRegistryEntry* entry = nullptr; // a catalogue row, never owned
    int32_t slotId = 0;
    std::vector<std::unique_ptr<ParameterControl>> controls; // descriptor order

    // Position of the first parameter with this id, or -1 when the effect has none.
    int findParameter(const juce::String& parameterId) const;
};

struct EffectChainModel
{
    static constexpr int maxSlots = 12;

    std::vector<std::shared_ptr<EffectSlot>> slots; // processing order
    int32_t nextId = 1; // only grows, so ids are never reused

    // Appends a slot of the catalogue effect with this type id, playing its default values and
    // bindings. Empty when the id is unknown or the chain is full. The integer is unused.
    // Message thread, under the processor's chain lock.
    std::shared_ptr<EffectSlot> addEffect(const juce::String& typeId, int unused = 0);
};

} // namespace orv::engine
