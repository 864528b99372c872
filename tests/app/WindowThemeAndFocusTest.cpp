// The real application under Xvfb, as a person meets it: the parts of the window that JUCE makes
// (title bar, "Options" button and menu, the settings dialog, the file chooser) and the OSC
// call-out with its format list show the theme, not JUCE's default colours; and clicks beside the
// controls, on captions and knobs, and a slider drag followed by arrow keys change nothing that
// the program keeps; a list of the settings dialog stays open when the window manager restacks
// or moves the dialog. The window is watched from outside: screenshots through the X server, the
// state the program saves when it quits.

#include "AppSession.h"
#include "EditorPicture.h"
#include "JackPeer.h"
#include "XWindows.h"

#include "app_support/DefaultLookColours.h"
#include "app_support/MouseEvents.h"
#include "app_support/Snapshot.h"
#include "ui/OscSettingsPanel.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

using namespace orv::test;

namespace
{

constexpr int timeoutMs = 30000;
constexpr int editorWidth = 1320; // the editor's size when it first opens
constexpr int editorHeight = 840;

template <typename Predicate> bool waitFor(Predicate&& predicate, int ms = timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

using ShownWindow = std::pair<unsigned long, XDisplayConnection::Geometry>;
using Pixels = XDisplayConnection::Pixels;

// Where JUCE's device selector puts the device type box in the settings dialog, whose content
// fills the window (the title bar is the system's): at 35 % of the width, 15 pixels down and one
// item (24 pixels) high, below the row of the feedback switch (one item and half of one).
juce::Rectangle<int> deviceTypeBoxIn(int dialogWidth)
{
    constexpr int item = 24;
    return { juce::roundToInt(static_cast<float>(dialogWidth) * 0.35f), item + item / 2 + 15,
        juce::roundToInt(static_cast<float>(dialogWidth) * 0.6f), item };
}

// The pixels (as indices) that differ between two looks of one area, from the row `fromRow` down.
std::vector<size_t> differingPixels(const Pixels& a, const Pixels& b, int fromRow)
{
    std::vector<size_t> differing;
    if (a.width != b.width || a.height != b.height)
        return differing;
    for (size_t i = static_cast<size_t>(juce::jmax(0, fromRow)) * static_cast<size_t>(a.width); i < a.argb.size(); ++i)
        if (a.argb[i] != b.argb[i])
            differing.push_back(i);
    return differing;
}

// How many of the pixels differ from another look of the area.
size_t countDiffering(const Pixels& look, const Pixels& other, const std::vector<size_t>& pixels)
{
    if (look.argb.size() != other.argb.size())
        return pixels.size();
    return static_cast<size_t>(
        std::count_if(pixels.begin(), pixels.end(), [&](size_t i) { return look.argb[i] != other.argb[i]; }));
}

class WindowThemeAndFocus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        scratch = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("orv-look-" + testName, "");
        ASSERT_TRUE(scratch.createDirectory());
        home = std::make_unique<AppHome>(scratch.getChildFile("home"));
        display = VirtualDisplay::start(logFile("xvfb"));
        ASSERT_NE(display, nullptr) << "Xvfb did not start";
        x = XDisplayConnection::open(display->name);
        ASSERT_NE(x, nullptr);
        // No audio server unless a test starts one: the window, its dialogs and the editor are what counts here.
        home->chooseJack();
    }

    void TearDown() override
    {
        if (app != nullptr)
            app->stop();
        jack.reset(); // after its clients
        windowManager.reset();
        x.reset();
        display.reset();
        scratch.deleteRecursively();
    }

    juce::File logFile(const juce::String& what) const
    {
        auto folder = juce::File(ORV_TEST_OUTPUT_DIR).getChildFile("app");
        folder.createDirectory();
        return folder.getChildFile(testName + "-" + what + ".log");
    }

    // A JACK server with its dummy back end, for the application started next; without one the
    // application finds no audio server.
    void startJack()
    {
        jackName = "orv-look-" + std::to_string(getpid()) + "-" + testName.toStdString();
        jack = JackDummyServer::start(jackName, logFile("jackd"), home->environment());
        ASSERT_NE(jack, nullptr);
        // Once it takes clients.
        ASSERT_NE(JackPeer::connect(jackName, 15000), nullptr) << jack->process->log();
    }

    // Openbox on the display, as a desktop has a window manager: it frames the windows that have
    // the system's title bar (the settings dialog) and places them by their frames.
    void startWindowManager()
    {
        auto environment = home->environment();
        environment.push_back({ "DISPLAY", display->name });
        windowManager = std::make_unique<ChildProcess>(std::vector<std::string> { "openbox", "--sm-disable" },
            environment, logFile("openbox").getFullPathName().toStdString());
        ASSERT_TRUE(windowManager->started());
        ASSERT_TRUE(waitFor([&] { return x->hasWindowManager() || ! windowManager->isRunning(); }) && windowManager->isRunning())
            << windowManager->log();
    }

    unsigned long startApp(const juce::String& run)
    {
        std::vector<EnvironmentChange> environment { { "DISPLAY", display->name }, { "JACK_NO_START_SERVER", "1" },
            { "JACK_DEFAULT_SERVER", jack != nullptr ? jackName : "orv-look-no-such-server" } };
        for (auto& change : home->environment())
            environment.push_back(change);
        app = std::make_unique<ChildProcess>(std::vector<std::string> { ORV_APP_BINARY }, environment,
            logFile("app-" + run).getFullPathName().toStdString());
        EXPECT_TRUE(app->started());
        std::optional<unsigned long> window;
        EXPECT_TRUE(waitFor([&] { return (window = x->findWindow("Orvanel")).has_value() || ! app->isRunning(); }))
            << app->log();
        // Painted once the editor's texts are up; the window's own parts come first.
        pause(1500);
        return window.value_or(0);
    }

    void quitAndExpectSavedState()
    {
        app->sendSignal(SIGTERM);
        const auto status = app->waitForExit(20000);
        ASSERT_TRUE(status.has_value()) << app->log();
        EXPECT_EQ(exitCodeOf(*status), 0) << app->log();
    }

    juce::Image capture(unsigned long window)
    {
        const auto pixels = x->capture(window);
        return pixels.has_value() ? imageOf(*pixels) : juce::Image();
    }

    // The picture under build/snapshots, and its count of JUCE's default colours (within `area`
    // when it is given): none is expected.
    void expectNoDefaultColours(const juce::Image& picture, const juce::String& name, juce::Rectangle<int> area = {})
    {
        ASSERT_TRUE(picture.isValid()) << "no picture of " << name;
        ASSERT_TRUE(savePicture(picture, name)) << name;
        const auto count = countDefaultLookPixels(picture, area);
        std::cout << "[   NOTE   ] " << name << ": " << count.pixels << " pixels of JUCE's default colours" << std::endl;
        EXPECT_EQ(count.pixels, 0) << name << ": " << count.describe();
    }

    // Moves the pointer there, rests, and clicks, as a hand on a mouse does.
    void clickAt(juce::Point<int> point)
    {
        ASSERT_TRUE(x->clickAt(point.x, point.y, 150)) << "the X server offers no XTest";
        pause(150);
    }

    void dragFrom(juce::Point<int> from, juce::Point<int> to)
    {
        ASSERT_TRUE(x->movePointer(from.x, from.y));
        pause(150);
        ASSERT_TRUE(x->pressButton(true));
        for (int step = 1; step <= 5; ++step)
        {
            pause(60);
            x->movePointer(from.x + (to.x - from.x) * step / 5, from.y + (to.y - from.y) * step / 5);
        }
        pause(120);
        ASSERT_TRUE(x->pressButton(false));
        pause(150);
    }

    // The largest window mapped since `before`, once it has kept its place and size for one look.
    std::optional<ShownWindow> newWindow(const std::vector<unsigned long>& before)
    {
        std::optional<ShownWindow> last;
        std::optional<ShownWindow> settled;
        waitFor(
            [&]
            {
                std::optional<ShownWindow> largest;
                for (const auto candidate : x->mappedTopLevelWindows())
                    if (std::find(before.begin(), before.end(), candidate) == before.end())
                        if (const auto geometry = x->geometry(candidate))
                            if (! largest || geometry->width * geometry->height > largest->second.width * largest->second.height)
                                largest = std::make_pair(candidate, *geometry);
                const bool same = largest && last && largest->first == last->first && largest->second.x == last->second.x
                    && largest->second.y == last->second.y && largest->second.width == last->second.width
                    && largest->second.height == last->second.height;
                last = largest;
                if (same)
                    settled = largest;
                return same;
            });
        return settled;
    }

    bool goneSince(const std::vector<unsigned long>& before)
    {
        return waitFor(
            [&]
            {
                for (const auto candidate : x->mappedTopLevelWindows())
                    if (std::find(before.begin(), before.end(), candidate) == before.end())
                        return false;
                return true;
            });
    }

    // Where the editor lies on the screen: the window frames it with borders of one width on the
    // left, the right and at the bottom, and its title bar above it.
    struct Frame
    {
        XDisplayConnection::Geometry window;
        int border = 0;
        int top = 0; // the editor's top edge in the window
        juce::Point<int> editorOrigin() const { return { window.x + border, window.y + top }; }
    };
    std::optional<Frame> frameOf(unsigned long window)
    {
        const auto geometry = x->geometry(window);
        if (! geometry)
            return {};
        Frame frame { *geometry, (geometry->width - editorWidth) / 2, 0 };
        frame.top = geometry->height - editorHeight - frame.border;
        if (frame.border < 0 || frame.top < frame.border)
            return {};
        return frame;
    }

    // The "Options" menu, opened from its button at the left of the title bar.
    std::optional<ShownWindow> openOptionsMenu(const Frame& frame)
    {
        const auto& w = frame.window;
        const juce::Point<int> optionsButton { w.x + 8 + 30, w.y + 6 + juce::jmax(1, (frame.top - frame.border - 8) / 2) };
        const auto before = x->mappedTopLevelWindows();
        clickAt(optionsButton);
        return newWindow(before);
    }

    // The menu's first item opens the audio settings dialog: its window, once it is there.
    std::optional<unsigned long> openSettingsDialog(const ShownWindow& optionsMenu)
    {
        orv::app::OrvWindowLookAndFeel windowLook;
        const int firstItem = InProcessEditor::menuItemCentre(
            windowLook, juce::PopupMenu::Options(), { { "Audio/MIDI Settings...", false } }, 0);
        clickAt({ optionsMenu.second.x + optionsMenu.second.width / 2, optionsMenu.second.y + firstItem });
        std::optional<unsigned long> dialog;
        waitFor([&] { return (dialog = x->findWindow("Audio/MIDI Settings")).has_value(); });
        return dialog;
    }

    juce::String testName;
    juce::File scratch;
    std::unique_ptr<AppHome> home;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<XDisplayConnection> x;
    std::string jackName;
    std::unique_ptr<JackDummyServer> jack;
    std::unique_ptr<ChildProcess> windowManager;
    std::unique_ptr<ChildProcess> app;
};


} // namespace

TEST_F(WindowThemeAndFocus, JucesOwnWindowPartsAndTheOscCallOutShowTheTheme)
{
    // Dolby Atmos, so that the output panel offers its "OSC..." button.
    home->storeState("<ORVState version=\"2\"><ORV><PARAM id=\"mode\" value=\"3\"/></ORV></ORVState>");
    const auto window = startApp("look");
    ASSERT_NE(window, 0u);
    x->focus(window);
    const auto frame = frameOf(window);
    ASSERT_TRUE(frame.has_value()) << "the window holds no editor of " << editorWidth << " x " << editorHeight;
    const auto stored = home->savedState();
    InProcessEditor expected(stored.get());
    auto& editor = expected.editor();
    const auto origin = frame->editorOrigin();
    const auto& w = frame->window;

    // The title bar with its buttons and "Options", above the editor.
    expectNoDefaultColours(capture(window), "look-1-window", { 0, 0, w.width, frame->top });

    // The "Options" menu, at the left of the title bar.
    const auto menu = openOptionsMenu(*frame);
    ASSERT_TRUE(menu.has_value()) << "no menu opened from \"Options\"";
    pause(300);
    expectNoDefaultColours(capture(menu->first), "look-2-options-menu");

    // Its first item opens the audio settings dialog.
    const auto dialog = openSettingsDialog(*menu);
    ASSERT_TRUE(dialog.has_value()) << "no settings dialog";
    pause(800);
    expectNoDefaultColours(capture(*dialog), "look-3-settings-dialog");
    x->focus(*dialog);
    ASSERT_TRUE(x->pressKey("Escape"));
    ASSERT_TRUE(waitFor([&] { return ! x->findWindow("Audio/MIDI Settings").has_value(); })) << "the dialog stayed";
    x->focus(window);

    // The OSC call-out, and the format list it opens.
    editor.outputPanel.timerCallback(); // the button shows in Dolby Atmos mode
    ASSERT_TRUE(editor.outputPanel.oscButton.isVisible());
    auto before = x->mappedTopLevelWindows();
    ASSERT_NO_FATAL_FAILURE(clickAt(origin + expected.areaOf(editor.outputPanel.oscButton).getCentre()));
    const auto callOut = newWindow(before);
    ASSERT_TRUE(callOut.has_value()) << "no call-out opened";
    pause(400);
    // The call-out's window is a rectangle round its rounded, arrowed frame; what lies outside
    // the frame is whatever the server shows there, so the count is of the inside.
    const auto inside = juce::Rectangle<int>(0, 0, callOut->second.width, callOut->second.height).reduced(24);
    expectNoDefaultColours(capture(callOut->first), "look-4-osc-call-out", inside);

    // The form sits inside the frame's 20-pixel border; its format box at (110, 46, 276, 26).
    orv::app::OscSettingsPanel form(editor.processorRef);
    form.setSize(400, 300);
    const auto formOrigin = juce::Point<int>(callOut->second.x, callOut->second.y)
        + juce::Point<int>((callOut->second.width - 400) / 2, (callOut->second.height - 300) / 2);
    const auto beforeList = x->mappedTopLevelWindows();
    ASSERT_NO_FATAL_FAILURE(clickAt(formOrigin + form.formatBox.getBounds().getCentre()));
    const auto list = newWindow(beforeList);
    ASSERT_TRUE(list.has_value()) << "no format list opened";
    pause(300);
    expectNoDefaultColours(capture(list->first), "look-5-osc-format-list");
    ASSERT_TRUE(x->pressKey("Escape"));
    ASSERT_TRUE(goneSince(beforeList)) << "the format list stayed";
    ASSERT_TRUE(x->pressKey("Escape"));
    if (! goneSince(before))
        clickAt(origin + juce::Point<int>(6, 300)); // a click outside dismisses it too
    ASSERT_TRUE(goneSince(before)) << "the call-out stayed";

    // The header's file chooser: JUCE's own dialog where the system offers none.
    before = x->mappedTopLevelWindows();
    ASSERT_NO_FATAL_FAILURE(clickAt(origin + expected.areaOf(editor.header.loadButton).getCentre()));
    std::optional<unsigned long> chooser;
    ASSERT_TRUE(waitFor([&] { return (chooser = x->findWindow("Choose an audio file")).has_value(); }))
        << "no file chooser";
    pause(800);
    expectNoDefaultColours(capture(*chooser), "look-6-file-chooser");

    quitAndExpectSavedState();
}

TEST_F(WindowThemeAndFocus, ClicksBesideTheControlsAndASliderDragLeaveTheArrowKeysWithoutEffect)
{
    // A first session only to learn the state the program saves with nothing touched.
    ASSERT_NE(startApp("untouched"), 0u);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectSavedState());
    const auto untouched = home->savedState();
    ASSERT_NE(untouched, nullptr);

    const auto window = startApp("clicked");
    ASSERT_NE(window, 0u);
    x->focus(window);
    const auto frame = frameOf(window);
    ASSERT_TRUE(frame.has_value());
    const auto origin = frame->editorOrigin();
    InProcessEditor expected(untouched.get());
    auto& e = expected.editor();
    ASSERT_NE(e.effectChain.editor, nullptr);
    auto& effectEditor = *e.effectChain.editor;
    ASSERT_GT(effectEditor.parameterRows.size(), 0);
    auto& firstRow = *effectEditor.parameterRows[0];

    struct Spot
    {
        const char* what;
        juce::Component& component;
        bool middle; // its middle, else an empty spot of it
    };
    const std::vector<Spot> spots {
        { "header", e.header, false },
        { "effect-chain", e.effectChain, false },
        { "effect-editor", effectEditor, false },
        { "parameter-name", firstRow.nameLabel, true },
        { "manifold-view", e.manifoldView, false },
        { "motion", e.motionPanel, false },
        { "roll-knob", e.motionPanel.rollKnob.slider, true },
        { "manifold", e.manifoldPanel, false },
        { "shape-caption", e.manifoldPanel.shapeLabel, true },
        { "output", e.outputPanel, false },
        { "mode-caption", e.outputPanel.modeLabel, true },
        { "spread-knob", e.outputPanel.spreadKnob.slider, true },
        { "meters", e.outputPanel.meters, true },
    };
    for (const auto& spot : spots)
    {
        const auto local = spot.middle ? std::optional<juce::Point<int>>(spot.component.getLocalBounds().getCentre())
                                       : emptySpotOf(spot.component);
        ASSERT_TRUE(local.has_value()) << spot.what;
        ASSERT_NO_FATAL_FAILURE(clickAt(origin + e.getLocalPoint(&spot.component, *local)));
        ASSERT_TRUE(x->pressKey("Down"));
        ASSERT_TRUE(x->pressKey("Down"));
        pause(100);
    }

    // A drag of the first effect parameter's slider, then the arrow keys: the value moved, the
    // binding did not.
    const auto slider = e.getLocalArea(&firstRow, firstRow.slider.getBounds());
    ASSERT_NO_FATAL_FAILURE(dragFrom(origin + slider.getCentre(), origin + slider.getCentre() + juce::Point<int>(25, 0)));
    ASSERT_TRUE(x->pressKey("Down"));
    ASSERT_TRUE(x->pressKey("Down"));
    x->movePointer(0, 0);
    pause(400);
    if (const auto shot = capture(window); shot.isValid())
        savePicture(shot, "focus-after-clicks-and-keys");
    ASSERT_NO_FATAL_FAILURE(quitAndExpectSavedState());
    const auto after = home->savedState();
    ASSERT_NE(after, nullptr);

    // Everything as it was, but the dragged value.
    auto withoutDraggedValue = [](juce::XmlElement state)
    {
        if (auto* chain = state.getChildByName("EffectChain"))
            if (auto* effect = chain->getChildByName("Effect"))
                if (auto* param = effect->getChildByName("Param"))
                    param->removeAttribute("value");
        return state.toString();
    };
    EXPECT_EQ(withoutDraggedValue(*after), withoutDraggedValue(*untouched))
        << "before:\n" << untouched->toString() << "\nafter:\n" << after->toString();
    // And the drag did reach the program.
    const auto* before = untouched->getChildByName("EffectChain")->getChildByName("Effect")->getChildByName("Param");
    const auto* now = after->getChildByName("EffectChain")->getChildByName("Effect")->getChildByName("Param");
    ASSERT_TRUE(before != nullptr && now != nullptr);
    EXPECT_NE(before->getStringAttribute("value"), now->getStringAttribute("value")) << "the drag moved nothing";
}

// With the keyboard alone after a click beside the controls: Tab goes on from the place clicked
// to the next control, the output panel's mode box, which the arrow keys then change.
TEST_F(WindowThemeAndFocus, TabAfterAClickBesideTheControlsReachesTheNextControl)
{
    home->storeState("<ORVState version=\"2\"><ORV><PARAM id=\"mode\" value=\"0\"/></ORV></ORVState>");
    const auto window = startApp("tab");
    ASSERT_NE(window, 0u);
    x->focus(window);
    const auto frame = frameOf(window);
    ASSERT_TRUE(frame.has_value());
    const auto origin = frame->editorOrigin();
    const auto stored = home->savedState();
    InProcessEditor expected(stored.get());
    auto& e = expected.editor();

    const auto spot = emptySpotOf(e.outputPanel);
    ASSERT_TRUE(spot.has_value());
    ASSERT_NO_FATAL_FAILURE(clickAt(origin + e.getLocalPoint(&e.outputPanel, *spot)));
    ASSERT_TRUE(x->pressKey("Tab"));
    ASSERT_TRUE(x->pressKey("Down"));
    x->movePointer(0, 0);
    pause(400);
    if (const auto shot = capture(window); shot.isValid())
        savePicture(shot, "focus-tab-after-a-click");
    ASSERT_NO_FATAL_FAILURE(quitAndExpectSavedState());
    const auto after = home->savedState();
    ASSERT_NE(after, nullptr);
    const auto* orv = after->getChildByName("ORV");
    ASSERT_NE(orv, nullptr);
    const auto* mode = orv->getChildByAttribute("id", "mode");
    ASSERT_NE(mode, nullptr) << after->toString();
    EXPECT_EQ(mode->getDoubleAttribute("value"), 1.0) << "the keys did not reach the mode box: " << after->toString();
}

// The settings dialog has the system's title bar. A window manager tells such a window of its
// unchanged place and size (a synthetic ConfigureNotify) whenever it restacks or focuses it, and
// on a busy machine that notice can come just after a click opened one of the dialog's lists: the
// list stays open, and the keys still move in it. A move of the dialog, as a drag of its title bar
// makes, takes the open list along. The list is seen on the screen: the pixels below the box that
// the click changed.
TEST_F(WindowThemeAndFocus, TheSettingsDialogsListStaysOpenWhenTheWindowManagerRestacksOrMovesTheDialog)
{
    const auto window = startApp("list");
    ASSERT_NE(window, 0u);
    x->focus(window);
    const auto frame = frameOf(window);
    ASSERT_TRUE(frame.has_value());
    const auto menu = openOptionsMenu(*frame);
    ASSERT_TRUE(menu.has_value()) << "no menu opened from \"Options\"";
    const auto dialog = openSettingsDialog(*menu);
    ASSERT_TRUE(dialog.has_value()) << "no settings dialog";
    x->focus(*dialog);

    // What the screen shows over the dialog once `accept` takes it.
    const auto lookUntil = [&](const std::function<bool(const Pixels&)>& accept)
    {
        std::optional<Pixels> look;
        const bool accepted = waitFor(
            [&]
            {
                const auto geometry = x->geometry(*dialog);
                look = geometry ? x->captureScreen(*geometry) : std::nullopt;
                return look && accept(*look);
            });
        return accepted ? look : std::nullopt;
    };

    // The same, once two looks in a row agree: the program has painted what it had to.
    const auto settledLook = [&](const std::function<bool(const Pixels&)>& accept)
    {
        std::optional<Pixels> last;
        return lookUntil(
            [&](const Pixels& look)
            {
                const bool same = last && last->width == look.width && last->argb == look.argb;
                last = look;
                return same && accept(look);
            });
    };

    // Opens the device type box's list with a click: what the dialog showed before and after, and
    // the pixels below the box that the click changed, which are the list.
    struct OpenedList
    {
        Pixels closed, open;
        std::vector<size_t> pixels;
    };
    const auto openList = [&]() -> std::optional<OpenedList>
    {
        const auto geometry = x->geometry(*dialog);
        if (! geometry)
            return {};
        const auto box = deviceTypeBoxIn(geometry->width);
        x->movePointer(geometry->x + box.getCentreX(), geometry->y + box.getCentreY());
        const auto closed = settledLook([](const Pixels&) { return true; });
        if (! closed || ! x->pressButton(true) || ! x->pressButton(false))
            return {};
        std::vector<size_t> list;
        const auto open = settledLook(
            [&](const Pixels& look)
            {
                list = differingPixels(*closed, look, box.getBottom() + 4);
                return list.size() >= 2000;
            });
        if (! open)
            return {};
        return OpenedList { *closed, *open, list };
    };

    struct Disturbance
    {
        const char* what;
        std::function<void(const XDisplayConnection::Geometry&)> apply;
    };
    const std::vector<Disturbance> disturbances {
        { "unchanged-geometry",
            [&](const XDisplayConnection::Geometry&) { EXPECT_TRUE(x->sendUnchangedGeometry(*dialog)); } },
        { "moved",
            [&](const XDisplayConnection::Geometry& from)
            {
                x->moveWindow(*dialog, from.x + 40, from.y + 30);
                EXPECT_TRUE(waitFor(
                    [&]
                    {
                        const auto now = x->geometry(*dialog);
                        return now && now->x == from.x + 40 && now->y == from.y + 30;
                    }))
                    << "the dialog did not move";
            } },
    };
    for (const auto& disturbance : disturbances)
    {
        SCOPED_TRACE(disturbance.what);
        const auto geometry = x->geometry(*dialog);
        ASSERT_TRUE(geometry.has_value()) << "the dialog is gone";
        const auto opened = openList();
        ASSERT_TRUE(opened.has_value()) << "no list opened from the device type box";
        const auto& [closed, open, list] = *opened;
        // The list's place shows more of it than of the dialog below it; or the list as it opened,
        // but for a pixel in fifty.
        const auto shows = [&](const Pixels& look) { return countDiffering(look, closed, list) * 2 > list.size(); };
        const auto looksAsOpened = [&](const Pixels& look) { return countDiffering(look, open, list) * 50 < list.size(); };

        disturbance.apply(*geometry);
        // The list holds the two device types: Down highlights the other one, and Down again the
        // first, if the list is still there. The first change shows that the program has read the
        // keys (and the event sent before them), whatever the server showed before it had; the
        // second, that the list is where it was in the dialog and as it was.
        ASSERT_TRUE(x->pressKey("Down"));
        const auto firstDown
            = lookUntil([&](const Pixels& look) { return ! shows(look) || countDiffering(look, open, list) >= 100; });
        ASSERT_TRUE(firstDown.has_value()) << "neither did the list close nor did its highlight move";
        auto after = *firstDown;
        if (shows(after))
        {
            ASSERT_TRUE(x->pressKey("Down"));
            const auto secondDown = lookUntil([&](const Pixels& look) { return ! shows(look) || looksAsOpened(look); });
            ASSERT_TRUE(secondDown.has_value()) << "neither did the list close nor did its highlight come back";
            after = *secondDown;
        }
        savePicture(imageOf(open), juce::String("list-opened-") + disturbance.what);
        savePicture(imageOf(after), juce::String("list-after-") + disturbance.what);
        EXPECT_TRUE(looksAsOpened(after)) << "the list closed";
        if (! shows(after))
            continue;

        // Escape closes it, and the dialog looks as before in the list's place.
        ASSERT_TRUE(x->pressKey("Escape"));
        EXPECT_TRUE(lookUntil([&](const Pixels& look) { return countDiffering(look, closed, list) * 50 < list.size(); })
                        .has_value())
            << "the list stayed after Escape";
    }

    // A quit with the list open closes the list and the dialog, and saves the state.
    ASSERT_TRUE(openList().has_value()) << "no list opened from the device type box";
    quitAndExpectSavedState();
}

// The window's "Options" button with the keyboard alone: Tab reaches the editor's first control,
// Shift+Tab from there the button, which shows the focus with its ring; Return or Space opens its
// menu hanging from the button, wherever the pointer is. Opened with the mouse, the menu comes up
// at the pointer as before.
TEST_F(WindowThemeAndFocus, TheOptionsButtonShowsTheFocusAndOpensItsMenuAtItFromTheKeyboard)
{
    // Dolby Atmos: not the default output mode, which "Reset to default state" brings back.
    home->storeState("<ORVState version=\"2\"><ORV><PARAM id=\"mode\" value=\"3\"/></ORV></ORVState>");
    const auto window = startApp("options");
    ASSERT_NE(window, 0u);
    x->focus(window);
    const auto frame = frameOf(window);
    ASSERT_TRUE(frame.has_value());
    const auto& w = frame->window;
    // JUCE's window puts the button at (8, 6) of its title bar, 8 pixels less high than the bar.
    const juce::Rectangle<int> button { 8, 6, 60, frame->top - frame->border - 8 };
    const auto onScreen = button.translated(w.x, w.y);
    // The pointer well away from the button, in the screen's lower right.
    ASSERT_TRUE(x->movePointer(1500, 940));
    pause(300);
    const auto unfocused = capture(window);
    ASSERT_TRUE(unfocused.isValid());

    ASSERT_TRUE(x->pressKey("Tab"));
    ASSERT_TRUE(x->pressKey("Tab", "Shift_L"));
    auto nearAccent = [](juce::Colour c)
    {
        const auto a = orv::app::theme::accent;
        return std::abs(c.getRed() - a.getRed()) + std::abs(c.getGreen() - a.getGreen()) + std::abs(c.getBlue() - a.getBlue()) < 90;
    };
    // Pixels round the button that turned to the accent; the keys and the ring take their time
    // on a busy machine.
    juce::Image focused;
    int ring = 0;
    const bool ringShown = waitFor(
        [&]
        {
            focused = capture(window);
            ring = 0;
            const auto around = button.expanded(4);
            for (int py = around.getY(); focused.isValid() && py < around.getBottom(); ++py)
                for (int px = around.getX(); px < around.getRight(); ++px)
                    if (! button.contains(px, py) && nearAccent(focused.getPixelAt(px, py)) && ! nearAccent(unfocused.getPixelAt(px, py)))
                        ++ring;
            return ring >= 2 * button.getWidth();
        });
    if (focused.isValid())
        savePicture(focused, "options-button-focused");
    EXPECT_TRUE(ringShown) << "no ring round \"Options\" (" << ring << " pixels)";

    auto expectMenuAt = [&](const char* what, juce::Point<int> expected, const std::function<bool()>& open)
    {
        SCOPED_TRACE(what);
        const auto before = x->mappedTopLevelWindows();
        ASSERT_TRUE(open());
        const auto menu = newWindow(before);
        ASSERT_TRUE(menu.has_value()) << "no menu opened";
        const auto at = juce::Point<int>(menu->second.x, menu->second.y);
        EXPECT_LE(std::abs(at.x - expected.x), 6) << "the menu at " << at.toString() << ", not at " << expected.toString();
        EXPECT_LE(std::abs(at.y - expected.y), 6) << "the menu at " << at.toString() << ", not at " << expected.toString();
        ASSERT_TRUE(x->pressKey("Escape"));
        ASSERT_TRUE(goneSince(before)) << "the menu stayed";
    };
    // Below the button, from its left edge.
    expectMenuAt("Return", onScreen.getBottomLeft(), [&] { return x->pressKey("Return"); });
    expectMenuAt("Space", onScreen.getBottomLeft(), [&] { return x->pressKey("space"); });
    const juce::Point<int> click { onScreen.getRight() - 10, onScreen.getCentreY() };
    expectMenuAt("a click on the button's right end", click, [&] { return x->clickAt(click.x, click.y, 150); });

    // The menu holds JUCE's items and separators, each doing what it does in JUCE's menu: its
    // last item, where the rows above it put it, resets the state.
    const auto before = x->mappedTopLevelWindows();
    ASSERT_TRUE(x->pressKey("space"));
    const auto menu = newWindow(before);
    ASSERT_TRUE(menu.has_value()) << "no menu opened";
    orv::app::OrvWindowLookAndFeel windowLook;
    const std::vector<InProcessEditor::MenuRow> rows { { "Audio/MIDI Settings..." }, { "", false, true }, { "Save current state..." },
        { "Load a saved state..." }, { "", false, true }, { "Reset to default state" } };
    const int reset = InProcessEditor::menuItemCentre(windowLook, juce::PopupMenu::Options(), rows, rows.size() - 1);
    ASSERT_NO_FATAL_FAILURE(clickAt({ menu->second.x + menu->second.width / 2, menu->second.y + reset }));
    ASSERT_TRUE(goneSince(before)) << "the menu stayed";

    ASSERT_NO_FATAL_FAILURE(quitAndExpectSavedState());
    const auto after = home->savedState();
    ASSERT_NE(after, nullptr);
    const auto* mode = after->getChildByName("ORV") != nullptr ? after->getChildByName("ORV")->getChildByAttribute("id", "mode") : nullptr;
    ASSERT_NE(mode, nullptr) << after->toString();
    EXPECT_EQ(mode->getDoubleAttribute("value"), 0.0) << "the state was not reset: " << after->toString();
}

// The settings dialog opens centred on the window, where JUCE puts it, and grows once it has
// listed the devices. Wherever the window lies, the whole dialog stays on the screen; a window
// well inside the screen keeps its dialog where JUCE put it, centred on the window.
TEST_F(WindowThemeAndFocus, TheSettingsDialogStaysOnTheScreenWhereverTheWindowIs)
{
    // On an audio server: the dialog lists its devices and their channels, as on a desktop.
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    const auto window = startApp("dialog-place");
    ASSERT_NE(window, 0u);
    x->focus(window);
    const auto screen = x->screen();
    struct Place
    {
        const char* what;
        // Where the window's top-left corner goes, as a share of the screen's room beside the
        // window: 0 at the screen's left or top, 1 flush with its right or bottom edge, beyond 1
        // further out by that share of the window's size.
        float x, y;
    };
    for (const auto& place : { Place { "middle", 0.5f, 0.5f }, Place { "bottom-right", 1.0f, 1.0f },
             Place { "past-bottom-right", 1.8f, 1.8f }, Place { "top-left", 0.0f, 0.0f } })
    {
        SCOPED_TRACE(place.what);
        const auto size = x->geometry(window);
        ASSERT_TRUE(size.has_value());
        const auto along = [](float share, int room, int length)
        { return juce::roundToInt(share <= 1.0f ? share * static_cast<float>(room) : static_cast<float>(room) + (share - 1.0f) * static_cast<float>(length)); };
        const juce::Point<int> to { along(place.x, screen.width - size->width, size->width),
            along(place.y, screen.height - size->height, size->height) };
        x->moveWindow(window, to.x, to.y);
        ASSERT_TRUE(waitFor(
            [&]
            {
                const auto now = x->geometry(window);
                return now && now->x == to.x && now->y == to.y;
            }))
            << "the window did not move";
        pause(300);
        const auto frame = frameOf(window);
        ASSERT_TRUE(frame.has_value());
        const auto menu = openOptionsMenu(*frame);
        ASSERT_TRUE(menu.has_value()) << "no menu opened from \"Options\"";
        const auto before = x->mappedTopLevelWindows();
        const auto dialog = openSettingsDialog(*menu);
        ASSERT_TRUE(dialog.has_value()) << "no settings dialog";
        // Where it lies once the window manager has framed it, and it lies on the screen (or the
        // time is up) and has kept its place for a look.
        const auto onScreen = [&](const XDisplayConnection::Geometry& g)
        { return g.x >= 0 && g.y >= 0 && g.x + g.width <= screen.width && g.y + g.height <= screen.height; };
        std::optional<XDisplayConnection::Geometry> inside, outer, last;
        waitFor(
            [&]
            {
                pause(100);
                inside = x->geometry(*dialog);
                outer = x->outerGeometry(*dialog);
                const bool framed = inside && outer && outer->height > inside->height;
                const bool same = outer && last && outer->x == last->x && outer->y == last->y;
                last = outer;
                return framed && same && onScreen(*outer);
            });
        ASSERT_TRUE(inside.has_value() && outer.has_value()) << "the dialog is gone";
        const auto& d = *inside;
        const auto& f = *outer;
        std::cout << "[   NOTE   ] " << place.what << ": window at " << to.toString() << ", the dialog's inside at " << d.x
                  << ", " << d.y << " (" << d.width << " x " << d.height << "), its frame at " << f.x << ", " << f.y << " ("
                  << f.width << " x " << f.height << ")" << std::endl;
        if (auto shot = x->captureScreen(screen))
            savePicture(imageOf(*shot), juce::String("dialog-place-") + place.what);
        EXPECT_TRUE(onScreen(f)) << "the dialog's frame lies at " << f.x << ", " << f.y << ", " << f.width << " x " << f.height
            << " on a screen of " << screen.width << " x " << screen.height;
        if (place.x == 0.5f)
        {
            // Where JUCE puts it, which the window manager takes for the frame's corner.
            const auto centre = juce::Point<int>(to.x + size->width / 2, to.y + size->height / 2);
            EXPECT_EQ(f.x, centre.x - d.width / 2);
            EXPECT_EQ(f.y, centre.y - d.height / 2);
        }
        x->focus(*dialog);
        ASSERT_TRUE(x->pressKey("Escape"));
        ASSERT_TRUE(goneSince(before)) << "the dialog stayed";
        x->focus(window);
    }
    quitAndExpectSavedState();
}
