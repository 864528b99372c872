#include "plugin/OrvAudioProcessor.h"

const std::vector<OrvAudioProcessor::Preset>& OrvAudioProcessor::getPresets()
{
    static const std::vector<Preset> presets {
        { "Empty", "", [](orv::engine::EffectChainModel& chain) { chain.slots.clear(); } }
    };
    return presets;
}
