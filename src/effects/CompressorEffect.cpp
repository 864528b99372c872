/*
 * Gives the compressor's descriptor: identifier, name, category, text and five parameters with
 * their minimum, maximum and default first. The processing comes from the dynamics processor
 * template the class derives from.
 */
#include "effects/CompressorEffect.h"

namespace orv::engine::effects
{

EffectDescriptor CompressorEffect::describe()
{
    return { "compressor", "Compressor", "Dynamics", "Feed-forward log-domain compressor (Vantle & Brasker Ch. 7).",
        {
            { "threshold", "Threshold", -60.0f, 0.0f, -18.0f, 1.0f, "dB", {}, {} },
            { "ratio", "Ratio", 1.0f, 20.0f, 4.0f, 0.4f, ":1", {}, {} },
            { "attack", "Attack", 0.1f, 200.0f, 10.0f, 0.35f, "ms", {}, {} },
            { "release", "Release", 10.0f, 1000.0f, 120.0f, 0.4f, "ms", {}, {} },
            { "makeup", "Makeup", 0.0f, 24.0f, 0.0f, 1.0f, "dB", {}, {} },
        } };
}

} // namespace orv::engine::effects
