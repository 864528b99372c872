#pragma once

// Ring modulator: the signal times a bipolar carrier mixed with a constant,
// x ((1 - depth) + depth c); at depth 1 a true ring modulation.

#include "effects/AmplitudeModulator.h"

namespace orv::engine::effects
{

namespace detail
{
struct RingModLaw
{
    static constexpr float initialRate = 10.0f; // Hz, the carrier

    template <LfoShape S> static void waves(float* values) noexcept { bipolarWaves<S>(values); }

    static float gain(float depth, float carrier) noexcept { return (1.0f - depth) + depth * carrier; }
};
} // namespace detail

class RingModEffect : public detail::AmplitudeModulator<detail::RingModLaw>
{
public:
    static EffectDescriptor describe();
};

} // namespace orv::engine::effects
