/*
 * Waveshaping distortion. setParameter stores the raw type, drive, output and mix, and at once
 * recomputes the linear factors and the active shape. process picks one shaper per block and runs
 * it over every sample through a shared loop. No state carries from sample to sample, so prepare
 * and reset have nothing to do.
 */
#include "effects/DistortionEffect.h"

#include <cmath>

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

void DistortionEffect::setParameter(int index, float value)
{
    switch (index)
    {
    case 0:
        // Rounded and clamped to 0..4, so 2.5 gives 2 and 9 gives 4.
        type = choiceIndex(static_cast<double>(value), numShapes);
        break;
    case 1:
        if (std::isfinite(value)) // a value that is not finite would poison every sample; ignore it
            drive = value;
        break;
    case 2:
        if (std::isfinite(value))
            output = value;
        break;
    case 3:
        if (std::isfinite(value))
            mix = value;
        break;
    default:
        break;
    }
    // Every call, even one with an unknown index, recomputes the factors, and this is also the
    // moment the stored type becomes the active one.
    updateDerived();
}

void DistortionEffect::updateDerived()
{
    activeType = type;
    // 12 dB of drive gives a factor of about 3.98.
    driveFactor = std::pow(10.0f, drive / 20.0f);
    // The clippers stay within -1..1; the rectifiers grow with the drive, so it is taken back out.
    const bool rectifier = activeType == fullRectify || activeType == halfRectify;
    // With the defaults of 12 dB drive and -6 dB output, a rectifier's output becomes -18 dB.
    const float outputDb = rectifier ? output - drive : output;
    outputFactor = std::pow(10.0f, outputDb / 20.0f);
}

namespace
{
constexpr float twoThirds = 2.0f / 3.0f;
constexpr float oneThird = 1.0f / 3.0f;

struct HardClip
{
    static float shape(float x) { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x); } // NaN passes
};

// Symmetrical soft clip in thirds: linear (slope 2) up to a third, a parabola up to two thirds,
// then flat.
struct SoftClip
{
    static float shape(float x)
    {
        // The pieces meet: at a third both the line and the parabola give 2/3 (d = 1), and at two
        // thirds the parabola reaches 1 with zero slope (d = 0).
        if (x > twoThirds)
            return 1.0f;
        if (x > oneThird)
        {
            const float d = 2.0f - 3.0f * x;
            return (3.0f - d * d) / 3.0f;
        }
        if (x < -twoThirds)
            return -1.0f;
        if (x < -oneThird)
        {
            const float d = 2.0f + 3.0f * x;
            return -(3.0f - d * d) / 3.0f;
        }
        return 2.0f * x;
    }
};

struct Exponential
{
    // Odd-symmetric, tending towards ±1 as the driven input grows.
    static float shape(float x) { return x > 0.0f ? 1.0f - std::exp(-x) : std::exp(x) - 1.0f; }
};

struct FullRectify
{
    static float shape(float x) { return std::abs(x); }
};

struct HalfRectify
{
    static float shape(float x) { return x > 0.0f ? x : 0.0f; } // -0 and NaN give +0
};

template <typename Shaper>
void shapeBlock(float* samples, int numSamples, float driveFactor, float outputFactor, float mix)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float dry = samples[i];
        const float wet = Shaper::shape(dry * driveFactor) * outputFactor;
        // A linear crossfade: mix 0 leaves the dry sample, 1 gives the wet one, 0.5 their average.
        samples[i] = dry + mix * (wet - dry);
    }
}
} // namespace

void DistortionEffect::process(float* samples, int numSamples)
{
    // The switch runs once per block, so the sample loop has no branch on the shape; any value
    // outside the four named cases takes the hard clip.
    switch (activeType)
    {
    case softClip:
        shapeBlock<SoftClip>(samples, numSamples, driveFactor, outputFactor, mix);
        break;
    case exponential:
        shapeBlock<Exponential>(samples, numSamples, driveFactor, outputFactor, mix);
        break;
    case fullRectify:
        shapeBlock<FullRectify>(samples, numSamples, driveFactor, outputFactor, mix);
        break;
    case halfRectify:
        shapeBlock<HalfRectify>(samples, numSamples, driveFactor, outputFactor, mix);
        break;
    default:
        shapeBlock<HardClip>(samples, numSamples, driveFactor, outputFactor, mix);
        break;
    }
}

} // namespace orv::engine::effects
