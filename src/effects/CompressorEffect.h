#pragma once

// Compressor: feed-forward with a hard knee; the gain computer and the smoothing work in
// decibels.

#include "effects/DynamicsDetail.h"

namespace orv::engine::effects
{

namespace detail
{
// Above the threshold the level rises 1/R as fast; the makeup gain applies to every sample.
struct CompressorCurve
{
    float makeupDb = 0.0f;

    struct Law
    {
        float threshold, slope, makeup;

        float targetDb(float level) const
        {
            return level < threshold ? level : threshold + (level - threshold) / slope;
        }
        float gainDb(float reductionDb, float) const { return makeup - reductionDb; }
    };

    void setOwnParameter(float value) { makeupDb = value; }
    Law forBlock(float thresholdDb, float ratio) const { return { thresholdDb, ratio, makeupDb }; }
};
} // namespace detail

class CompressorEffect : public detail::DynamicsProcessor<detail::CompressorCurve>
{
public:
    static EffectDescriptor describe();
};

} // namespace orv::engine::effects
