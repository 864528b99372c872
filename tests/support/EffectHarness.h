#pragma once

// Drives one effect instance the way the render graph drives a voice's effect: prepare,
// voice seed, every parameter once (descriptor defaults unless overridden), reset, then
// blocks of audio. Also the lighter set-up that tests of one class use, and the catalogue lookup.

#include "effects/EffectProcessor.h"
#include "effects/EffectRegistry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv::test
{

struct ParameterSetting
{
    int index;
    float value; // real units
};

void startLikeRenderGraph(engine::EffectProcessor& effect, const engine::EffectDescriptor& descriptor,
                          double sampleRate, int maxBlockSize, uint32_t seed,
                          const std::vector<ParameterSetting>& overrides = {});

template <typename Effect>
std::unique_ptr<Effect> startedEffect(double sampleRate, int maxBlockSize, uint32_t seed,
                                      const std::vector<ParameterSetting>& overrides = {})
{
    auto effect = std::make_unique<Effect>();
    startLikeRenderGraph(*effect, Effect::describe(), sampleRate, maxBlockSize, seed, overrides);
    return effect;
}

// A new instance of a catalogue row, started as above; the first parameters take
// leadingValues in order, the others their defaults.
std::unique_ptr<engine::EffectProcessor> startedInstance(const engine::EffectRegistryEntry& row, double sampleRate,
                                                         int maxBlockSize, uint32_t seed,
                                                         const std::vector<float>& leadingValues = {});

// The catalogue row with this id, or nullptr.
const engine::EffectRegistryEntry* catalogueRow(const std::string& id);

// The setParameter index of the parameter with this id: its position in the descriptor. Throws
// std::invalid_argument when the descriptor has no such parameter.
int parameterIndex(const engine::EffectDescriptor& descriptor, const std::string& parameterId);

// An effect prepared for blocks of up to 512 samples, only the given parameters set (the others
// keep the values the class starts with), then reset.
template <typename Effect> Effect preparedEffect(double sampleRate, const std::vector<ParameterSetting>& parameters)
{
    Effect effect;
    effect.prepare(sampleRate, 512);
    for (const auto& setting : parameters)
        effect.setParameter(setting.index, setting.value);
    effect.reset();
    return effect;
}

// The signal after the effect, processed in place in blocks of blockSize.
std::vector<float> processedBy(engine::EffectProcessor& effect, std::vector<float> signal, int blockSize = 512);

} // namespace orv::test
