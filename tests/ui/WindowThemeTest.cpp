// JUCE's own windows, made default-looking by the toolkit, drawn with the window look and feel
// set as the default look, as the application does: a window with a title bar, its buttons and an
// "Options" button in it, and a file chooser with a picked file and a folder. None of them shows a
// pixel of JUCE's default colours; the same windows with JUCE's default look do.

#include "PanelTestSupport.h"
#include "app_support/DefaultLookColours.h"
#include "app_support/Snapshot.h"
#include "ui/OrvLookAndFeel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace
{

namespace theme = orv::app::theme;

// Whether some pixel of the area lies within `tolerance` of the colour in every channel.
bool showsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            if (std::abs(p.getRed() - colour.getRed()) <= tolerance && std::abs(p.getGreen() - colour.getGreen()) <= tolerance
                && std::abs(p.getBlue() - colour.getBlue()) <= tolerance)
                return true;
        }
    return false;
}

struct Look
{
    const char* name;
    bool theme; // the program's window look as the default, else JUCE's own default
};

void PrintTo(const Look& look, std::ostream* out)
{
    *out << look.name;
}

class WindowsInTheDefaultLook : public ::testing::TestWithParam<Look>
{
protected:
    void SetUp() override
    {
        if (GetParam().theme)
            juce::LookAndFeel::setDefaultLookAndFeel(&windowLook);
    }

    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }

    // The picture's count of default colours: none in the theme, plenty in JUCE's look.
    void expectDefaultColours(const juce::Image& picture, const juce::String& what)
    {
        const auto count = orv::test::countDefaultLookPixels(picture);
        if (GetParam().theme)
        {
            EXPECT_EQ(count.pixels, 0) << what << ": " << count.describe();
        }
        else
        {
            EXPECT_GT(count.pixels, picture.getWidth() * picture.getHeight() / 10) << what;
        }
        std::cout << "[   NOTE   ] " << what << " (" << GetParam().name << "): " << count.pixels
                  << " pixels of JUCE's default colours" << std::endl;
    }

    juce::String snapshotName(const juce::String& what) const { return "window-theme-" + what + "-" + GetParam().name; }

    orv::app::OrvWindowLookAndFeel windowLook;
};

// The application window's frame: title bar, minimise and close buttons, "Options" beside them.
TEST_P(WindowsInTheDefaultLook, WindowTitleBarAndItsButtons)
{
    juce::DocumentWindow window("Orvanel", theme::background,
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    juce::TextButton options("Options");
    window.Component::addAndMakeVisible(options);
    window.setSize(420, 160);
    options.setBounds(8, 6, 60, window.getTitleBarHeight() - 8);
    const auto picture = orv::test::saveSnapshot(window, snapshotName("title-bar"));
    expectDefaultColours(picture, "the window's title bar");
    if (GetParam().theme)
    {
        const auto bar = juce::Rectangle<int>(0, 0, window.getWidth(), window.getTitleBarHeight());
        EXPECT_TRUE(orv::test::areaShows(picture, bar, theme::panel));
        // The close button's thin cross in the theme's danger colour, not JUCE's dark red; a
        // window that is not active shows its buttons' glyphs at 60 % on the bar.
        const auto closeButton = bar.withLeft(bar.getRight() - bar.getHeight() * 2);
        const auto dimmed = [](juce::Colour glyph) { return theme::panel.overlaidWith(glyph.withAlpha(0.6f)); };
        EXPECT_TRUE(showsNear(picture, closeButton, theme::danger, 20) || showsNear(picture, closeButton, dimmed(theme::danger), 20));
        EXPECT_FALSE(showsNear(picture, closeButton, juce::Colour(0xff9a131d), 20)
            || showsNear(picture, closeButton, dimmed(juce::Colour(0xff9a131d)), 20));
        EXPECT_TRUE(orv::test::areaShows(picture, options.getBounds(), theme::panelRaised));
    }
}

// A file chooser of JUCE's own, as the "Load File..." and state-file dialogs open on a system
// without a native one, with one file picked.
TEST_P(WindowsInTheDefaultLook, FileChooserWithAPickedFile)
{
    // A folder of this process's own: the test's two looks run at once in two processes, and a
    // name picked as "not there yet" could be picked by both, one deleting what the other lists.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("orv-chooser-" + juce::String(static_cast<int>(::getpid())));
    ASSERT_TRUE(folder.createDirectory());
    for (const auto* name : { "loop one.wav", "loop two.wav", "state.orvstate" })
        ASSERT_TRUE(folder.getChildFile(name).replaceWithText("x"));
    // A folder inside, listed by its name among the files.
    ASSERT_TRUE(folder.getChildFile("takes").createDirectory());

    {
        juce::FileBrowserComponent browser(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            folder, nullptr, nullptr);
        juce::Component parent;
        parent.setSize(640, 480);
        juce::FileChooserDialogBox dialog("Choose an audio file", {}, browser, false, theme::background, &parent);
        dialog.setBounds(0, 0, 600, 440);
        auto* list = dynamic_cast<juce::ListBox*>(browser.getDisplayComponent());
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return list->getModel()->getNumRows() >= 4; }, 60000));
        // Picked once the folder's scan has settled (a later refresh of the list drops the pick).
        // The list box learns its row count from the scan's change messages or at its first
        // paint, and JUCE starts the scan before the list listens: on a busy machine the scan
        // can end unheard, and this dialog is not painted before the pick, so the count is read
        // here as the first paint on a screen would read it.
        ASSERT_TRUE(orv::test::runMessageLoopUntil(
            [&]
            {
                list->updateContent();
                list->selectRow(1);
                orv::test::runMessageLoopFor(100);
                return list->isRowSelected(1) && browser.getHighlightedFile().getFileName() == "loop two.wav";
            },
            60000))
            << list->getModel()->getNumRows() << " rows, " << browser.getHighlightedFile().getFullPathName();
        const auto picture = orv::test::saveSnapshot(dialog, snapshotName("file-chooser"));
        expectDefaultColours(picture, "the file chooser");
        if (GetParam().theme)
        {
            // The picked file's row: the theme's highlight with the file name in the theme's text.
            const auto row = list->getRowPosition(1, true);
            const auto rowArea = dialog.getLocalArea(list, row);
            EXPECT_FALSE(orv::test::areaShows(picture, rowArea, juce::Colours::black)) << "black lettering";
            EXPECT_TRUE(orv::test::areaShows(picture, rowArea, theme::text));
        }
        // The folder's icon, in the last row's first 32 pixels: the theme's accent and dim text,
        // or JUCE's light blue.
        auto* files = dynamic_cast<juce::DirectoryContentsDisplayComponent*>(list);
        ASSERT_NE(files, nullptr);
        ASSERT_EQ(files->directoryContentsList.getFile(3).getFileName(), "takes");
        const auto icon = dialog.getLocalArea(list, list->getRowPosition(3, true).withWidth(32));
        struct Ink
        {
            const char* what;
            juce::Colour colour;
            bool theme; // shown in the theme's look, else in JUCE's
        };
        for (const auto& ink : { Ink { "accent", theme::accent, true }, Ink { "dim text", theme::textDim, true },
                 Ink { "JUCE's light blue", juce::Colour(0xffaaddff), false } })
            EXPECT_EQ(showsNear(picture, icon, ink.colour, 8), ink.theme == GetParam().theme)
                << "the folder icon and " << ink.what;
        if (GetParam().theme)
        {
            // Its front, the larger part, in the accent: a third of the icon's place at least.
            int front = 0;
            for (int y = icon.getY(); y < icon.getBottom(); ++y)
                for (int x = icon.getX(); x < icon.getRight(); ++x)
                    front += showsNear(picture, { x, y, 1, 1 }, theme::accent, 8) ? 1 : 0;
            EXPECT_GE(front * 3, icon.getWidth() * icon.getHeight()) << "the folder's front in the accent";
        }
    }
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P(Looks, WindowsInTheDefaultLook,
    ::testing::Values(Look { "theme", true }, Look { "juce", false }),
    [](const auto& info) { return std::string(info.param.name); });

// Where the window look opens a list or menu: inside a window with the system's title bar (the
// settings dialog), whose every notice of its place from the window manager JUCE takes for a drag
// of the title bar and closes a list that has a window of its own; elsewhere in a window of the
// list's own, as JUCE does, so that a list from the main window (JUCE's title bar) or a call-out
// may reach beyond them. A place the caller gives is kept.
TEST(WindowLookMenus, OpenInsideAWindowWithTheSystemsTitleBarOnly)
{
    orv::app::OrvWindowLookAndFeel look;
    juce::Component systemTitledContent, juceTitledContent, noWindowContent, elsewhere;
    juce::ComboBox inSystemTitled, inJuceTitled, onNoWindow;
    systemTitledContent.addAndMakeVisible(inSystemTitled);
    juceTitledContent.addAndMakeVisible(inJuceTitled);
    noWindowContent.addAndMakeVisible(onNoWindow);
    juce::DocumentWindow systemTitled("Audio/MIDI Settings", theme::background, juce::DocumentWindow::closeButton, false);
    systemTitled.setUsingNativeTitleBar(true);
    systemTitled.setContentNonOwned(&systemTitledContent, false);
    juce::DocumentWindow juceTitled("Orvanel", theme::background, juce::DocumentWindow::closeButton, false);
    juceTitled.setContentNonOwned(&juceTitledContent, false);

    struct Case
    {
        const char* what;
        juce::PopupMenu::Options options;
        juce::Component* expected;
    };
    const juce::PopupMenu::Options plain;
    const std::vector<Case> cases {
        { "a box in a window with the system's title bar", plain.withTargetComponent(&inSystemTitled), &systemTitled },
        { "the same box with a place given", plain.withTargetComponent(&inSystemTitled).withParentComponent(&elsewhere),
            &elsewhere },
        { "a box in a window with JUCE's title bar", plain.withTargetComponent(&inJuceTitled), nullptr },
        { "a box in a component that is no window (a call-out, say)", plain.withTargetComponent(&onNoWindow), nullptr },
        { "a menu from no box", plain, nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ(look.getParentComponentForMenuOptions(c.options), c.expected) << c.what;

    systemTitled.clearContentComponent();
    juceTitled.clearContentComponent();
}

} // namespace
