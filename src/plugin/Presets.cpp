#include "plugin/OrvAudioProcessor.h"

namespace
{

using orv::engine::EffectChainModel;
using orv::engine::EffectSlot;
using orv::params::ParamBinding;
using orv::params::SplatAttribute;

// A preset naming a parameter its effect lacks changes nothing.

// Stores a plain value as the normalised value a render graph converts back: a choice is
// first snapped to the nearest whole index, every value is limited to the range.
void set(EffectSlot& slot, const char* parameterId, float plainValue)
{
    const int index = slot.findParameter(parameterId);
    if (index < 0)
        return;
    const auto range = slot.entry->descriptor.parameters[static_cast<size_t>(index)].range();
    slot.controls[static_cast<size_t>(index)]->value.store(range.convertTo0to1(range.snapToLegalValue(plainValue)));
}

// Binds a parameter to a splat attribute over low..high, stored as given (no limiting).
void bind(EffectSlot& slot, const char* parameterId, ParamBinding binding)
{
    const int index = slot.findParameter(parameterId);
    if (index >= 0)
        slot.controls[static_cast<size_t>(index)]->storeBinding(binding);
}

ParamBinding binding(SplatAttribute attribute, float low, float high)
{
    return { attribute, false, low, high };
}

// Every preset starts from an empty chain. The id counter is left alone, so the new slots get
// fresh ids and a render graph still holding the old slots never meets a reused id.
void clear(EffectChainModel& chain)
{
    chain.slots.clear();
}

} // namespace

const std::vector<OrvAudioProcessor::Preset>& OrvAudioProcessor::getPresets()
{
    static const std::vector<Preset> presets {
        { "Vexil Shimmer (paper)",
          "The evaluated system: PV shimmer per splat (freeze and bin removal by density, shift by front/back) "
          "with spectral tilt from SH colour.",
          [](EffectChainModel& chain)
          {
              clear(chain);
              // The shimmer's catalogue bindings already tie freeze and bin removal to density
              // and shift to front/back.
              chain.addEffect("shimmer");
              if (auto tilt = chain.addEffect("tilt"))
                  bind(*tilt, "tilt", binding(SplatAttribute::shColor, 0.3f, 0.7f));
          } },
        { "Decorrelated Baseline",
          "Allpass decorrelation only, no spectral processing: the comparison condition the paper calls for.",
          [](EffectChainModel& chain)
          {
              clear(chain);
              chain.addEffect("decorrelate");
          } },
        { "Spatial Tremolo",
          "Tremolo whose phase follows azimuth, so amplitude sweeps around the listener.",
          [](EffectChainModel& chain)
          {
              clear(chain);
              if (auto tremolo = chain.addEffect("tremolo")) // phase keeps its default binding to azimuth
              {
                  set(*tremolo, "rate", 1.5f);
                  set(*tremolo, "depth", 0.9f);
              }
              chain.addEffect("decorrelate");
          } },
        { "Resonant Swarm",
          "Band-pass per splat: SH colour sets the centre frequency, eccentricity the resonance.",
          [](EffectChainModel& chain)
          {
              clear(chain);
              if (auto filter = chain.addEffect("filter"))
              {
                  set(*filter, "type", 2.0f); // Band Pass
                  bind(*filter, "cutoff", binding(SplatAttribute::shColor, 0.35f, 0.85f));
                  bind(*filter, "resonance", binding(SplatAttribute::eccentricity, 0.3f, 0.95f));
              }
              if (auto gain = chain.addEffect("gain"))
                  set(*gain, "gain", 9.0f);
          } },
        { "Doppler Cloud",
          "Short delays scattered per splat plus azimuth-phased vibrato: rotation bends pitch.",
          [](EffectChainModel& chain)
          {
              clear(chain);
              if (auto delay = chain.addEffect("delay"))
              {
                  bind(*delay, "time", binding(SplatAttribute::random, 0.15f, 0.55f));
                  bind(*delay, "feedback", binding(SplatAttribute::density, 0.1f, 0.6f));
                  set(*delay, "mix", 0.5f);
              }
              if (auto vibrato = chain.addEffect("vibrato")) // phase keeps its default binding to azimuth
              {
                  set(*vibrato, "rate", 0.6f);
                  set(*vibrato, "depth", 3.0f);
              }
          } },
        { "Empty",
          "No effects: each splat is the dry input, spatialised.",
          [](EffectChainModel& chain) { clear(chain); } },
    };
    return presets;
}
