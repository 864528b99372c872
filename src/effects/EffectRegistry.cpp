/*
 * Builds the catalogue of effect types once and hands out a reference to it. Each row pairs an
 * effect's descriptor, taken from its describe() while the list is built, with a factory for new
 * instances. The order in which rows are pushed is the order all() returns.
 */
#include "effects/EffectRegistry.h"

#include "effects/ChorusEffect.h"
#include "effects/CompressorEffect.h"
#include "effects/DecorrelateEffect.h"
#include "effects/DelayEffect.h"
#include "effects/DistortionEffect.h"
#include "effects/FilterEffect.h"
#include "effects/FlangerEffect.h"
#include "effects/GainEffect.h"
#include "effects/GateEffect.h"
#include "effects/RingModEffect.h"
#include "effects/ShimmerEffect.h"
#include "effects/TiltEffect.h"
#include "effects/TremoloEffect.h"
#include "effects/VibratoEffect.h"
#include "effects/VocoderEffects.h"
#include "effects/WahEffect.h"

namespace orv::engine
{

namespace
{
std::vector<EffectRegistryEntry> buildCatalogue()
{
    using namespace effects;
    std::vector<EffectRegistryEntry> rows;
    // Matches the eighteen rows pushed below, so the vector never reallocates while it fills.
    rows.reserve(18);
    // Moving a row here changes its position in the list all() returns.
    rows.push_back(EffectRegistry::entry<ShimmerEffect>());
    rows.push_back(EffectRegistry::entry<PitchShiftEffect>());
    rows.push_back(EffectRegistry::entry<RobotEffect>());
    rows.push_back(EffectRegistry::entry<WhisperEffect>());
    rows.push_back(EffectRegistry::entry<FilterEffect>());
    rows.push_back(EffectRegistry::entry<TiltEffect>());
    rows.push_back(EffectRegistry::entry<TremoloEffect>());
    rows.push_back(EffectRegistry::entry<RingModEffect>());
    rows.push_back(EffectRegistry::entry<VibratoEffect>());
    rows.push_back(EffectRegistry::entry<ChorusEffect>());
    rows.push_back(EffectRegistry::entry<FlangerEffect>());
    rows.push_back(EffectRegistry::entry<WahEffect>());
    rows.push_back(EffectRegistry::entry<DelayEffect>());
    rows.push_back(EffectRegistry::entry<DecorrelateEffect>());
    rows.push_back(EffectRegistry::entry<DistortionEffect>());
    rows.push_back(EffectRegistry::entry<CompressorEffect>());
    rows.push_back(EffectRegistry::entry<GateEffect>());
    rows.push_back(EffectRegistry::entry<GainEffect>());
    return rows;
}
} // namespace

const std::vector<EffectRegistryEntry>& EffectRegistry::all()
{
    // A const local static: built once under the language's thread-safe initialisation and
    // never resized, so its rows keep their addresses until program exit.
    static const std::vector<EffectRegistryEntry> entries = buildCatalogue();
    // Callers may keep this reference and pointers to its rows for the program's life.
    return entries;
}

} // namespace orv::engine
