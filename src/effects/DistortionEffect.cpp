#include "effects/DistortionEffect.h"

namespace orv::engine::effects
{

EffectDescriptor DistortionEffect::describe()
{
    return { "distortion", "Distortion", "Dynamics", "Waveshaping distortion (Vantle & Brasker Ch. 6).",
        {
            { "type", "Type", 0.0f, 4.0f, 1.0f, 1.0f, "",
                { "Hard Clip", "Soft Clip", "Exponential", "Full Rectify", "Half Rectify" }, {} },
            { "drive", "Drive", 0.0f, 36.0f, 12.0f, 1.0f, "dB", {}, {} },
            { "output", "Output", -24.0f, 6.0f, -6.0f, 1.0f, "dB", {}, {} },
            { "mix", "Mix", 0.0f, 1.0f, 1.0f, 1.0f, "", {}, {} },
        } };
}

void DistortionEffect::prepare(double, int) { }
void DistortionEffect::reset() { }
void DistortionEffect::setParameter(int, float) { }
void DistortionEffect::process(float*, int) { }

} // namespace orv::engine::effects
