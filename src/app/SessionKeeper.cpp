#include "app/SessionKeeper.h"

#include "app/SettingsFiles.h"

namespace orv::app
{

SessionKeeper::SessionKeeper(
    juce::PropertiesFile& settingsToKeep, SessionPicture& pictureToKeep, std::function<void(const juce::String&)> tellWith)
    : settings(settingsToKeep), picture(pictureToKeep), tell(std::move(tellWith))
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

    if (pictureTaken && settings.getAllProperties() == pictured)
        return;
    keepOnlyWhatTheNextStartReads(settings, tell);
    pictured = settings.getAllProperties();
    pictureTaken = true;
    picture.keep(settings.getFile(), writtenAsSaved(pictured));
}

} // namespace orv::app
