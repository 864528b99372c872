// Names in bytes that are not UTF-8 (a file from an old archive or another system, a folder named
// in Latin-1, an argument) reach JUCE as those bytes, through the ways the program takes them in:
// the folder listing of the "Load File..." chooser, and the command line JUCE hands to the
// application as it starts (with HOME and TMPDIR). None may make JUCE write past a buffer (this
// suite runs under AddressSanitizer in build-asan), and a file named in any script of UTF-8
// loads from the chooser.

#include "PrivateXServer.h"
#include "app_support/Snapshot.h"
#include "app_support/SoxAudioFiles.h"
#include "ui/OrvAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

template <typename ComponentType>
ComponentType* findWithin(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<ComponentType*>(child))
            return found;
        if (auto* found = findWithin<ComponentType>(*child))
            return found;
    }
    return nullptr;
}

// Bytes JUCE 7.0.5 copied past the buffer it sized for them, by decoding them: an overlong zero
// (which even ends the count), overlong letters, lone lead bytes at the end, five-byte forms,
// bytes that start no character, and a character cut short at the very end.
const std::vector<std::string>& namesNotUtf8()
{
    static const std::vector<std::string> names {
        "Caf\xc0\x80 mix.wav",
        "\xc1\x81\xc1\x81.wav",
        "latin1 caf\xe9.wav",
        "\xf8\x88\x80\x80\x80.wav",
        "\xff\xfe\xfd.wav",
        "cut \xe2\x82",
        [] {
            std::string name;
            for (int i = 0; i < 100; ++i)
                name += "\xc0\x80";
            return name + ".wav";
        }(),
    };
    return names;
}

const std::string cyrillicName = "\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c.wav";
const std::string emojiName = "\xf0\x9f\x8e\xa7 mix.wav";
const std::string latin1Folder = "latin1-\xe9t\xe9";

// The chooser the header's "Load File..." button has open, once JUCE's own dialog (a system
// without a dialog program) is up.
juce::FileChooserDialogBox* openChooser(OrvAudioProcessorEditor& editor)
{
    editor.header.loadButton.triggerClick();
    juce::FileChooserDialogBox* dialog = nullptr;
    orv::test::runMessageLoopUntil(
        [&]
        {
            dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
            return dialog != nullptr;
        },
        orv::test::hangGuardMs);
    return dialog;
}

// The listing the chooser shows, once it has read all of `folder`.
bool waitForListing(juce::FileBrowserComponent& browser, const juce::File& folder)
{
    auto* display = dynamic_cast<juce::DirectoryContentsDisplayComponent*>(browser.getDisplayComponent());
    return display != nullptr
        && orv::test::runMessageLoopUntil(
            [&]
            {
                return display->directoryContentsList.getDirectory() == folder
                    && ! display->directoryContentsList.isStillLoading();
            },
            orv::test::hangGuardMs);
}

// The row of the listing whose file's path is these bytes, or -1.
int rowOf(juce::FileBrowserComponent& browser, const std::string& pathBytes)
{
    auto& list = dynamic_cast<juce::DirectoryContentsDisplayComponent*>(browser.getDisplayComponent())->directoryContentsList;
    for (int i = 0; i < list.getNumFiles(); ++i)
        if (list.getFile(i).getFullPathName().toStdString() == pathBytes)
            return i;
    return -1;
}

// Picks the row and presses the dialog's "Open" button.
void pickAndOpen(juce::FileChooserDialogBox& dialog, juce::FileBrowserComponent& browser, int row)
{
    auto* list = dynamic_cast<juce::ListBox*>(browser.getDisplayComponent());
    ASSERT_NE(list, nullptr);
    list->updateContent();
    list->selectRow(row);
    for (auto* button : dialog.getChildren())
        if (auto* open = dynamic_cast<juce::TextButton*>(button); open != nullptr && open->getButtonText() == "Open")
        {
            open->triggerClick();
            return;
        }
    for (auto* child : dialog.getChildren())
        if (auto* open = findWithin<juce::TextButton>(*child); open != nullptr && open->getButtonText() == "Open")
        {
            open->triggerClick();
            return;
        }
    FAIL() << "the chooser has no Open button";
}

// Types a path into the chooser's file box and presses Return, as a person goes to a folder.
void typeFolder(juce::FileBrowserComponent& browser, const juce::File& folder)
{
    for (auto* child : browser.getChildren())
        if (auto* box = dynamic_cast<juce::TextEditor*>(child))
        {
            box->grabKeyboardFocus();
            box->setText(folder.getFullPathName(), true);
            box->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
            return;
        }
    FAIL() << "the chooser has no file box";
}

} // namespace

// "Load File..." goes to a folder holding files in such names (typed into the chooser's file
// box), lists it and draws it, a folder named in Latin-1 among them as its bytes; a file named in
// Cyrillic and one with an emoji of four bytes load from it.
TEST(NamesInAnyBytes, TheLoadFileChooserListsThemAndLoadsNamesInAnyScript)
{
    if (! orv::test::PrivateXServer::available())
        GTEST_SKIP() << "no X display for the file chooser (the window system was opened without one)";

    orv::test::ScratchFolder scratch;
    const auto folder = scratch.file("listed");
    ASSERT_TRUE(folder.createDirectory());
    const auto tone = scratch.file("tone.wav");
    ASSERT_EQ(orv::test::writeWithSox(tone, 1, 4800, 48000.0, [](int, int frame) { return int16_t((frame % 48) * 400); }), "");
    const auto folderBytes = folder.getFullPathName().toStdString();
    const auto place = [&](const std::string& pathBytes)
    { std::filesystem::copy_file(tone.getFullPathName().toStdString(), pathBytes); };
    for (const auto& name : namesNotUtf8())
        place(folderBytes + "/" + name);
    for (const auto& name : { cyrillicName, emojiName })
        place(folderBytes + "/" + name);
    const auto latin1 = folderBytes + "/" + latin1Folder;
    ASSERT_EQ(::mkdir(latin1.c_str(), 0700), 0);
    place(latin1 + "/a.wav");

    OrvAudioProcessor processor;
    std::unique_ptr<OrvAudioProcessorEditor> editor(dynamic_cast<OrvAudioProcessorEditor*>(processor.createEditor()));
    ASSERT_NE(editor, nullptr);

    // The names as JUCE lists them are the bytes on disk; the list draws them all.
    for (const auto& name : { cyrillicName, emojiName })
    {
        SCOPED_TRACE(name);
        auto* dialog = openChooser(*editor);
        ASSERT_NE(dialog, nullptr) << "no file chooser opened";
        auto* browser = findWithin<juce::FileBrowserComponent>(*dialog);
        ASSERT_NE(browser, nullptr);
        ASSERT_NO_FATAL_FAILURE(typeFolder(*browser, folder));
        ASSERT_TRUE(waitForListing(*browser, folder)) << "the chooser did not list the folder";
        EXPECT_GE(rowOf(*browser, latin1), 0) << "the folder named in Latin-1 is not listed as its bytes";
        dialog->setBounds(0, 0, 600, 440);
        orv::test::saveSnapshot(*dialog, "file-chooser-names-in-any-bytes");

        const int row = rowOf(*browser, folderBytes + "/" + name);
        ASSERT_GE(row, 0) << "not listed";
        ASSERT_NO_FATAL_FAILURE(pickAndOpen(*dialog, *browser, row));
        ASSERT_TRUE(orv::test::runMessageLoopUntil(
            [&] { return processor.fileSource != nullptr && processor.fileSource->fileName.toStdString() == name; },
            orv::test::hangGuardMs))
            << "not loaded: " << processor.sourceFileRefusal;
        EXPECT_EQ(processor.sourceFile.getFullPathName().toStdString(), folderBytes + "/" + name);
    }

    editor.reset();
}

// JUCE's start of an application, as the program's entry runs it (JUCEApplicationBase::main with
// the process's arguments), with such names as arguments and as HOME and TMPDIR: the application
// object is given the command line, and the arguments and folders keep their bytes. It runs in a
// child process, since it ends the message loop of the process it runs in.
TEST(NamesInAnyBytes, AnApplicationStartsWithThemAsArgumentsHomeAndTemporaryFolder)
{
    struct Started : juce::JUCEApplicationBase
    {
        const juce::String getApplicationName() override { return "names"; }
        const juce::String getApplicationVersion() override { return "1"; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void initialise(const juce::String& commandLine) override
        {
            // What a start with such arguments has made of them, back to the parent as its exit code.
            const auto arguments = getCommandLineParameterArray();
            bool asGiven = arguments.size() == static_cast<int>(namesNotUtf8().size()) && commandLine.isNotEmpty();
            for (int i = 0; asGiven && i < arguments.size(); ++i)
                asGiven = arguments[i].toStdString() == namesNotUtf8()[static_cast<size_t>(i)];
            asGiven = asGiven
                && juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString()
                    == std::getenv("HOME")
                && juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName().toStdString()
                    == std::getenv("TMPDIR");
            setApplicationReturnValue(asGiven ? 0 : 3);
            quit();
        }
        void shutdown() override {}
        void anotherInstanceStarted(const juce::String&) override {}
        void systemRequestedQuit() override { quit(); }
        void suspended() override {}
        void resumed() override {}
        void unhandledException(const std::exception*, const juce::String&, int) override {}
    };

    orv::test::ScratchFolder scratch;
    const auto base = scratch.folder.getFullPathName().toStdString();
    const auto home = base + "/home \xc0\x80\xc1\x81\xe9";
    const auto temporary = base + "/tmp \xf8\x88\x80\x80\x80 \xe2\x82";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        std::vector<const char*> argv { "orvanel" };
        for (const auto& name : namesNotUtf8())
            argv.push_back(name.c_str());
        argv.push_back(nullptr);
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new Started(); };
        std::_Exit(juce::JUCEApplicationBase::main(static_cast<int>(argv.size()) - 1, argv.data()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the start ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the application was not given the arguments and folders as their bytes";
}
