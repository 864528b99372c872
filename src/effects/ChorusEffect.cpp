#include "effects/ChorusEffect.h"

namespace orv::engine::effects
{

EffectDescriptor ChorusEffect::describe()
{
    return { "chorus", "Chorus", "Modulation", "Three modulated delay voices mixed with the input.",
        {
            { "rate", "Rate", 0.05f, 5.0f, 0.6f, 0.5f, "Hz", {}, {} },
            { "delay", "Delay", 5.0f, 40.0f, 18.0f, 1.0f, "ms", {}, {} },
            { "sweep", "Sweep", 0.5f, 10.0f, 4.0f, 0.6f, "ms", {}, {} },
            { "depth", "Depth", 0.0f, 1.0f, 0.6f, 1.0f, "", {}, {} },
            { "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {},
                { params::SplatAttribute::azimuth, false, 0.0f, 1.0f } },
        } };
}

// Stub: pass-through.
void ChorusEffect::prepare(double, int) { }
void ChorusEffect::reset() { }
void ChorusEffect::setParameter(int, float) { }
void ChorusEffect::process(float*, int) { }

} // namespace orv::engine::effects
