#pragma once

// Drives one effect instance the way the render graph drives a voice's effect: prepare,
// voice seed, every parameter once (descriptor defaults unless overridden), reset, then
// blocks of audio.

#include "effects/EffectProcessor.h"

#include <cstdint>
#include <memory>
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

// The signal after the effect, processed in place in blocks of blockSize.
std::vector<float> processedBy(engine::EffectProcessor& effect, std::vector<float> signal, int blockSize);

} // namespace orv::test
