/*
 * Lists the gate's catalogue entry with five parameters: a threshold and a floor in dB over
 * -80..0, a ratio of 1..10, and attack and release times in ms. The floor is measured from the
 * threshold.
 */
#include "effects/GateEffect.h"

namespace orv::engine::effects
{

EffectDescriptor GateEffect::describe()
{
    return { "gate", "Expander / Gate", "Dynamics", "Downward expander with a gain floor (Vantle & Brasker Ch. 7).",
        {
            { "threshold", "Threshold", -80.0f, 0.0f, -40.0f, 1.0f, "dB", {}, {} },
            { "ratio", "Ratio", 1.0f, 10.0f, 4.0f, 0.5f, ":1", {}, {} },
            { "attack", "Attack", 0.1f, 200.0f, 5.0f, 0.35f, "ms", {}, {} },
            { "release", "Release", 10.0f, 1000.0f, 150.0f, 0.4f, "ms", {}, {} },
            { "floor", "Floor", -80.0f, 0.0f, -60.0f, 1.0f, "dB", {}, {} },
        } };
}

} // namespace orv::engine::effects
