// Any bytes as the standalone application's settings file, read as the application reads it at
// start: its own check and repair of the file (orv::app::openUserSettings, with the
// application's own file options), then what JUCE's standalone window reads from it (the
// device setup as XML, the input mute, the window's position and size, and the processor state, decoded
// from Base64 and handed to setStateInformation). Then the application quits, saving as the
// window does, and starts again from what it saved. The rules: nothing crashes or hangs, every
// processor value ends in range, the device set-up handed to JUCE holds no value that JUCE reads
// slowly, the second start finds nothing to repair and reads back exactly the settings and the
// processor state the first one saved (with a last state file that the first session chose, of
// the input's first bytes), and the check takes the file after a UTF-8 byte-order mark as it
// takes it without one (JUCE skips the mark).

#include "app/ApplicationSettings.h"
#include "app/SettingsFiles.h"
#include "app/WindowSize.h"
#include "fuzz/FuzzTargetSupport.h"

#include "plugin/XmlTextCheck.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

using namespace orv::fuzz;

// Keys as the application's settings tell them apart: unless its options say otherwise,
// "filterState" and "filtErState" are two settings, each kept with its own value. JUCE's
// StringPairArray ignores letter case unless told not to, and its assignment keeps the flag of
// the array assigned to, so every array of settings here is made with this flag.
const bool settingsIgnoreCase = orv::app::applicationSettingsOptions().ignoreCaseOfKeyNames;

struct Start
{
    juce::StringArray told;
    juce::StringPairArray settings { settingsIgnoreCase };
    juce::MemoryBlock processorState;
};

// JUCE's device manager reads a channel mask in time that grows with the square of its length.
void requireShortValues(const juce::XmlElement& deviceSetup)
{
    for (int i = 0; i < deviceSetup.getNumAttributes(); ++i)
        if (deviceSetup.getAttributeValue(i).length() > orv::app::maxAudioSetupValueLength)
            ruleBroken("the device set-up holds no value JUCE reads slowly",
                deviceSetup.getAttributeName(i).toStdString() + " has "
                    + std::to_string(deviceSetup.getAttributeValue(i).length()) + " characters");
    for (const auto* child : deviceSetup.getChildIterator())
        requireShortValues(*child);
}

// The settings as a save writes them: JUCE's properties file stores a value that parses as XML as
// an element, and reads it back as that element's text, so such a value comes back in the form
// JUCE's writer gives it (every non-ASCII character a reference, its own quotes and blanks).
juce::StringPairArray asSaved(const juce::StringPairArray& settings)
{
    juce::StringPairArray saved { settingsIgnoreCase };
    for (int i = 0; i < settings.size(); ++i)
    {
        auto value = settings.getAllValues()[i];
        if (const auto element = juce::parseXML(value))
            value = element->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
        saved.set(settings.getAllKeys()[i], value);
    }
    return saved;
}

// Whether every value of `a` is made of the same bytes as the value of its key in `b`: JUCE
// compares strings by the characters it decodes, which bytes that are not UTF-8 share with other
// text (a Latin-1 E9 before a 't' and a tab).
bool sameBytes(const juce::StringPairArray& a, const juce::StringPairArray& b)
{
    for (int i = 0; i < a.size(); ++i)
        if (a.getAllValues()[i].toStdString() != b[a.getAllKeys()[i]].toStdString())
            return false;
    return true;
}

// One start and quit of the application on the settings in `folder`. With `chosenStateFile`, the
// session stores it as the last state file chosen in the window's options menu, as JUCE's file
// chooser names it (the bytes of a folder's listing: any bytes but zero), and keeps every value
// only in a form the next start reads back as it was, as the application does before it saves.
Start startAndQuit(const juce::File& folder, OrvAudioProcessor& processor, const juce::String* chosenStateFile = nullptr)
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
    if (deviceSetup != nullptr)
        requireShortValues(*deviceSetup);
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
    if (chosenStateFile != nullptr)
    {
        settings.setValue("lastStateFile", *chosenStateFile);
        orv::app::keepOnlyWhatTheNextStartReads(settings, [&](const juce::String& line) { start.told.add(line); });
    }
    start.settings = settings.getAllProperties();
    if (! properties.saveIfNeeded())
        ruleBroken("the settings are saved", settings.getFile().getFullPathName().toStdString());
    return start;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        const std::string mark = "\xef\xbb\xbf";
        const auto* bytes = reinterpret_cast<const char*>(data);
        if (size < mark.size() || std::memcmp(bytes, mark.data(), mark.size()) != 0)
        {
            const auto limits = XmlTextLimits::settingsFile();
            const auto plain = checkXmlFile(bytes, size, limits);
            const auto marked = mark + std::string(bytes, size);
            const auto withMark = checkXmlFile(marked.data(), marked.size(), limits);
            // The mark is among the 8 KiB JUCE reads first for the root element's name.
            const bool tagPushedOut = withMark.refusal.startsWith("the root element's start tag ends after");
            if ((plain.accepted != withMark.accepted || plain.text != withMark.text) && ! tagPushedOut)
                ruleBroken("a byte-order mark changes nothing", plain.accepted ? withMark.refusal.toStdString() : "");
        }
    }

    auto& processor = startupProcessor();
    const auto folder = scratchFile("settings");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile("Orvanel.settings");
    if (! file.replaceWithData(data, size))
        ruleBroken("scratch file", "cannot write " + file.getFullPathName().toStdString());

    // The input's first bytes, up to a zero, are also the name of the file the first session
    // chose, in the root folder: a path as the chooser gives it, absolute.
    const auto chosenBytes = "/" + std::string(reinterpret_cast<const char*>(data), std::min(size, size_t { 1024 }));
    const juce::String chosenStateFile(juce::CharPointer_UTF8(chosenBytes.c_str()));
    const auto first = startAndQuit(folder, processor, &chosenStateFile);
    const auto second = startAndQuit(folder, processor);

    if (! second.told.isEmpty())
        ruleBroken("a saved settings file is read as saved",
            "the start after a save said: " + second.told.joinIntoString(" | ").toStdString());
    if (! (asSaved(first.settings) == second.settings) || ! sameBytes(asSaved(first.settings), second.settings))
        ruleBroken("a saved settings file is read as saved",
            "settings before: " + first.settings.getDescription().toStdString()
                + "; after: " + second.settings.getDescription().toStdString());
    if (first.processorState != second.processorState)
        ruleBroken("a saved settings file is read as saved", "the processor state differs after the save");

    folder.deleteRecursively();
    settle(processor);
    return 0;
}
