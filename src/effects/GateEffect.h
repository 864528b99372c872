#pragma once

// Downward expander / gate: the compressor's twin. Below the threshold the level falls R times
// faster, but the level it aims at never drops below threshold + floor.

#include "effects/DynamicsDetail.h"

#include <algorithm>

namespace orv::engine::effects
{

namespace detail
{
struct GateCurve
{
    float floorDb = -80.0f; // lowest target level, relative to the threshold

    struct Law
    {
        float threshold, slope, lowestTarget;

        float targetDb(float level) const
        {
            float target = level >= threshold ? level : threshold + (level - threshold) * slope;
            if (target < lowestTarget)
                target = lowestTarget;
            return target;
        }
        // Silence drives the smoothed gain up to the floor's boost (+20 dB at the defaults, up
        // to +120 dB with threshold and floor at 0 dB), and the attack would carry that boost
        // into the next sound, far above its own level. So the gain may lag the curve while
        // attenuating (that is the attack and the release), but a sample is raised only as far
        // as the curve raises it for its own level: a sound after silence starts at most at
        // its own level, or at the level the floor lifts it to.
        float gainDb(float reductionDb, float staticGainDb) const
        {
            return std::min(-reductionDb, std::max(0.0f, staticGainDb));
        }
    };

    void setOwnParameter(float value) { floorDb = value; }
    // The floor bounds the level aimed at, not the gain: a sample quieter than this is raised.
    Law forBlock(float thresholdDb, float ratio) const { return { thresholdDb, ratio, thresholdDb + floorDb }; }
};
} // namespace detail

class GateEffect : public detail::DynamicsProcessor<detail::GateCurve>
{
public:
    static EffectDescriptor describe();
};

} // namespace orv::engine::effects
