#include "effects/DelayEffect.h"

namespace orv::engine::effects
{

EffectDescriptor DelayEffect::describe()
{
    return { "delay", "Delay", "Time", "Feedback delay with damping and gliding delay time.",
        {
            { "time", "Time", 1.0f, 1000.0f, 250.0f, 0.35f, "ms", {}, {} },
            { "feedback", "Feedback", 0.0f, 0.95f, 0.35f, 1.0f, "", {}, {} },
            { "tone", "Tone", 500.0f, 20000.0f, 8000.0f, 0.3f, "Hz", {}, {} },
            { "mix", "Mix", 0.0f, 1.0f, 0.35f, 1.0f, "", {}, {} },
        } };
}

// Stub: pass-through.
void DelayEffect::prepare(double, int) { }
void DelayEffect::reset() { }
void DelayEffect::setParameter(int, float) { }
void DelayEffect::process(float*, int) { }

} // namespace orv::engine::effects
