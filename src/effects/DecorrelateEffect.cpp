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

// Stub: pass-through.
void DecorrelateEffect::prepare(double, int) { }
void DecorrelateEffect::reset() { }
void DecorrelateEffect::setVoiceSeed(uint32_t) { }
void DecorrelateEffect::setParameter(int, float) { }
void DecorrelateEffect::process(float*, int) { }

} // namespace orv::engine::effects
