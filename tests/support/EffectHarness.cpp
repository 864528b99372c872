/*
 * Starts effect instances the way the render graph does and runs audio through them, and looks up
 * catalogue rows and parameter indices. startedInstance and the header's startedEffect both go
 * through startLikeRenderGraph. It fixes the order: prepare, voice seed, one setParameter per
 * descriptor parameter, then reset. processedBy then feeds the signal in blocks.
 */
#include "support/EffectHarness.h"

#include "support/TestSignals.h"

#include <stdexcept>

namespace orv::test
{

void startLikeRenderGraph(engine::EffectProcessor& effect, const engine::EffectDescriptor& descriptor,
                          double sampleRate, int maxBlockSize, uint32_t seed,
                          const std::vector<ParameterSetting>& overrides)
{
    effect.prepare(sampleRate, maxBlockSize);
    effect.setVoiceSeed(seed);
    // Only descriptor indices are visited, so an override whose index lies outside the descriptor
    // is never applied; when several overrides share an index, the last one wins.
    for (int index = 0; index < static_cast<int>(descriptor.parameters.size()); ++index)
    {
        float value = descriptor.parameters[static_cast<size_t>(index)].defaultValue;
        for (const auto& setting : overrides)
            if (setting.index == index)
                value = setting.value;
        effect.setParameter(index, value);
    }
    // Reset comes after every parameter has been set, so processing starts from the values just
    // given.
    effect.reset();
}

std::unique_ptr<engine::EffectProcessor> startedInstance(const engine::EffectRegistryEntry& row, double sampleRate,
                                                         int maxBlockSize, uint32_t seed,
                                                         const std::vector<float>& leadingValues)
{
    std::vector<ParameterSetting> overrides;
    // Value i becomes the override for parameter i; values past the descriptor's last parameter
    // are ignored.
    for (size_t i = 0; i < leadingValues.size(); ++i)
        overrides.push_back({ static_cast<int>(i), leadingValues[i] });
    auto effect = row.factory();
    startLikeRenderGraph(*effect, row.descriptor, sampleRate, maxBlockSize, seed, overrides);
    return effect;
}

const engine::EffectRegistryEntry* catalogueRow(const std::string& id)
{
    for (const auto& row : engine::EffectRegistry::all())
        if (row.descriptor.id.toStdString() == id)
            return &row;
    return nullptr;
}

int parameterIndex(const engine::EffectDescriptor& descriptor, const std::string& parameterId)
{
    for (size_t i = 0; i < descriptor.parameters.size(); ++i)
        if (descriptor.parameters[i].id.toStdString() == parameterId)
            return static_cast<int>(i);
    throw std::invalid_argument("\"" + descriptor.id.toStdString() + "\" has no parameter \"" + parameterId + "\"");
}

std::vector<float> processedBy(engine::EffectProcessor& effect, std::vector<float> signal, int blockSize)
{
    processInBlocks(signal, blockSize, [&](float* data, int count) { effect.process(data, count); });
    return signal;
}

} // namespace orv::test
