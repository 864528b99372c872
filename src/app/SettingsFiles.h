#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <unordered_map>

namespace orv::app
{

// False when JUCE's Base64 decoder (juce::MemoryBlock::fromBase64Encoding) would size its buffer
// from a byte count that cannot be sound. The decoder takes the decimal count before the first
// '.' as an int and allocates that many bytes before it decodes anything: a negative count
// becomes a size near 2^64 and ends the program with std::bad_alloc. The count is sound when it
// has no sign, lies below 2^31 (the decoded block goes on with an int size) and is no larger
// than the text after the '.' can carry (six bits a character), as JUCE's encoder writes it.
// Text without a '.' is sound: the decoder refuses it before it allocates anything.
bool base64SizeIsSound(const juce::String& text);

// The settings file as juce::PropertiesFile::saveAsXml writes these values: a value that parses
// as XML as an element, any other as the "val" attribute.
juce::MemoryBlock writtenAsSaved(const juce::StringPairArray& values);

// The largest settings file that is read: far beyond the tens of kilobytes the program writes
// (the processor state as Base64 text is the bulk of it), small enough to read at every start.
constexpr juce::int64 maxSettingsFileBytes = juce::int64 { 16 } << 20;

// The longest attribute value in the audio device set-up ("audioSetup") that is handed to JUCE.
// JUCE writes a device's active channels as a mask of one binary digit per channel and reads it
// back in time that grows with the square of its length (a mask of 1.6 million digits takes a
// minute); this takes masks of 16,384 channels and device names of any real length.
constexpr int maxAudioSetupValueLength = 16384;

// Opens the user settings of `properties` (whose storage parameters are set) so that no damage
// to the settings files stops the program from starting, keeping what can be kept:
// - a file whose bytes JUCE's parser must not see (anything but UTF-8, a zero byte, or nesting or
//   counts of elements, attributes or references far beyond anything the program writes, which
//   would overflow the parser's stack or stall it), or one with a value that JUCE would parse as
//   XML and that holds the like (the window parses the device set-up at every start, the file
//   every value at every save), is moved aside before JUCE reads it: the program starts with
//   default settings;
// - a file larger than maxSettingsFileBytes, or whose device set-up holds a value longer than
//   maxAudioSetupValueLength, is moved aside the same way;
// - an entry that is not a regular file (a folder, a named pipe, a device, or a link to one of
//   them) is left as it is and not read: JUCE's reader would wait for ever in a pipe or read a
//   device without end, and its save cannot replace a folder. The program starts with default
//   settings and saves nothing until the entry is a file again: a save would replace whatever the
//   user put there (a link to /dev/null to keep nothing, a pipe some tool feeds);
// - a file that JUCE cannot read as settings is copied aside before the next save replaces it;
// - a "filterState" whose size prefix is not sound (see above) is copied aside with its file and
//   replaced by empty text, so the processor keeps its default state and the other settings
//   stand.
// A file kept aside is named after the settings file with ".damaged" added; each case is told
// through `tell` in one line.
juce::PropertiesFile& openUserSettings(
    juce::ApplicationProperties& properties, const std::function<void(const juce::String&)>& tell);

// The values of a settings file as keepOnlyWhatTheNextStartReads last let them stand. Whether the
// next start reads a value back depends on its key and its text alone, so a value that is still
// the same text under the same key needs no second look: a session's checks then cost what
// changed since the one before, where the whole of a file near maxSettingsFileBytes costs the
// message thread a second or more. Values are held as the settings hold them (their text is
// shared, not copied).
struct CheckedSettingsValues
{
    struct KeyHash
    {
        size_t operator()(const juce::String& key) const noexcept { return static_cast<size_t>(key.hashCode64()); }
    };
    std::unordered_map<juce::String, juce::String, KeyHash> readable;
};

// Keeps every value of `settings` only in a form that openUserSettings reads back at the next
// start, as it was: a value that it would set the whole file aside for, as a save writes it, or
// one whose bytes are not UTF-8, which a save writes as the characters JUCE decodes from them and
// the next start reads as other text, is kept as empty text (no value would let the all-users
// file stand in for it). What the session stores can be such a value although the file it was
// read from passed: a path that reached JUCE in bytes that are not UTF-8 ("lastStateFile", the
// state file last chosen in the window's options menu, is where JUCE's file chooser opens), or a
// device name of what is no Unicode character, which JUCE's writer turns into a character
// reference that no reader takes (the device set-up is stored as XML text that JUCE has already
// written so). The processor state, the device set-up and the window must not be lost for such a
// value at the next start. Each value emptied is told through `tell` in one line.
// Only the values that differ from what `checked` holds are looked at; `checked` then holds the
// values that stand. Without `checked`, every value is looked at.
void keepOnlyWhatTheNextStartReads(juce::PropertiesFile& settings, CheckedSettingsValues& checked,
    const std::function<void(const juce::String&)>& tell);
void keepOnlyWhatTheNextStartReads(
    juce::PropertiesFile& settings, const std::function<void(const juce::String&)>& tell);

// Whether two sets of settings values are the same, key for key in the same order: at once for a
// value that still shares its text with the other (taken from the settings and not set since),
// byte for byte otherwise.
bool sameValues(const juce::StringPairArray& a, const juce::StringPairArray& b);

// Applies keepOnlyWhatTheNextStartReads to the settings after each change, before JUCE saves
// them: JUCE's properties file posts its change message as the value is set and saves on a timer
// it starts after that, so the message is handled first. `checked` is the session's, which the
// checks at quit go on with.
class KeepSettingsReadable final : private juce::ChangeListener
{
public:
    KeepSettingsReadable(juce::PropertiesFile& settings, CheckedSettingsValues& checked,
        std::function<void(const juce::String&)> tell);
    ~KeepSettingsReadable() override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    juce::PropertiesFile& settings;
    CheckedSettingsValues& checked;
    const std::function<void(const juce::String&)> tell;
};

// Saves what changed in `properties` (with keepOnlyWhatTheNextStartReads applied to the user
// settings first, with `checked` where given) and tells in one line when the settings file cannot
// be written (unless opening it already said that nothing is saved). True when all is on disk.
bool saveUserSettings(juce::ApplicationProperties& properties, CheckedSettingsValues& checked,
    const std::function<void(const juce::String&)>& tell);
bool saveUserSettings(juce::ApplicationProperties& properties, const std::function<void(const juce::String&)>& tell);

} // namespace orv::app
