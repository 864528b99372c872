// What the quit watchdog writes when the message thread never finishes the quit: the settings as
// the orderly quit would have saved them, byte for byte as JUCE writes them, with the processor's
// state as it last changed and only values the next start reads back, and never over anything
// but a settings file.

#include "app/ApplicationSettings.h"
#include "app/SessionKeeper.h"
#include "app/SessionPicture.h"
#include "plugin/OrvAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A folder of its own, named after this process (ctest runs many test processes at once).
struct SessionScratch
{
    SessionScratch()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                .getNonexistentChildFile("orv-session-" + juce::String(::getpid()), ""))
    {
        folder.createDirectory();
    }
    ~SessionScratch() { folder.deleteRecursively(); }

    juce::File folder;
};

juce::MemoryBlock contentOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

juce::MemoryBlock contentOf(const char* text) { return juce::MemoryBlock(text, std::strlen(text)); }

mode_t fileModeOf(const juce::File& file)
{
    struct stat info {};
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode : 0;
}

} // namespace

TEST(SessionPicture, WritesTheLastBytesKeptOnlyOverASettingsFileOrInItsPlace)
{
    SessionScratch scratch;
    struct Place
    {
        const char* what;
        std::function<bool(const juce::File&)> make; // what the place holds before the watchdog writes
        bool written;
    };
    const Place places[] {
        { "nothing", [](const juce::File&) { return true; }, true },
        { "a settings file", [](const juce::File& f) { return f.replaceWithText("old"); }, true },
        { "a settings file only its owner reads",
            [](const juce::File& f)
            { return f.replaceWithText("old") && ::chmod(f.getFullPathName().toRawUTF8(), 0600) == 0; },
            true },
        { "a folder", [](const juce::File& f) { return f.createDirectory().wasOk(); }, false },
        { "a named pipe", [](const juce::File& f) { return ::mkfifo(f.getFullPathName().toRawUTF8(), 0644) == 0; },
            false },
    };
    int index = 0;
    for (const auto& place : places)
    {
        SCOPED_TRACE(place.what);
        const auto file = scratch.folder.getChildFile("place" + juce::String(++index) + ".settings");
        ASSERT_TRUE(place.make(file));
        const auto modeBefore = fileModeOf(file);

        orv::app::SessionPicture picture;
        picture.keep(file, contentOf("first"));
        picture.keep(file, contentOf("<PROPERTIES/>"));
        EXPECT_EQ(picture.writeOut(), place.written);

        if (place.written)
        {
            EXPECT_EQ(file.loadFileAsString(), "<PROPERTIES/>");
            if (modeBefore != 0)
            {
                EXPECT_EQ(fileModeOf(file), modeBefore);
            }
        }
        else
        {
            EXPECT_EQ(fileModeOf(file) & S_IFMT, modeBefore & S_IFMT) << "the place was replaced";
        }
    }
    // Only the places themselves: no temporary file is left beside them.
    EXPECT_EQ(scratch.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), index);
}

TEST(SessionPicture, WritesNothingBeforeAnythingIsKeptNorOverWhatTheQuitSaved)
{
    SessionScratch scratch;
    const auto file = scratch.folder.getChildFile("Orvanel.settings");

    orv::app::SessionPicture picture;
    EXPECT_FALSE(picture.writeOut()) << "nothing kept, nothing saved";
    EXPECT_FALSE(file.exists());

    picture.keep(file, contentOf("kept"));
    picture.markSaved();
    ASSERT_TRUE(file.replaceWithText("saved by the quit, after the picture"));
    EXPECT_TRUE(picture.writeOut()) << "the disk holds the session";
    EXPECT_EQ(file.loadFileAsString(), "saved by the quit, after the picture");

    picture.keep(file, contentOf("changed since"));
    EXPECT_TRUE(picture.writeOut());
    EXPECT_EQ(file.loadFileAsString(), "changed since");
}

namespace
{

struct KeeperAtWork
{
    static std::unique_ptr<juce::PropertiesFile> settingsIn(const juce::File& folder)
    {
        auto options = orv::app::applicationSettingsOptions();
        options.folderName = folder.getFullPathName();
        options.millisecondsBeforeSaving = -1; // saved only when the test says so
        return std::make_unique<juce::PropertiesFile>(options);
    }

    // The processor state stored under "filterState" in the file on disk, or null.
    std::unique_ptr<juce::XmlElement> stateOnDisk() const
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        const juce::PropertiesFile read(settings->getFile(), options);
        juce::MemoryBlock block;
        if (! block.fromBase64Encoding(read.getValue("filterState")) || block.getSize() == 0)
            return {};
        return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    }

    SessionScratch scratch;
    std::unique_ptr<juce::PropertiesFile> settings = settingsIn(scratch.folder);
    orv::app::SessionPicture picture;
    juce::StringArray told;
    orv::app::CheckedSettingsValues checked;
    orv::app::SessionKeeper keeper { *settings, checked, picture, [this](const juce::String& line) { told.add(line); } };
};

double referenceParameterIn(const juce::XmlElement& state)
{
    if (auto* tree = state.getChildByName("ORV"))
        for (auto* parameter : tree->getChildIterator())
            if (parameter->getStringAttribute("id") == "reference")
                return parameter->getDoubleAttribute("value");
    return -1.0;
}

} // namespace

TEST(SessionKeeper, PicturesTheSettingsAsJuceSavesThemWithTheStateAsItLastChanged)
{
    KeeperAtWork kept;
    OrvAudioProcessor processor;
    kept.settings->setValue("windowX", 12);
    kept.keeper.keep(&processor);

    // A change of the processor alone, as an A/B press makes it.
    juce::AudioProcessorParameter* reference = nullptr;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            if (withId->paramID == "reference")
                reference = parameter;
    ASSERT_NE(reference, nullptr);
    reference->setValueNotifyingHost(1.0f);
    kept.keeper.keep(&processor);

    // What JUCE's own save writes for these settings, then a disk as before the change.
    ASSERT_TRUE(kept.settings->save());
    const auto savedByJuce = contentOf(kept.settings->getFile());
    ASSERT_TRUE(kept.settings->getFile().replaceWithText("<PROPERTIES/>"));

    ASSERT_TRUE(kept.picture.writeOut());
    EXPECT_EQ(contentOf(kept.settings->getFile()), savedByJuce);
    const auto state = kept.stateOnDisk();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(referenceParameterIn(*state), 1.0);
    EXPECT_TRUE(kept.told.isEmpty()) << kept.told.joinIntoString("\n");
}

TEST(SessionKeeper, PicturesOnlyValuesTheNextStartReads)
{
    KeeperAtWork kept;
    kept.settings->setValue("windowX", 12);
    // JUCE's file chooser takes a name typed or pasted at any length; every '&' is a reference.
    kept.settings->setValue("lastStateFile", "/home/" + juce::String::repeatedString("&", 20000));
    kept.keeper.keep(nullptr);

    ASSERT_TRUE(kept.picture.writeOut());
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    const juce::PropertiesFile written(kept.settings->getFile(), options);
    EXPECT_EQ(written.getValue("lastStateFile", "missing"), "");
    EXPECT_EQ(written.getIntValue("windowX"), 12);
    EXPECT_EQ(kept.told.size(), 1) << kept.told.joinIntoString("\n");
}
