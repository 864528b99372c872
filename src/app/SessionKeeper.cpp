/*
 * Writes the processor's state into the settings when it changed. Only if the settings then differ
 * from the last picture, it drops values the next start would refuse and hands the resulting file
 * bytes to the SessionPicture.
 */
#include "app/SessionKeeper.h"

namespace orv::app
{

SessionKeeper::SessionKeeper(juce::PropertiesFile& settingsToKeep, CheckedSettingsValues& checkedSoFar,
    SessionPicture& pictureToKeep, std::function<void(const juce::String&)> tellWith)
    : settings(settingsToKeep), checked(checkedSoFar), picture(pictureToKeep), tell(std::move(tellWith))
{
}

void SessionKeeper::keep(juce::AudioProcessor* processor)
{
    if (processor != nullptr)
    {
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        if (state != storedState)
        {
            settings.setValue("filterState", state.toBase64Encoding());
            storedState = std::move(state);
        }
    }

    // This check runs after the state is stored, so a changed state alone is enough to make a new
    // picture.
    if (pictureTaken && sameValues(settings.getAllProperties(), pictured))
        return;
    keepOnlyWhatTheNextStartReads(settings, checked, tell);
    pictured = settings.getAllProperties();
    pictureTaken = true;
    picture.keep(settings.getFile(), writtenAsSaved(pictured));
}

} // namespace orv::app
