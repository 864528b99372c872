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

// JUCE's properties file: the root element's name and the elements and attributes of a value.
const char* const propertiesTag = "PROPERTIES";
const char* const valueTag = "VALUE";
const char* const nameAttribute = "name";
const char* const valueAttribute = "val";

// Why a value of the file must not be handed to JUCE's parser, or empty when it may. JUCE parses
// values as XML: the window the audio device set-up ("audioSetup") at every start, and the
// properties file every value at every save, to learn whether to write it as an element. Text
// whose first character after JUCE's blanks is not '<' is not looked into any further.
juce::String refusalOfValue(const juce::String& value)
{
    if (*value.getCharPointer().findEndOfWhitespace() != '<')
        return {};
    const auto check = checkXmlText(value.toRawUTF8(), value.getNumBytesAsUTF8(), XmlTextLimits::settingsFile());
    return check.accepted ? juce::String() : check.refusal;
}

// Why JUCE must not read the file, or empty when it may: the file's very bytes as JUCE's parser
// reads them, then every value as JUCE makes it of the file (juce::PropertiesFile::loadAsXml:
// an element inside a "VALUE" as single-line text, otherwise the "val" attribute).
juce::String refusalOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData(bytes))
        return {};
    const auto check = checkXmlFile(bytes.getData(), bytes.getSize(), XmlTextLimits::settingsFile());
    if (! check.accepted)
        return check.refusal;

    const auto document = juce::parseXMLIfTagMatches(check.text, propertiesTag);
    if (document == nullptr)
        return {}; // not settings: JUCE refuses it as a whole
    for (auto* element : document->getChildWithTagNameIterator(valueTag))
    {
        const auto name = element->getStringAttribute(nameAttribute);
        if (name.isEmpty())
            continue;
        const auto* child = element->getFirstChildElement();
        const auto value = child != nullptr
            ? child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
            : element->getStringAttribute(valueAttribute);
        const auto refusal = refusalOfValue(value);
        if (refusal.isNotEmpty())
            return "the value of \"" + name + "\": " + refusal;
    }
    return {};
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
