#include "effects/TiltEffect.h"

namespace orv::engine::effects
{

EffectDescriptor TiltEffect::describe()
{
    return { "tilt", "Tilt EQ", "Tone", "Spectral tilt around a pivot: a low and a high shelf in opposition.",
        {
            { "tilt", "Tilt", -12.0f, 12.0f, 0.0f, 1.0f, "dB", {}, {} },
            { "pivot", "Pivot", 200.0f, 5000.0f, 1000.0f, 0.4f, "Hz", {}, {} },
        } };
}

// Stub: pass-through.
void TiltEffect::prepare(double, int) { }
void TiltEffect::reset() { }
void TiltEffect::setParameter(int, float) { }
void TiltEffect::process(float*, int) { }

} // namespace orv::engine::effects
