/*
 * Adapts the seeded allpass decorrelator to the effect interface, forwarding each call to its one
 * member: the voice seed picks its delays, the parameters set size and diffusion, and process
 * passes the block through it.
 */
#include "effects/DecorrelateEffect.h"

namespace orv::engine::effects
{

EffectDescriptor DecorrelateEffect::describe()
{
    return { "decorrelate", "Decorrelate", "Spatial",
        "Seeded allpass cascade (after Qerrow 1995): decorrelates splats without changing their spectrum.",
        {
            { "size", "Size", 1.0f, 40.0f, 12.0f, 0.6f, "ms", {}, {} },
            { "diffusion", "Diffusion", 0.0f, 0.9f, 0.6f, 1.0f, "", {}, {} },
        } };
}

void DecorrelateEffect::prepare(double sampleRate, int)
{
    decorrelator.prepare(sampleRate);
}

void DecorrelateEffect::reset()
{
    decorrelator.reset();
}

void DecorrelateEffect::setVoiceSeed(uint32_t seed)
{
    decorrelator.setSeed(seed);
}

void DecorrelateEffect::setParameter(int index, float value)
{
    // Index 0 is size in ms and index 1 is diffusion, in the descriptor's order. Values reach the
    // decorrelator as given, and any other index is ignored.
    if (index == 0)
        decorrelator.setSize(value);
    else if (index == 1)
        decorrelator.setDiffusion(value);
}

void DecorrelateEffect::process(float* samples, int numSamples)
{
    decorrelator.process(samples, numSamples);
}

} // namespace orv::engine::effects
