#include "app/ApplicationSettings.h"

namespace orv::app
{

juce::PropertiesFile::Options applicationSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Orvanel";
    options.filenameSuffix = ".settings";
#if JUCE_LINUX || JUCE_BSD
    // Without a folder JUCE would make a hidden folder of its own in the home folder; the
    // place Linux users look for settings is ~/.config, as for JUCE's own standalone apps.
    options.folderName = "~/.config";
#else
    options.folderName = "";
#endif
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

} // namespace orv::app
