/*
 * Lists the tremolo's parameters: a rate of 0.05..20 Hz defaulting to 4, a depth of 0..1, a Shape
 * choice over the oscillator shape names, and a phase in cycles with a binding to the azimuth
 * attribute.
 */
#include "effects/TremoloEffect.h"

namespace orv::engine::effects
{

EffectDescriptor TremoloEffect::describe()
{
    return { "tremolo", "Tremolo", "Modulation", "Amplitude modulation by a low-frequency oscillator.",
        {
            { "rate", "Rate", 0.05f, 20.0f, 4.0f, 0.4f, "Hz", {}, {} },
            { "depth", "Depth", 0.0f, 1.0f, 0.5f, 1.0f, "", {}, {} },
            { "shape", "Shape", 0.0f, 3.0f, 0.0f, 1.0f, "", detail::lfoShapes(), {} },
            { "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {},
                { params::SplatAttribute::azimuth, false, 0.0f, 1.0f } },
        } };
}

} // namespace orv::engine::effects
