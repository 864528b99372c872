#include "support/EffectHarness.h"

#include "support/TestSignals.h"

namespace orv::test
{

void startLikeRenderGraph(engine::EffectProcessor& effect, const engine::EffectDescriptor& descriptor,
                          double sampleRate, int maxBlockSize, uint32_t seed,
                          const std::vector<ParameterSetting>& overrides)
{
    effect.prepare(sampleRate, maxBlockSize);
    effect.setVoiceSeed(seed);
    for (int index = 0; index < static_cast<int>(descriptor.parameters.size()); ++index)
    {
        float value = descriptor.parameters[static_cast<size_t>(index)].defaultValue;
        for (const auto& setting : overrides)
            if (setting.index == index)
                value = setting.value;
        effect.setParameter(index, value);
    }
    effect.reset();
}

std::vector<float> processedBy(engine::EffectProcessor& effect, std::vector<float> signal, int blockSize)
{
    processInBlocks(signal, blockSize, [&](float* data, int count) { effect.process(data, count); });
    return signal;
}

} // namespace orv::test
