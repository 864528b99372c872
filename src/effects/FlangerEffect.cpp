#include "effects/FlangerEffect.h"

namespace orv::engine::effects
{

EffectDescriptor FlangerEffect::describe()
{
    return { "flanger", "Flanger", "Modulation", "Short swept delay with feedback.",
        {
            { "rate", "Rate", 0.05f, 5.0f, 0.25f, 0.5f, "Hz", {}, {} },
            { "sweep", "Sweep", 0.1f, 10.0f, 2.0f, 0.5f, "ms", {}, {} },
            { "depth", "Depth", 0.0f, 1.0f, 0.7f, 1.0f, "", {}, {} },
            { "feedback", "Feedback", 0.0f, 0.95f, 0.5f, 1.0f, "", {}, {} },
            { "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {},
                { params::SplatAttribute::azimuth, false, 0.0f, 1.0f } },
        } };
}

// Stub: pass-through.
void FlangerEffect::prepare(double, int) { }
void FlangerEffect::reset() { }
void FlangerEffect::setParameter(int, float) { }
void FlangerEffect::process(float*, int) { }

} // namespace orv::engine::effects
