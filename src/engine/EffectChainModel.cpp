/*
 * Finds parameters by id and builds new slots. addEffect scans the registry for the first row with
 * a matching id and gives the slot the next id. It then creates one control per descriptor
 * parameter, storing the default value in normalised form along with the default binding.
 */
#include "engine/EffectChainModel.h"

namespace orv::engine
{

int EffectSlot::findParameter(const juce::String& parameterId) const
{
    const auto& parameters = entry->descriptor.parameters;
    // Bounded by both vectors, so a slot with fewer controls than parameters is never indexed past
    // its controls.
    for (size_t i = 0; i < parameters.size() && i < controls.size(); ++i)
        if (parameters[i].id == parameterId)
            return static_cast<int>(i);
    return -1;
}

std::shared_ptr<EffectSlot> EffectChainModel::addEffect(const juce::String& typeId, int unused)
{
    juce::ignoreUnused(unused);

    const EffectRegistryEntry* found = nullptr;
    for (const auto& row : EffectRegistry::all())
    {
        if (row.descriptor.id == typeId)
        {
            found = &row;
            break;
        }
    }
    if (found == nullptr || static_cast<int>(slots.size()) >= maxSlots)
        return {};

    auto slot = std::make_shared<EffectSlot>();
    slot->entry = found;
    slot->slotId = nextId++;

    slot->controls.reserve(found->descriptor.parameters.size());
    for (const auto& parameter : found->descriptor.parameters)
    {
        // Each control lives on the heap because its atomics make ParameterControl unmovable, so
        // it cannot be stored in the vector directly.
        auto control = std::make_unique<ParameterControl>();
        control->value.store(parameter.range().convertTo0to1(parameter.defaultValue));
        control->storeBinding(parameter.defaultBinding);
        slot->controls.push_back(std::move(control));
    }

    slots.push_back(slot);
    return slot;
}

} // namespace orv::engine
