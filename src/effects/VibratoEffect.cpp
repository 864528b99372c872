#include "effects/VibratoEffect.h"

namespace orv::engine::effects
{

EffectDescriptor VibratoEffect::describe()
{
    return { "vibrato", "Vibrato", "Modulation", "Pitch modulation through a swept delay line.",
        {
            { "rate", "Rate", 0.1f, 15.0f, 5.0f, 0.5f, "Hz", {}, {} },
            { "depth", "Depth", 0.05f, 10.0f, 1.5f, 0.5f, "ms", {}, {} },
            { "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {},
                { params::SplatAttribute::azimuth, false, 0.0f, 1.0f } },
        } };
}

// Stub: pass-through.
void VibratoEffect::prepare(double, int) { }
void VibratoEffect::reset() { }
void VibratoEffect::setParameter(int, float) { }
void VibratoEffect::process(float*, int) { }

} // namespace orv::engine::effects
