#pragma once

// The fixed catalogue of effect types. Built once on first use and never changed or moved
// afterwards, so effect slots may keep plain pointers to its rows for the program's life.

#include "effects/EffectProcessor.h"

#include <functional>
#include <memory>
#include <vector>

namespace orv::engine
{

struct EffectRegistryEntry
{
    EffectDescriptor descriptor;
    std::function<std::unique_ptr<EffectProcessor>()> factory; // a new instance, owned by the caller
};

class EffectRegistry
{
public:
    EffectRegistry() = delete;

    // Every row in catalogue order; the first call builds the list (thread-safe).
    static const std::vector<EffectRegistryEntry>& all();

    // The row of one effect class: its descriptor and a factory using its default constructor.
    template <typename Effect> static EffectRegistryEntry entry()
    {
        return { Effect::describe(), [] { return std::unique_ptr<EffectProcessor>(std::make_unique<Effect>()); } };
    }
};

} // namespace orv::engine
