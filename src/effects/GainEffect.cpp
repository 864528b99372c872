#include "effects/GainEffect.h"

namespace orv::engine::effects
{

EffectDescriptor GainEffect::describe()
{
    return { "gain", "Gain", "Utility", "Level control. Bind it to shape the loudness contour of the manifold.",
        { { "gain", "Gain", -60.0f, 12.0f, 0.0f, 2.0f, "dB", {}, {} } } };
}

void GainEffect::prepare(double, int) { }
void GainEffect::reset() { }
void GainEffect::setParameter(int, float) { }
void GainEffect::process(float*, int) { }

} // namespace orv::engine::effects
