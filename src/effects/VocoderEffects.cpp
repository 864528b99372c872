#include "effects/VocoderEffects.h"

namespace orv::engine::effects
{

EffectDescriptor PitchShiftEffect::describe()
{
    return { "pitchshift", "Pitch Shift", "Spectral", "Phase-vocoder pitch shifter (Vantle & Brasker Ch. 8).",
        { { "semitones", "Pitch", -24.0f, 24.0f, 0.0f, 1.0f, "st", {}, {} } } };
}

EffectDescriptor RobotEffect::describe()
{
    return { "robot", "Robotise", "Spectral", "Zeroes every bin's phase, imposing a pitch at the frame rate.", {} };
}

EffectDescriptor WhisperEffect::describe()
{
    return { "whisper", "Whisperise", "Spectral", "Randomises every bin's phase, removing pitch.", {} };
}

// Stub: pass-through.
void PitchShiftEffect::setParameter(int, float) { }
void WhisperEffect::setVoiceSeed(uint32_t) { }

} // namespace orv::engine::effects
