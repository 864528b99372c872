#pragma once

// The three phase-vocoder effects: pitch shift, robotise and whisperise. Each is the shared
// short-time Fourier engine with its own spectral edit; all are fully wet and 1024 samples late.

#include "dsp/QuarnPitchShifterVocoder.h"
#include "dsp/QuarnRobotVocoder.h"
#include "dsp/QuarnWhisperVocoder.h"
#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

namespace detail
{

template <typename Vocoder> class VocoderEffect : public EffectProcessor
{
public:
    void prepare(double sampleRate, int maxBlockSize) override
    {
        juce::ignoreUnused(maxBlockSize);
        vocoder.sampleRate = static_cast<float>(sampleRate);
        vocoder.prepare();
    }

    void reset() override { vocoder.reset(); }

    void setParameter(int index, float value) override { juce::ignoreUnused(index, value); }

    void process(float* samples, int numSamples) override
    {
        if (numSamples > 0)
            vocoder.overlapAdd(samples, static_cast<uint32_t>(numSamples));
    }

    int getLatencySamples() const override { return Vocoder::latencySamples; }

protected:
    Vocoder vocoder;
};

} // namespace detail

class PitchShiftEffect : public detail::VocoderEffect<QuarnPitchShifterVocoder>
{
public:
    static EffectDescriptor describe();

    // Index 0: pitch in semitones.
    void setParameter(int index, float value) override;
};

class RobotEffect : public detail::VocoderEffect<QuarnRobotVocoder>
{
public:
    static EffectDescriptor describe();
};

class WhisperEffect : public detail::VocoderEffect<QuarnWhisperVocoder>
{
public:
    static EffectDescriptor describe();

    void setVoiceSeed(uint32_t seed) override;
};

} // namespace orv::engine::effects
