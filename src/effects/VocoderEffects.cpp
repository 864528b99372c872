/*
 * Supplies the catalogue entries of the three vocoder effects and their only per-effect hooks. The
 * pitch shifter turns its semitone value into a frequency ratio, and whisperise seeds its phase
 * randomiser from the voice seed.
 */
#include "effects/VocoderEffects.h"

#include <cmath>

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

// Semitones map to a ratio of 2^(st/12): 12 gives 2.0 and -24 gives 0.25.
void PitchShiftEffect::setParameter(int index, float value)
{
    // A value that is not a number says nothing about the pitch: the ratio stays.
    if (index == 0 && ! std::isnan(value))
        vocoder.pitchRatio = std::exp2(value / 12.0f);
}

void WhisperEffect::setVoiceSeed(uint32_t seed)
{
    // Widening through uint64_t keeps the signed 64-bit seed in 0..2^32-1.
    vocoder.random.setSeed(static_cast<juce::int64>(static_cast<uint64_t>(seed)));
}

} // namespace orv::engine::effects
