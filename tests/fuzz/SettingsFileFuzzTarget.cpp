// Any bytes as the standalone application's settings file, read as the application reads it at
// start: its own check and repair of the file (orv::app::openUserSettings, with the
// application's own file options), then what JUCE's standalone window reads from it (the
// device setup as XML, the input mute, the window's position and size, and the processor state, decoded
// from Base64 and handed to setStateInformation). Then the application quits, saving as the
// window does, and starts again from what it saved. The rules: nothing crashes or hangs, every
// processor value ends in range, and the second start finds nothing to repair and reads back
// exactly the settings and the processor state the first one saved.

#include "app/ApplicationSettings.h"
#include "app/SettingsFiles.h"
#include "app/WindowSize.h"
#include "fuzz/FuzzTargetSupport.h"

#include <string>

namespace
{

using namespace orv::fuzz;

struct Start
{
    juce::StringArray told;
    juce::StringPairArray settings;
    juce::MemoryBlock processorState;
};

// One start and quit of the application on the settings in `folder`.
Start startAndQuit(const juce::File& folder, OrvAudioProcessor& processor)
{
    auto options = orv::app::applicationSettingsOptions();
    options.folderName = folder.getFullPathName();

    Start start;
    juce::ApplicationProperties properties;
    properties.setStorageParameters(options);
    auto& settings = orv::app::openUserSettings(properties, [&](const juce::String& line) { start.told.add(line); });
    if (! settings.containsKey("shouldMuteInput"))
        settings.setValue("shouldMuteInput", false);

    // What JUCE's standalone window reads at start (its plug-in holder and its window).
    const auto deviceSetup = settings.getXmlValue("audioSetup");
    juce::ignoreUnused(deviceSetup, settings.getBoolValue("shouldMuteInput", true), settings.getIntValue("windowX", -100),
        settings.getIntValue("windowY", -100));
    // The window's size as the application restores it (orv::app::WindowSize::restore), here on
    // a display of 1920 x 1080 whose usable area starts below a panel: whatever the file holds,
    // the window lies within that area.
    const int width = settings.getIntValue(orv::app::WindowSize::widthKey, 0);
    const int height = settings.getIntValue(orv::app::WindowSize::heightKey, 0);
    if (width > 0 && height > 0)
    {
        const juce::Rectangle<int> screen(0, 32, 1920, 1048);
        const juce::Rectangle<int> current(settings.getIntValue("windowX"), settings.getIntValue("windowY"), 900, 700);
        const auto placed = orv::app::WindowSize::placeOnScreen(current, width, height, screen);
        if (! screen.contains(placed) || placed.isEmpty())
            ruleBroken("the window opens within the screen", placed.toString().toStdString());
    }

    loadState(processor, defaultState());
    {
        juce::MemoryBlock data;
        if (data.fromBase64Encoding(settings.getValue("filterState")) && data.getSize() > 0)
            processor.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
    }
    requireValuesInRange(processor);

    // The window's holder at quit; the application then saves the settings.
    start.processorState = stateOf(processor);
    settings.setValue("filterState", start.processorState.toBase64Encoding());
    start.settings = settings.getAllProperties();
    if (! properties.saveIfNeeded())
        ruleBroken("the settings are saved", settings.getFile().getFullPathName().toStdString());
    return start;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& processor = startupProcessor();
    const auto folder = scratchFile("settings");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile("Orvanel.settings");
    if (! file.replaceWithData(data, size))
        ruleBroken("scratch file", "cannot write " + file.getFullPathName().toStdString());

    const auto first = startAndQuit(folder, processor);
    const auto second = startAndQuit(folder, processor);

    if (! second.told.isEmpty())
        ruleBroken("a saved settings file is read as saved",
            "the start after a save said: " + second.told.joinIntoString(" | ").toStdString());
    if (! (first.settings == second.settings))
        ruleBroken("a saved settings file is read as saved",
            "settings before: " + first.settings.getDescription().toStdString()
                + "; after: " + second.settings.getDescription().toStdString());
    if (first.processorState != second.processorState)
        ruleBroken("a saved settings file is read as saved", "the processor state differs after the save");

    folder.deleteRecursively();
    settle(processor);
    return 0;
}
