#include "effects/FilterEffect.h"

namespace orv::engine::effects
{

EffectDescriptor FilterEffect::describe()
{
    return { "filter", "Filter", "Tone", "Resonant biquad filter (RBJ cookbook).",
        {
            { "type", "Type", 0.0f, 4.0f, 2.0f, 1.0f, "", { "Low Pass", "High Pass", "Band Pass", "Notch", "Peak" },
                {} },
            { "cutoff", "Cutoff", 20.0f, 20000.0f, 1200.0f, 0.25f, "Hz", {}, {} },
            { "resonance", "Resonance", 0.3f, 16.0f, 2.0f, 0.4f, "Q", {}, {} },
            { "gain", "Peak Gain", -24.0f, 24.0f, 9.0f, 1.0f, "dB", {}, {} },
        } };
}

// Stub: pass-through.
void FilterEffect::prepare(double, int) { }
void FilterEffect::reset() { }
void FilterEffect::setParameter(int, float) { }
void FilterEffect::process(float*, int) { }

} // namespace orv::engine::effects
