#pragma once

// Distortion: five waveshapers with drive, output level and a dry/wet mix.

#include "effects/EffectProcessor.h"

#include <cstdint>

namespace orv::engine::effects
{

class DistortionEffect : public EffectProcessor
{
public:
    enum Shape : int32_t
    {
        hardClip = 0,
        softClip,
        exponential,
        fullRectify,
        halfRectify,
        numShapes
    };

    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;

private:
    void updateDerived();

    int32_t type = softClip; // chosen by the parameter
    float drive = 12.0f; // dB
    float output = -6.0f; // dB
    float mix = 1.0f; // 0 dry .. 1 wet

    // Until the first parameter arrives the effect is a hard clip at unity gains.
    int32_t activeType = hardClip;
    float driveFactor = 1.0f;
    float outputFactor = 1.0f;
};

} // namespace orv::engine::effects
