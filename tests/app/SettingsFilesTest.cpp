// The settings file as the application opens it: the size that JUCE's Base64 decoder allocates
// before it decodes anything (only a size the decoder can take with what follows it is sound),
// what is set aside before JUCE reads it, what is not read at all, what a session's saves keep,
// and a save that fails.

#include "app/ApplicationSettings.h"
#include "app/SettingsFiles.h"
#include "app_support/JuceTestEnvironment.h"
#include "support/LongPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(SettingsFiles, StateSizeIsSoundOnlyWhenTheDecoderCanTakeIt)
{
    struct Row
    {
        const char* text;
        bool sound;
    };
    // The decoder reads the size as juce::String::getIntValue does: blanks, a minus, digits.
    const Row rows[] {
        { "", true }, // no '.': the decoder refuses it before it allocates
        { "AAAA", true },
        { "3.AAAA", true }, // four characters carry 24 bits
        { "4.AAAA", false },
        { " 3.AAAA", true },
        { "\t3.AAAA", true },
        { "0.", true },
        { "+5.AAAA", true }, // no sign but '-' is read: the size is 0
        { "-5.AAAA", false },
        { " -5.AAAA", false },
        { " -5.", false },
        { "\t-5.", false },
        { "\n\r -5.AAAAAAAA", false },
        { " 2147483648.", false },
        { "2147483648.AAAA", false },
        { "4294967301.AAAAAAAA", false }, // wraps round to 5 in the decoder
        { "99999999999999999999.AAAA", false },
        { "1000000000.AAAA", false },
    };
    for (const auto& row : rows)
        EXPECT_EQ(orv::app::base64SizeIsSound(row.text), row.sound) << "\"" << row.text << "\"";
}

namespace
{

// A folder of settings files of its own, opened with the application's own options as the
// application opens them; gone with the object.
struct SettingsFolder
{
    SettingsFolder()
        // Named after this process: ctest runs each test in a process of its own, many at once,
        // and a name free when looked at is not free when another process takes it meanwhile.
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                .getNonexistentChildFile("orv-settings-" + juce::String(::getpid()), ""))
    {
        folder.createDirectory();
    }
    ~SettingsFolder() { folder.deleteRecursively(); }

    juce::PropertiesFile::Options options() const
    {
        auto options = orv::app::applicationSettingsOptions();
        options.folderName = folder.getFullPathName();
        return options;
    }
    juce::File file() const { return options().getDefaultFile(); }
    juce::File aside() const { return file().getSiblingFile(file().getFileName() + ".damaged"); }

    // The settings as the application finds them at start, and what it told.
    juce::StringPairArray open(juce::StringArray& told) const
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters(options());
        auto& settings = orv::app::openUserSettings(properties, [&](const juce::String& line) { told.add(line); });
        return settings.getAllProperties();
    }

    juce::File folder;
};

// The audio device set-up as JUCE's device manager writes it: one binary digit per channel.
std::unique_ptr<juce::XmlElement> deviceSetup(const juce::String& outputName, int channels)
{
    auto setup = std::make_unique<juce::XmlElement>("DEVICESETUP");
    setup->setAttribute("deviceType", "JACK");
    setup->setAttribute("audioOutputDeviceName", outputName);
    setup->setAttribute("audioInputDeviceName", outputName);
    setup->setAttribute("audioDeviceRate", 48000.0);
    setup->setAttribute("audioDeviceBufferSize", 256);
    juce::BigInteger mask;
    mask.setRange(0, channels, true);
    setup->setAttribute("audioDeviceInChans", mask.toString(2));
    setup->setAttribute("audioDeviceOutChans", mask.toString(2));
    return setup;
}

bool writeBytes(const juce::File& file, const std::string& bytes)
{
    return file.replaceWithData(bytes.data(), bytes.size());
}

std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block.toString().toStdString();
}

} // namespace

// What JUCE's properties file writes, with the longest path Linux takes in any script as the last
// state file, a device named in it and the widest channel mask the check takes, opens as it was
// written: nothing is told, nothing set aside, every value read back. So does the same file after
// a UTF-8 byte-order mark that an editor put before it.
TEST(SettingsFiles, WhatThePropertiesFileWritesOpensAsWritten)
{
    for (const auto& script : orv::test::scripts())
        for (const bool byteOrderMark : { false, true })
        {
            SCOPED_TRACE(testing::Message() << script.name << (byteOrderMark ? " after a byte-order mark" : ""));
            SettingsFolder folder;
            const auto path = orv::test::longPath("/home", script.letters, orv::test::longestPathBytes);
            juce::StringPairArray written;
            {
                juce::PropertiesFile settings(folder.options());
                settings.setValue("lastStateFile", path);
                settings.setValue("filterState", juce::MemoryBlock(24, true).toBase64Encoding());
                const auto setup = deviceSetup(path.substring(0, 1000), orv::app::maxAudioSetupValueLength);
                settings.setValue("audioSetup", setup.get());
                written = settings.getAllProperties();
                ASSERT_TRUE(settings.save());
            }
            if (byteOrderMark)
            {
                const auto text = bytesOf(folder.file());
                ASSERT_TRUE(writeBytes(folder.file(), "\xef\xbb\xbf" + text));
            }
            const auto before = bytesOf(folder.file());

            juce::StringArray told;
            const auto read = folder.open(told);
            EXPECT_TRUE(told.isEmpty()) << told.joinIntoString("\n");
            EXPECT_FALSE(folder.aside().exists());
            EXPECT_EQ(bytesOf(folder.file()), before);
            EXPECT_EQ(read["lastStateFile"], path);
            EXPECT_TRUE(read == written) << read.getDescription();
        }
}

// Settings files that must not reach JUCE are set aside whole, and the user is told where.
TEST(SettingsFiles, SetsAsideWhatJuceMustNotRead)
{
    const auto properties = [](const juce::String& values)
    { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + values + "</PROPERTIES>\n"; };
    const auto setupWith = [&](const juce::String& attributes)
    { return properties("<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" " + attributes + "/></VALUE>"); };
    const juce::String tooLong(juce::String::repeatedString("1", orv::app::maxAudioSetupValueLength + 1));
    struct Case
    {
        const char* what;
        juce::String text;
    };
    const std::vector<Case> cases {
        // JUCE parses a value whose first character after blanks is '<' (at every save), and loops
        // for ever on an instruction before text: blanks must not hide the value from the check.
        { "a value of XML after a blank", properties("<VALUE name=\"x\" val=\" &lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;\"/>") },
        { "a value of XML after blanks",
            properties("<VALUE name=\"x\" val=\"&#9;&#10; &lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;\"/>") },
        // JUCE reads a channel mask in time that grows with the square of its length.
        { "an input channel mask too long", setupWith("audioDeviceInChans=\"" + tooLong + "\"") },
        { "an output channel mask too long", setupWith("audioDeviceOutChans=\"" + tooLong + "\"") },
        { "a device name too long", setupWith("audioOutputDeviceName=\"" + tooLong + "\"") },
        { "a MIDI input too long",
            properties("<VALUE name=\"audioSetup\"><DEVICESETUP><MIDIINPUT name=\"" + tooLong
                + "\"/></DEVICESETUP></VALUE>") },
        // Read from element text, 10,000 '&' cost the parser little; saved, they come back as an
        // attribute of 10,000 references, which would be set aside only at the start after.
        { "a value whose saved form is refused",
            properties("<VALUE name=\"x\">" + juce::String::repeatedString("&amp;", 10000) + "</VALUE>") },
        // A key of 17,000 letters written as UTF-8 costs the parser nothing; saved, every letter
        // comes back as a reference.
        { "a key whose saved form is refused",
            properties("<VALUE name=\"" + juce::String::repeatedString(juce::CharPointer_UTF8("\xd0\x96"), 17000)
                + "\" val=\"x\"/>") },
        { "an input channel mask too long as text",
            properties("<VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP audioDeviceInChans=&quot;" + tooLong
                + "&quot;/&gt;\"/>") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SettingsFolder folder;
        ASSERT_TRUE(writeBytes(folder.file(), c.text.toStdString()));
        juce::StringArray told;
        const auto read = folder.open(told);
        EXPECT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(folder.aside().getFullPathName())) << told[0];
        EXPECT_TRUE(bytesOf(folder.aside()) == c.text.toStdString()) << "the file was not kept as it was";
        EXPECT_FALSE(read.containsKey("x"));
        EXPECT_FALSE(read.containsKey("audioSetup"));
    }

    // A file larger than any the program writes is not read at all.
    SettingsFolder folder;
    ASSERT_TRUE(writeBytes(folder.file(), setupWith("deviceType=\"JACK\"").toStdString()));
    ASSERT_EQ(::truncate(folder.file().getFullPathName().toRawUTF8(), static_cast<off_t>(orv::app::maxSettingsFileBytes + 1)), 0);
    juce::StringArray told;
    EXPECT_FALSE(folder.open(told).containsKey("audioSetup"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("larger than")) << told[0];
    EXPECT_EQ(folder.aside().getSize(), orv::app::maxSettingsFileBytes + 1);
}

// The largest settings file that is read is 16 MiB: a file of exactly 16,777,216 bytes opens as
// written, and one byte more is set aside whole, with the reason.
TEST(SettingsFiles, ReadsAFileOfSixteenMebibytesAndSetsAsideOneByteLarger)
{
    constexpr size_t sixteenMebibytes = 16777216;
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"pad\" val=\"";
    const std::string tail = "\"/>\n</PROPERTIES>\n";
    for (const size_t size : { sixteenMebibytes, sixteenMebibytes + 1 })
    {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        const auto padding = size - head.size() - tail.size();
        SettingsFolder folder;
        ASSERT_TRUE(writeBytes(folder.file(), head + std::string(padding, 'x') + tail));
        ASSERT_EQ(folder.file().getSize(), static_cast<juce::int64>(size));
        juce::StringArray told;
        const auto read = folder.open(told);
        if (size == sixteenMebibytes)
        {
            EXPECT_TRUE(told.isEmpty()) << told.joinIntoString("\n");
            EXPECT_FALSE(folder.aside().exists());
            EXPECT_EQ(read["pad"].length(), static_cast<int>(padding));
        }
        else
        {
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].contains("larger than 16777216 bytes")) << told[0];
            EXPECT_EQ(folder.aside().getSize(), static_cast<juce::int64>(size));
            EXPECT_FALSE(read.containsKey("pad"));
        }
    }
}

// A settings entry that is not a regular file is neither read (JUCE would wait for ever for a
// pipe's writer, or read a device until memory runs out) nor replaced at a save: the program
// starts with default settings, keeps none, and says so once. A link to a file is followed.
TEST(SettingsFiles, AnEntryThatIsNotAFileIsNeitherReadNorReplaced)
{
    struct Case
    {
        const char* what;
        std::function<bool(const juce::File&)> make;
        const char* told;
        mode_t type;
    };
    const std::vector<Case> cases {
        { "a named pipe", [](const juce::File& f) { return ::mkfifo(f.getFullPathName().toRawUTF8(), 0600) == 0; },
            "a named pipe", S_IFIFO },
        { "a link to /dev/zero", [](const juce::File& f) { return ::symlink("/dev/zero", f.getFullPathName().toRawUTF8()) == 0; },
            "a device", S_IFCHR },
        { "a folder", [](const juce::File& f) { return f.createDirectory().wasOk(); }, "a folder", S_IFDIR },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SettingsFolder folder;
        const auto entry = folder.file();
        ASSERT_TRUE(c.make(entry));
        // Keeps opening the pipe for writing without waiting: should a reader wait in open, it is
        // let go (and seen), so that a wrong reading fails the test instead of hanging it.
        std::atomic<bool> done { false };
        std::atomic<bool> pipeOpened { false };
        std::thread writer(
            [&]
            {
                while (c.type == S_IFIFO && ! done.load())
                {
                    const int handle = ::open(entry.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                    if (handle >= 0)
                    {
                        pipeOpened = true;
                        ::close(handle);
                    }
                    juce::Thread::sleep(1);
                }
            });
        juce::StringArray told;
        {
            juce::ApplicationProperties properties;
            properties.setStorageParameters(folder.options());
            auto& settings
                = orv::app::openUserSettings(properties, [&](const juce::String& line) { told.add(line); });
            EXPECT_EQ(settings.getAllProperties().size(), 0);
            settings.setValue("shouldMuteInput", false);
            EXPECT_FALSE(orv::app::saveUserSettings(properties, [&](const juce::String& line) { told.add(line); }));
        }
        done = true;
        writer.join();
        EXPECT_FALSE(pipeOpened) << "the pipe was opened for reading";
        ASSERT_EQ(told.size(), 1) << told.joinIntoString("\n");
        EXPECT_TRUE(told[0].contains(entry.getFullPathName() + " is " + c.told + ", not a file")) << told[0];
        EXPECT_TRUE(told[0].contains("does not save")) << told[0];
        struct stat info {};
        ASSERT_EQ(::stat(entry.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ(info.st_mode & S_IFMT, c.type) << "the entry was replaced";
        EXPECT_FALSE(folder.aside().exists());
    }

    // A link to a settings file is read and written through.
    SettingsFolder folder;
    const auto target = folder.folder.getChildFile("elsewhere.settings");
    {
        juce::PropertiesFile settings(target, folder.options());
        settings.setValue("windowX", 12);
        ASSERT_TRUE(settings.save());
    }
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), folder.file().getFullPathName().toRawUTF8()), 0);
    juce::StringArray told;
    EXPECT_EQ(folder.open(told)["windowX"], "12");
    EXPECT_TRUE(told.isEmpty()) << told.joinIntoString("\n");
}

namespace
{

// A folder below `parent` whose name is these bytes, as JUCE names it when it lists `parent` (as
// its file chooser does): a path that holds the bytes as they are. None when it cannot be made.
juce::File folderNamedInBytes(const juce::File& parent, const std::string& bytes)
{
    const auto path = parent.getFullPathName().toStdString() + "/" + bytes;
    if (::mkdir(path.c_str(), 0700) != 0)
        return {};
    for (const auto& entry : juce::RangedDirectoryIterator(parent, false, "*", juce::File::findDirectories))
        if (entry.getFile().getFullPathName().toStdString() == path)
            return entry.getFile();
    return {};
}

} // namespace

// What a session stores is saved so that the next start reads the file: the settings an earlier
// session left (the processor state, the device set-up, the window, the last state file) come
// back, each value stored now as it was stored where the start takes it, and where it would not
// (its bytes are not UTF-8, so that JUCE writes it as a reference that no reader takes or as
// other text, or it holds more than the start reads) as empty text, told in one line. So it is
// whether JUCE saves the settings itself after the change or the program saves them at quit,
// without a message loop in between; and so it is when the session's checks have already let the
// key's earlier value stand (each check looks only at what changed since the one before).
TEST(SettingsFiles, WhatASessionStoresIsSavedSoThatTheNextStartReadsTheFile)
{
    SettingsFolder places;
    struct Case
    {
        juce::String what;
        juce::String key;
        std::function<void(juce::PropertySet&)> store;
        bool kept;
    };
    const auto lastStateFileIn = [&](const std::string& folderBytes) -> std::function<void(juce::PropertySet&)>
    {
        const auto folder = folderNamedInBytes(places.folder, folderBytes);
        EXPECT_TRUE(folder.isDirectory()) << "cannot make a folder named so";
        const auto path = folder.getChildFile("session.orvstate").getFullPathName();
        return [path](juce::PropertySet& settings) { settings.setValue("lastStateFile", path); };
    };
    // JUCE's JACK device list names a device after its client as the server gives the name.
    const auto deviceNamed = [](const std::string& nameBytes) -> std::function<void(juce::PropertySet&)>
    {
        const juce::String name(juce::CharPointer_UTF8(nameBytes.c_str()));
        return [name](juce::PropertySet& settings) { settings.setValue("audioSetup", deviceSetup(name, 2).get()); };
    };
    std::vector<Case> cases {
        { "a state file in a folder named with an unpaired surrogate", "lastStateFile", lastStateFileIn("\xed\xa0\x80"),
            false },
        { "a state file in a folder named with a trailing surrogate", "lastStateFile", lastStateFileIn("x\xed\xbf\xbfy"),
            false },
        { "a state file in a folder named beyond U+10FFFF", "lastStateFile", lastStateFileIn("\xf4\x90\x80\x80"), false },
        { "a device named with an unpaired surrogate", "audioSetup", deviceNamed("out \xed\xa0\x80"), false },
        // JUCE's file chooser takes a name typed or pasted at any length; every '&' is a reference.
        { "a state file name typed beyond what the start reads", "lastStateFile",
            [](juce::PropertySet& settings)
            { settings.setValue("lastStateFile", "/home/" + juce::String::repeatedString("&", 20000)); },
            false },
        { "a device named in every script", "audioSetup", deviceNamed("a \xd0\x96\xe4\xb8\xad\xf0\x9f\x8e\xa7&<>\"'"),
            true },
        { "a state file in a folder named in UTF-8", "lastStateFile", lastStateFileIn("\xd0\x96\xe4\xb8\xad"), true },
        // Bytes that JUCE decodes into ordinary characters, which the next start reads as another path.
        { "a state file in a folder named in Latin-1", "lastStateFile", lastStateFileIn("latin1-\xe9t\xe9"), false },
        { "a state file in a folder named with an overlong letter", "lastStateFile", lastStateFileIn("\xc1\x81"), false },
        { "a state file in a folder named with a character cut short", "lastStateFile", lastStateFileIn("x\xe2\x82 y"),
            false },
        { "a state file in a folder named in Cyrillic", "lastStateFile",
            lastStateFileIn("\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c"), true },
        { "a state file in a folder named with an emoji of four bytes", "lastStateFile",
            lastStateFileIn("\xf0\x9f\x8e\xa7"), true },
    };
    for (const auto& script : orv::test::scripts())
    {
        const auto path = orv::test::longPath("/home", script.letters, orv::test::longestPathBytes);
        cases.push_back({ juce::String("the longest path in ") + script.name, "lastStateFile",
            [path](juce::PropertySet& settings) { settings.setValue("lastStateFile", path); }, true });
    }

    const auto state = juce::MemoryBlock(300, true).toBase64Encoding();
    for (const auto& c : cases)
        for (const bool juceSaves : { true, false })
        {
            SCOPED_TRACE(c.what + (juceSaves ? ", saved by JUCE after the change" : ", saved at quit"));
            SettingsFolder folder;
            {
                juce::PropertiesFile earlier(folder.options());
                earlier.setValue("filterState", state);
                earlier.setValue("audioSetup", deviceSetup("system", 2).get());
                earlier.setValue("windowX", 40);
                earlier.setValue("lastStateFile", "/home/earlier.orvstate");
                ASSERT_TRUE(earlier.save());
            }
            juce::StringArray told;
            const auto tell = [&](const juce::String& line) { told.add(line); };
            juce::StringPairArray stored;
            {
                auto options = folder.options();
                // JUCE saves this long after a change; the order of the two is what counts.
                options.millisecondsBeforeSaving = 1;
                juce::ApplicationProperties properties;
                properties.setStorageParameters(options);
                auto& settings = orv::app::openUserSettings(properties, tell);
                orv::app::CheckedSettingsValues checked;
                orv::app::KeepSettingsReadable keepReadable(settings, checked, tell);
                // The window moved: the first check lets the earlier values stand.
                settings.setValue("windowY", 30);
                ASSERT_TRUE(orv::test::runPostedMessages());
                ASSERT_EQ(checked.readable.count(c.key), 1u);
                c.store(settings);
                stored = settings.getAllProperties();
                if (juceSaves)
                    ASSERT_TRUE(orv::test::runMessageLoopUntil(
                        [&] { return ! settings.needsToBeSaved(); }, orv::test::hangGuardMs));
                else
                    ASSERT_TRUE(orv::app::saveUserSettings(properties, checked, tell));
            }
            if (c.kept)
                EXPECT_TRUE(told.isEmpty()) << told.joinIntoString("\n");
            else
            {
                EXPECT_EQ(told.size(), 1) << told.joinIntoString("\n");
                EXPECT_TRUE(told[0].startsWith("The setting \"" + c.key + "\" is kept empty")) << told[0];
            }

            juce::StringArray toldAtStart;
            const auto read = folder.open(toldAtStart);
            EXPECT_TRUE(toldAtStart.isEmpty()) << toldAtStart.joinIntoString("\n");
            EXPECT_FALSE(folder.aside().exists());
            EXPECT_EQ(read["filterState"], state);
            EXPECT_EQ(read["windowX"], "40");
            EXPECT_EQ(read["windowY"], "30");
            EXPECT_EQ(read[c.key], c.kept ? stored[c.key] : juce::String());
            EXPECT_EQ(read.size(), stored.size()) << read.getDescription();
        }
}

// A save that cannot write the file says so in one line; one that can says nothing.
TEST(SettingsFiles, AFailedSaveIsToldInOneLine)
{
    SettingsFolder folder;
    for (const bool writable : { true, false })
    {
        SCOPED_TRACE(writable ? "writable" : "below a file");
        auto options = folder.options();
        if (! writable)
        {
            // Nothing can be made below a file, not even by root.
            const auto blocker = folder.folder.getChildFile("a-file");
            ASSERT_TRUE(blocker.replaceWithText("x"));
            options.folderName = blocker.getFullPathName();
        }
        juce::ApplicationProperties properties;
        properties.setStorageParameters(options);
        juce::StringArray told;
        const auto tell = [&](const juce::String& line) { told.add(line); };
        orv::app::openUserSettings(properties, tell).setValue("windowX", 3);
        EXPECT_EQ(orv::app::saveUserSettings(properties, tell), writable);
        if (writable)
            EXPECT_TRUE(told.isEmpty()) << told.joinIntoString("\n");
        else
        {
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].contains(options.getDefaultFile().getFullPathName() + " cannot be written")) << told[0];
        }
    }
}
