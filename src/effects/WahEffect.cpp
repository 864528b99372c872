#include "effects/WahEffect.h"

namespace orv::engine::effects
{

EffectDescriptor WahEffect::describe()
{
    return { "wahwah", "Wah-Wah", "Modulation", "Resonant peaking filter, pedal position or LFO swept.",
        {
            { "mode", "Mode", 0.0f, 1.0f, 1.0f, 1.0f, "", { "Pedal", "LFO" }, {} },
            { "position", "Pedal", 0.0f, 1.0f, 0.5f, 1.0f, "", {}, {} },
            { "rate", "Rate", 0.1f, 10.0f, 1.0f, 0.5f, "Hz", {}, {} },
            { "depth", "Depth", 0.0f, 1.0f, 1.0f, 1.0f, "", {}, {} },
            { "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {},
                { params::SplatAttribute::azimuth, false, 0.0f, 1.0f } },
        } };
}

// Stub: pass-through.
void WahEffect::prepare(double, int) { }
void WahEffect::reset() { }
void WahEffect::setParameter(int, float) { }
void WahEffect::process(float*, int) { }

} // namespace orv::engine::effects
