#pragma once

// Tremolo: amplitude modulation by a unipolar low-frequency oscillator, x (1 - depth u).

#include "effects/AmplitudeModulator.h"

namespace orv::engine::effects
{

namespace detail
{
struct TremoloLaw
{
    static constexpr float initialRate = 5.0f;

    template <LfoShape S> static void waves(float* values) noexcept { unipolarWaves<S>(values); }

    static float gain(float depth, float wave) noexcept { return 1.0f - depth * wave; }
};
} // namespace detail

class TremoloEffect : public detail::AmplitudeModulator<detail::TremoloLaw>
{
public:
    static EffectDescriptor describe();
};

} // namespace orv::engine::effects
