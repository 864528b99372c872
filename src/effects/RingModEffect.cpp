/*
 * Lists the ring modulator's parameters: a carrier of 1..5000 Hz defaulting to 120, a depth of
 * 0..1, a Shape choice over the oscillator shape names, and a phase in cycles with a binding to
 * the azimuth attribute.
 */
#include "effects/RingModEffect.h"

namespace orv::engine::effects
{

EffectDescriptor RingModEffect::describe()
{
    return { "ringmod", "Ring Mod", "Modulation", "Multiplies the signal by a carrier oscillator.",
        {
            { "carrier", "Carrier", 1.0f, 5000.0f, 120.0f, 0.25f, "Hz", {}, {} },
            { "depth", "Depth", 0.0f, 1.0f, 1.0f, 1.0f, "", {}, {} },
            { "shape", "Shape", 0.0f, 3.0f, 0.0f, 1.0f, "", detail::lfoShapes(), {} },
            { "phase", "Phase", 0.0f, 1.0f, 0.0f, 1.0f, "cyc", {},
                { params::SplatAttribute::azimuth, false, 0.0f, 1.0f } },
        } };
}

} // namespace orv::engine::effects
