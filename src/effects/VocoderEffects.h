#pragma once

// The three phase-vocoder effects: pitch shift, robotise and whisperise. They share one
// template over the vocoder type.
// Stub: passes the signal through unchanged (with the vocoder's latency reported) until the
// phase vocoder is written.

#include "effects/EffectProcessor.h"

class QuarnPitchShifterVocoder;
class QuarnRobotVocoder;
class QuarnWhisperVocoder;

namespace orv::engine::effects
{

namespace detail
{

template <typename Vocoder> class VocoderEffect : public EffectProcessor
{
public:
    void prepare(double, int) override { }
    void reset() override { }
    void setParameter(int, float) override { }
    void process(float*, int) override { }
    int getLatencySamples() const override { return 1024; }
};

} // namespace detail

class PitchShiftEffect : public detail::VocoderEffect<QuarnPitchShifterVocoder>
{
public:
    static EffectDescriptor describe();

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
