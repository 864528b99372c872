#pragma once

#include "app/SessionPicture.h"
#include "app/SettingsFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace orv::app
{

// Keeps the processor's state in the settings as the session goes, where JUCE's window stores it
// only when the program quits, and hands the settings, as the next start would read them, to a
// SessionPicture after every change: a quit that the program never gets to finish (the watchdog
// ends it) then costs nothing the user did. Message thread only.
class SessionKeeper
{
public:
    // `checked` is the session's record of the values its settings checks let stand.
    SessionKeeper(juce::PropertiesFile& settings, CheckedSettingsValues& checked, SessionPicture& picture,
        std::function<void(const juce::String&)> tell);

    // Stores the processor's state under "filterState" when it differs from the one stored last,
    // in the form JUCE's window uses (juce::MemoryBlock::toBase64Encoding), then pictures the
    // settings when they changed since the last picture. Cheap when nothing changed: the state
    // block is made and compared, nothing is encoded or written. Called after every change the
    // caller can tell of, and often enough to catch the ones it cannot (an effect's control moved).
    void keep(juce::AudioProcessor* processor);

private:
    juce::PropertiesFile& settings;
    CheckedSettingsValues& checked;
    SessionPicture& picture;
    const std::function<void(const juce::String&)> tell;
    juce::MemoryBlock storedState;
    juce::StringPairArray pictured { false };
    bool pictureTaken = false;
};

} // namespace orv::app
