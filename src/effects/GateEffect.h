#pragma once

// Downward expander / gate: the compressor's twin. Below the threshold the level falls R times
// faster, but the level it aims at never drops below threshold + floor.

#include "effects/DynamicsDetail.h"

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
        float gainDb(float reductionDb) const { return -reductionDb; }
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
