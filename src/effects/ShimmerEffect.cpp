/*
 * Wraps the spectral shimmer engine as an effect. Preparing, resetting, seeding, parameters and
 * processing all forward to the engine, and the reported latency is the engine's fixed constant.
 * Effects running on the same input can share one input analysis. createSharedInputAnalysis builds
 * one sized to the block size that prepare stored, so prepare must come first. shareInputAnalysis
 * then attaches that analysis to the engine.
 */
#include "effects/ShimmerEffect.h"

namespace orv::engine::effects
{

namespace
{
// Carries the engine's input analysis behind the generic SharedInputAnalysis interface. Its
// analyse call is handed straight to the engine's analysis.
struct ShimmerInputAnalysis final : SharedInputAnalysis
{
    QuarnSpectralShimmer::InputAnalysis analysis;

    void analyse(const float* input, int numSamples) override { analysis.analyse(input, numSamples); }
};
} // namespace

EffectDescriptor ShimmerEffect::describe()
{
    return { "shimmer", "Spectral Shimmer", "Spectral",
        "The paper's PV shimmer engine: stochastic spectral freeze (PV_MagFreeze), magnitude shift (PV_MagShift) and "
        "random bin removal (PV_RandComb).",
        {
            { "freezeRate", "Freeze Rate", 0.1f, 20.0f, 2.0f, 0.4f, "Hz", {}, {} },
            { "freeze", "Freeze Prob", 0.0f, 1.0f, 0.35f, 1.0f, "", {},
                { params::SplatAttribute::density, false, 0.05f, 0.75f } },
            { "shift", "Shift", -64.0f, 64.0f, 0.0f, 1.0f, "bins", {},
                { params::SplatAttribute::frontBack, false, 0.45f, 0.62f } },
            { "stretch", "Stretch", 0.5f, 2.0f, 1.0f, 0.631f, "x", {}, {} },
            { "comb", "Bin Removal", 0.0f, 1.0f, 0.25f, 1.0f, "", {},
                { params::SplatAttribute::density, false, 0.0f, 0.45f } },
            { "combRate", "Comb Rate", 0.1f, 20.0f, 4.0f, 0.4f, "Hz", {}, {} },
            { "mix", "Mix", 0.0f, 1.0f, 1.0f, 1.0f, "", {}, {} },
        } };
}

void ShimmerEffect::prepare(double sampleRate, int maxBlockSize)
{
    preparedBlockSize = maxBlockSize;
    shimmer.prepare(sampleRate);
}

void ShimmerEffect::reset() { shimmer.reset(); }
void ShimmerEffect::setVoiceSeed(uint32_t seed) { shimmer.setVoiceSeed(seed); }
void ShimmerEffect::setParameter(int index, float value) { shimmer.setParameter(index, value); }
void ShimmerEffect::process(float* samples, int numSamples) { shimmer.process(samples, numSamples); }
void ShimmerEffect::setFrameWorkDeferred(bool shouldDefer) { shimmer.setFrameWorkDeferred(shouldDefer); }

int ShimmerEffect::getLatencySamples() const { return QuarnSpectralShimmer::latencySamples; }

std::unique_ptr<SharedInputAnalysis> ShimmerEffect::createSharedInputAnalysis() const
{
    auto shared = std::make_unique<ShimmerInputAnalysis>();
    // The size comes from the maxBlockSize stored by prepare. An analysis created before prepare
    // gets 0.
    shared->analysis.prepare(preparedBlockSize);
    return shared;
}

bool ShimmerEffect::shareInputAnalysis(const SharedInputAnalysis& analysis)
{
    // An analysis made by any other effect type fails the cast. The call then returns false, and
    // the engine is not attached to it.
    const auto* shared = dynamic_cast<const ShimmerInputAnalysis*>(&analysis);
    if (shared == nullptr)
        return false;
    shimmer.attach(&shared->analysis);
    return true;
}

} // namespace orv::engine::effects
