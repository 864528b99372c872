#include "app/SettingsFiles.h"

#include "plugin/XmlTextCheck.h"

#include <cstdint>
#include <cstring>

#include <sys/stat.h>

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
const char* const audioSetupKey = "audioSetup";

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

// Why the device set-up must not reach JUCE's device manager, or empty when it may.
juce::String refusalOfAudioSetup(const juce::XmlElement& setup)
{
    for (int i = 0; i < setup.getNumAttributes(); ++i)
        if (setup.getAttributeValue(i).length() > maxAudioSetupValueLength)
            return "\"" + setup.getAttributeName(i) + "\" in \"" + setup.getTagName() + "\" is longer than "
                + juce::String(maxAudioSetupValueLength) + " characters";
    for (const auto* child : setup.getChildIterator())
    {
        const auto refusal = refusalOfAudioSetup(*child);
        if (refusal.isNotEmpty())
            return refusal;
    }
    return {};
}

} // namespace

juce::MemoryBlock writtenAsSaved(const juce::StringPairArray& values)
{
    juce::XmlElement saved(propertiesTag);
    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = saved.createNewChildElement(valueTag);
        element->setAttribute(nameAttribute, values.getAllKeys()[i]);
        if (auto child = juce::parseXML(values.getAllValues()[i]))
            element->addChildElement(child.release());
        else
            element->setAttribute(valueAttribute, values.getAllValues()[i]);
    }
    juce::MemoryOutputStream written;
    saved.writeTo(written, {});
    return written.getMemoryBlock();
}

namespace
{

// Why a settings file of this many bytes is not read, or empty when it may be.
juce::String refusalOfSize(juce::int64 bytes)
{
    return bytes > maxSettingsFileBytes ? "larger than " + juce::String(maxSettingsFileBytes) + " bytes"
                                        : juce::String();
}

// Why JUCE must not read a settings file of these bytes, or empty when it may: the very bytes as
// JUCE's parser reads them, then every value as JUCE makes it of the file
// (juce::PropertiesFile::loadAsXml: an element inside a "VALUE" as single-line text, otherwise
// the "val" attribute). The bytes are at most maxSettingsFileBytes.
juce::String refusalOfBytes(const void* bytes, size_t size)
{
    const auto check = checkXmlFile(bytes, size, XmlTextLimits::settingsFile());
    if (! check.accepted)
        return check.refusal;

    const auto document = juce::parseXMLIfTagMatches(check.text, propertiesTag);
    if (document == nullptr)
        return {}; // not settings: JUCE refuses it as a whole
    juce::StringPairArray values(false); // the keys as the properties file holds them
    for (auto* element : document->getChildWithTagNameIterator(valueTag))
    {
        const auto name = element->getStringAttribute(nameAttribute);
        if (name.isEmpty())
            continue;
        const auto* child = element->getFirstChildElement();
        const auto value = child != nullptr
            ? child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
            : element->getStringAttribute(valueAttribute);
        auto refusal = refusalOfValue(value);
        if (refusal.isEmpty() && name == audioSetupKey)
            if (const auto setup = juce::parseXML(value))
                refusal = refusalOfAudioSetup(*setup);
        if (refusal.isNotEmpty())
            return "the value of \"" + name + "\": " + refusal;
        values.set(name, value);
    }

    // What the next save writes must pass at the next start: a value read from element text, or
    // from an attribute with few references, is written back as an attribute in which JUCE
    // escapes every '&', '<', '>', quote and non-ASCII character, and a value of many of those
    // costs the parser its length for each one. Refused now, the file is set aside once, at the
    // start that can tell why, not after a session that was saved into it.
    const auto written = writtenAsSaved(values);
    const auto again = checkXmlFile(written.getData(), written.getSize(), XmlTextLimits::settingsFile());
    return again.accepted ? juce::String() : "as the next save would write it: " + again.refusal;
}

// Why the start must not hand the settings file to JUCE, or empty when it may. The file is a
// regular file.
juce::String refusalOf(const juce::File& file, juce::int64 size)
{
    if (const auto refusal = refusalOfSize(size); refusal.isNotEmpty())
        return refusal;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData(bytes))
        return {};
    return refusalOfBytes(bytes.getData(), bytes.getSize());
}

// Why the next start would set aside a settings file that a save writes with this value alone,
// or empty when it would read it.
juce::String refusalAtNextStart(const juce::String& key, const juce::String& value)
{
    juce::StringPairArray values(false);
    values.set(key, value);
    const auto written = writtenAsSaved(values);
    if (const auto refusal = refusalOfSize(static_cast<juce::int64>(written.getSize())); refusal.isNotEmpty())
        return refusal;
    return refusalOfBytes(written.getData(), written.getSize());
}

// Whether two texts are the same: at once when they share their characters, as a value that the
// settings still hold does with what was checked of it; else byte by byte.
bool sameText(const juce::String& a, const juce::String& b)
{
    return a.getCharPointer() == b.getCharPointer() || std::strcmp(a.toRawUTF8(), b.toRawUTF8()) == 0;
}

// What a settings entry that is not a regular file is, for the user; empty for a regular file.
juce::String kindOfNonFile(const struct stat& info)
{
    if (S_ISREG(info.st_mode))
        return {};
    if (S_ISDIR(info.st_mode))
        return "a folder";
    if (S_ISFIFO(info.st_mode))
        return "a named pipe";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "a device";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    return "not a regular file";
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
    bool entryIsNoFile = false;
    for (const auto& file : files)
    {
        // What the path leads to, links followed: a missing file or a link to nothing leaves
        // nothing to read, as JUCE finds.
        struct stat info {};
        if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
            continue;
        const auto kind = kindOfNonFile(info);
        if (kind.isNotEmpty())
        {
            report(file, "is " + kind + ", not a file", false, "default settings and does not save them");
            entryIsNoFile = true;
            continue;
        }
        const auto refusal = refusalOf(file, static_cast<juce::int64>(info.st_size));
        if (refusal.isNotEmpty())
            report(file, "is damaged (" + refusal + ")", file.moveFileTo(asideFileFor(file)), "default settings");
    }
    if (entryIsNoFile)
    {
        // JUCE's properties file reads whatever its path leads to as it opens: it is given one
        // that cannot lead anywhere (nothing lies below a device), and never saves.
        auto unread = properties.getStorageParameters();
        unread.folderName = "/dev/null";
        unread.doNotSave = true;
        properties.setStorageParameters(unread);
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

bool sameValues(const juce::StringPairArray& a, const juce::StringPairArray& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (! sameText(a.getAllKeys().getReference(i), b.getAllKeys().getReference(i))
            || ! sameText(a.getAllValues().getReference(i), b.getAllValues().getReference(i)))
            return false;
    return true;
}

void keepOnlyWhatTheNextStartReads(juce::PropertiesFile& settings, CheckedSettingsValues& checked,
    const std::function<void(const juce::String&)>& tell)
{
    const juce::StringPairArray values = settings.getAllProperties(); // a copy: emptying changes it
    // Built anew, so that a value no longer in the settings is let go; what stands is moved over.
    decltype(checked.readable) readable;
    readable.reserve(static_cast<size_t>(values.size()));
    for (int i = 0; i < values.size(); ++i)
    {
        const auto& key = values.getAllKeys().getReference(i);
        const auto& value = values.getAllValues().getReference(i);
        if (const auto last = checked.readable.find(key); last != checked.readable.end() && sameText(last->second, value))
        {
            readable.insert(checked.readable.extract(last));
            continue;
        }
        juce::String why;
        // JUCE writes the characters it decodes from the value's bytes: bytes that are not UTF-8
        // (a path in a folder named in Latin-1) come back at the next start as other text, often
        // of ordinary characters (a Latin-1 E9 before a 't' as a tab), which names something else.
        if (! isUtf8Text(value))
            why = "its bytes are not UTF-8 text, which the next start would read back as other text";
        else if (const auto refusal = refusalAtNextStart(key, value); refusal.isNotEmpty())
            why = "as it was, it would make the next start set the settings file aside (" + refusal + ")";
        if (why.isNotEmpty())
        {
            settings.setValue(key, juce::String());
            tell("The setting \"" + key + "\" is kept empty: " + why + ".");
            continue; // looked at again as it then stands (the key alone may be what is refused)
        }
        readable.emplace(key, value);
    }
    checked.readable = std::move(readable);
}

void keepOnlyWhatTheNextStartReads(
    juce::PropertiesFile& settings, const std::function<void(const juce::String&)>& tell)
{
    CheckedSettingsValues none;
    keepOnlyWhatTheNextStartReads(settings, none, tell);
}

KeepSettingsReadable::KeepSettingsReadable(juce::PropertiesFile& settingsToKeep, CheckedSettingsValues& checkedSoFar,
    std::function<void(const juce::String&)> tellWith)
    : settings(settingsToKeep), checked(checkedSoFar), tell(std::move(tellWith))
{
    settings.addChangeListener(this);
}

KeepSettingsReadable::~KeepSettingsReadable() { settings.removeChangeListener(this); }

void KeepSettingsReadable::changeListenerCallback(juce::ChangeBroadcaster*)
{
    keepOnlyWhatTheNextStartReads(settings, checked, tell);
}

bool saveUserSettings(juce::ApplicationProperties& properties, const std::function<void(const juce::String&)>& tell)
{
    CheckedSettingsValues none;
    return saveUserSettings(properties, none, tell);
}

bool saveUserSettings(juce::ApplicationProperties& properties, CheckedSettingsValues& checked,
    const std::function<void(const juce::String&)>& tell)
{
    if (auto* settings = properties.getUserSettings())
        keepOnlyWhatTheNextStartReads(*settings, checked, tell);
    if (properties.saveIfNeeded())
        return true;
    if (! properties.getStorageParameters().doNotSave)
        if (const auto* settings = properties.getUserSettings())
            tell("The settings file " + settings->getFile().getFullPathName()
                + " cannot be written: the settings of this session are not kept.");
    return false;
}

} // namespace orv::app
