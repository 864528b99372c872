#include "app/SettingsFiles.h"

#include "plugin/XmlTextCheck.h"

#include <cstdint>

namespace orv::app
{

bool base64SizeIsSound(const juce::String& text)
{
    const int dot = text.indexOfChar('.');
    if (dot < 0)
        return true;
    // Read as the decoder reads it (juce::String::getIntValue): blanks, a sign, then digits.
    auto character = text.getCharPointer().findEndOfWhitespace();
    if (*character == '-')
        return false;
    constexpr std::uint64_t intLimit = std::uint64_t { 1 } << 31;
    std::uint64_t declared = 0;
    for (; *character >= '0' && *character <= '9'; ++character)
    {
        declared = declared * 10 + static_cast<std::uint64_t>(*character - '0');
        if (declared >= intLimit)
            return false;
    }
    const auto carriedBits = static_cast<std::uint64_t>(text.length() - dot - 1) * 6;
    return declared * 8 <= carriedBits;
}

namespace
{

juce::File asideFileFor(const juce::File& file) { return file.getSiblingFile(file.getFileName() + ".damaged"); }

// Why JUCE's parser must not see the file's text, or empty when it may. The text is the one
// JUCE makes of the file's bytes (juce::String::createStringFromData, which reads bytes that
// are not UTF-8 as Windows-1252), so that a file JUCE reads safely is kept.
juce::String refusalOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData(bytes))
        return {};
    const auto text = juce::String::createStringFromData(bytes.getData(), static_cast<int>(bytes.getSize()));
    const auto check = checkXmlText(text.toRawUTF8(), text.getNumBytesAsUTF8(), XmlTextLimits::settingsFile());
    return check.accepted ? juce::String() : check.refusal;
}

} // namespace

juce::PropertiesFile& openUserSettings(
    juce::ApplicationProperties& properties, const std::function<void(const juce::String&)>& tell)
{
    const auto report
        = [&](const juce::File& file, const juce::String& damage, bool keptAside, const juce::String& consequence)
    {
        tell("The settings file " + file.getFullPathName() + " " + damage + ". "
            + (keptAside ? "It is kept as " + asideFileFor(file).getFullPathName() + "; " : juce::String())
            + "Orvanel starts with " + consequence + ".");
    };

    auto options = properties.getStorageParameters();
    juce::Array<juce::File> files;
    for (const bool commonToAllUsers : { false, true })
    {
        options.commonToAllUsers = commonToAllUsers;
        files.addIfNotAlreadyThere(options.getDefaultFile());
    }
    for (const auto& file : files)
    {
        if (! file.existsAsFile())
            continue;
        const auto refusal = refusalOf(file);
        if (refusal.isNotEmpty())
            report(file, "is damaged (" + refusal + ")", file.moveFileTo(asideFileFor(file)), "default settings");
    }

    auto& settings = *properties.getUserSettings();
    const auto file = settings.getFile();
    if (file.existsAsFile() && ! settings.isValidFile())
        report(file, "cannot be read as settings", file.copyFileTo(asideFileFor(file)), "default settings");
    if (! base64SizeIsSound(settings.getValue("filterState")))
    {
        report(file, "holds a processor state whose size cannot be sound", file.copyFileTo(asideFileFor(file)),
            "its default state");
        // Empty text rather than no key: the all-users file would stand in for a missing key.
        settings.setValue("filterState", juce::String());
    }
    return settings;
}

} // namespace orv::app
