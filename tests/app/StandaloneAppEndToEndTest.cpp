// The real application binary on a real audio server and display: a JACK server with its dummy
// back end (which runs on its own real-time clock) and Xvfb. The test watches the program from
// outside, as a user's system would: the window on the X server, the ports and connections on
// the JACK server, the audio on its ports, the settings file it leaves and its exit status.

#include "AppSession.h"
#include "EditorPicture.h"
#include "JackPeer.h"
#include "XWindows.h"

#include "app/QuitSignals.h"
#include "app_support/DamagedAudioFiles.h"
#include "app_support/Snapshot.h"
#include "app_support/SoxAudioFiles.h"
#include "support/ProcThreads.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

using namespace orv::test;

namespace
{

constexpr int startTimeoutMs = 30000;
constexpr int exitTimeoutMs = 20000;

juce::File outputFolder()
{
    auto folder = juce::File(ORV_TEST_OUTPUT_DIR).getChildFile("app");
    folder.createDirectory();
    return folder;
}

// Polls until the predicate holds or the time is up; returns the predicate.
template <typename Predicate> bool waitUntil(Predicate&& predicate, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// How often the program's own line on a missing audio device is in its terminal output.
size_t noDeviceLines(const std::string& log)
{
    size_t count = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Orvanel could not open an audio device", 0) == 0
            && line.find("Options > \"Audio/MIDI Settings...\"") != std::string::npos)
            ++count;
    return count;
}

// A device period of the dummy server, in milliseconds.
double periodMs(int sampleRate, int periodFrames) { return 1000.0 * periodFrames / sampleRate; }

// How long the window may take to answer once the JACK server has ended: a quarter of the shortest
// freeze JUCE's port scan made there (each of the program's 66 ports asked once, each call held
// 1.1 periods), so that a loaded machine that takes seconds to answer stays within it, and the
// freeze cannot.
int answerBoundMs(int sampleRate, int periodFrames)
{
    return static_cast<int>(66 * 1.1 / 4 * periodMs(sampleRate, periodFrames));
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> firstOutputs(int count)
{
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back("Orvanel:out_" + std::to_string(i));
    return names;
}

// A saved state as a user's earlier session could have left it. Parameters missing from the
// "ORV" tree keep their defaults; the empty chain keeps the render cheap, so that a loaded
// machine does not turn a scheduling delay into a failure of the real-time check.
juce::String stateDocument(int mode, int channels, int ambiOrder, int hubs, int pointsPerHub, int seed = 7)
{
    return "<ORVState version=\"2\"><ORV>"
           "<PARAM id=\"mode\" value=\""
        + juce::String(mode)
        + "\"/>"
          "<PARAM id=\"channels\" value=\""
        + juce::String(channels)
        + "\"/>"
          "<PARAM id=\"ambiOrder\" value=\""
        + juce::String(ambiOrder)
        + "\"/>"
          "<PARAM id=\"source\" value=\"1\"/>"
          "</ORV><Manifold shape=\"sphere\" hubs=\""
        + juce::String(hubs) + "\" pointsPerHub=\"" + juce::String(pointsPerHub) + "\" spread=\"0.2\" seed=\""
        + juce::String(seed) + "\"/><EffectChain/></ORVState>";
}

// The window's "Options" button, at the left of its title bar above an editor at its first size.
juce::Point<int> optionsButtonOf(const XDisplayConnection::Geometry& window, int editorWidth, int editorHeight)
{
    const int border = (window.width - editorWidth) / 2;
    const int titleBar = window.height - editorHeight - 2 * border;
    return { window.x + 8 + 30, window.y + 6 + juce::jmax(1, (titleBar - 8) / 2) };
}

class StandaloneAppEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        testName = juce::String(info->name());
        scratch = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getNonexistentChildFile("orv-e2e-" + testName, "");
        ASSERT_TRUE(scratch.createDirectory());
        home = std::make_unique<AppHome>(scratch.getChildFile("home"));
    }

    void TearDown() override
    {
        // Every process goes, in the reverse order of starting, whatever the test's outcome.
        if (app != nullptr)
            app->stop();
        peer.reset();
        xConnection.reset();
        jack.reset();
        display.reset();
        scratch.deleteRecursively();
    }

    juce::File logFile(const juce::String& what) const
    {
        return outputFolder().getChildFile(testName + "-" + what + ".log");
    }

    void startDisplay()
    {
        display = VirtualDisplay::start(logFile("xvfb"));
        ASSERT_NE(display, nullptr) << "Xvfb did not start";
        xConnection = XDisplayConnection::open(display->name);
        ASSERT_NE(xConnection, nullptr);
    }

    void startJack(int capturePorts = 2, int sampleRate = 48000, int periodFrames = 512)
    {
        jackName = "orv-e2e-" + std::to_string(getpid()) + "-" + testName.toStdString();
        jack = JackDummyServer::start(
            jackName, logFile("jackd"), home->environment(), capturePorts, sampleRate, periodFrames);
        ASSERT_NE(jack, nullptr);
        peer = JackPeer::connect(jackName, 15000);
        ASSERT_NE(peer, nullptr) << "the JACK server did not accept clients:\n" << jack->process->log();
        ASSERT_EQ(peer->sampleRate(), static_cast<unsigned>(sampleRate));
    }

    // The application, or the given command that starts it.
    void startApp(const juce::String& run, std::vector<EnvironmentChange> environment,
        const std::vector<std::string>& command = { ORV_APP_BINARY })
    {
        for (auto& change : home->environment())
            environment.push_back(change);
        environment.push_back({ "JACK_NO_START_SERVER", "1" });
        appLog = logFile("app-" + run);
        app = std::make_unique<ChildProcess>(command, environment, appLog.getFullPathName().toStdString());
        ASSERT_TRUE(app->started());
    }

    void startAppOnJack(const juce::String& run)
    {
        startApp(run, { { "DISPLAY", display->name }, { "JACK_DEFAULT_SERVER", jackName } });
    }

    // With JACK chosen in the settings and no JACK server, the audio device stays closed.
    void startAppWithoutDevice(const juce::String& run)
    {
        startApp(run, { { "DISPLAY", display->name }, { "JACK_DEFAULT_SERVER", "orv-e2e-no-such-server" } });
    }

    // The program on the JACK server, playing a file (a tone sox wrote at the server's rate) on six
    // direct channels.
    void startPlayingAFile(const juce::String& run)
    {
        const auto tone = scratch.getChildFile("tone.wav");
        const int rate = static_cast<int>(peer->sampleRate());
        if (! tone.existsAsFile())
        {
            ASSERT_EQ(writeWithSox(tone, 1, rate, rate,
                          [rate](int, int frame) {
                              return static_cast<int16_t>(
                                  8000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * frame / rate));
                          }),
                "");
        }
        home->chooseJack();
        const auto playing
            = stateDocument(2, 6, 2, 64, 1)
                  .replace("id=\"source\" value=\"1\"", "id=\"source\" value=\"2\"")
                  .replace("</ORVState>", "<SourceFile path=\"" + tone.getFullPathName() + "\"/></ORVState>");
        home->storeState(playing);
        ASSERT_NO_FATAL_FAILURE(startAppOnJack(run));
    }

    // Ends the JACK server as a user does (TERM) under the running program, and returns when it has
    // ended; the test keeps its turn on the machine. The test's own client stays until the server
    // has gone: its leaving would be one more change of the server's connections for the program.
    std::chrono::steady_clock::time_point endServer()
    {
        jack->process->stop();
        const auto ended = std::chrono::steady_clock::now();
        peer.reset();
        return ended;
    }

    unsigned long waitForWindow()
    {
        std::optional<unsigned long> window;
        const bool shown
            = waitUntil([&] { return (window = xConnection->findWindow("Orvanel")).has_value() || ! app->isRunning(); },
                startTimeoutMs);
        EXPECT_TRUE(shown && window.has_value()) << "no window titled Orvanel:\n" << app->log();
        return window.value_or(0);
    }

    // Waits until exactly the first `count` outputs of the application are connected, and stay so
    // for more than two of the application's 400 ms follow-up ticks. True when they did.
    bool expectActiveOutputs(int count)
    {
        const auto wanted = firstOutputs(count);
        const bool settled = waitUntil(
            [&]
            {
                if (peer->connectedOutputs("Orvanel") != wanted)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                return peer->connectedOutputs("Orvanel") == wanted;
            },
            startTimeoutMs);
        const auto connected = peer->connectedOutputs("Orvanel");
        EXPECT_TRUE(settled) << "wanted " << count << " active outputs, the application has " << connected.size()
                             << " connected of " << peer->outputsOf("Orvanel").size() << "\n"
                             << app->log();
        return settled;
    }

    // Listens to the first output for two seconds of the server's own frame clock: the pink noise
    // reaches the output in every cycle the application was in time for. A cycle the server
    // reports late (a loaded machine delays the application or the server) may be silent;
    // any other silence is the application's. Real time bounds only the wait, as a hang guard.
    void expectRealTimeAudio()
    {
        ASSERT_TRUE(peer->monitor("Orvanel:out_1"));
        ASSERT_TRUE(waitUntil([&] { return peer->takeSignal().audiblePeriods > 0; }, startTimeoutMs))
            << "no sound reached the monitor\n" << app->log();

        JackPeer::Signal signal;
        const long long wantedFrames = 2 * 48000;
        waitUntil(
            [&]
            {
                const auto more = peer->takeSignal();
                signal.frames += more.frames;
                signal.periods += more.periods;
                signal.audiblePeriods += more.audiblePeriods;
                signal.nonFiniteSamples += more.nonFiniteSamples;
                signal.xruns += more.xruns;
                return signal.frames >= wantedFrames;
            },
            60000);
        ASSERT_GE(signal.frames, wantedFrames) << "the server's clock stalled";
        std::cout << "[   NOTE   ] " << signal.audiblePeriods << " of " << signal.periods << " cycles audible, "
                  << signal.xruns << " late" << std::endl;
        const long long silentPeriods = signal.periods - signal.audiblePeriods;
        EXPECT_LE(static_cast<double>(silentPeriods), 0.1 * static_cast<double>(signal.periods) + 2.0 * signal.xruns)
            << "pink noise reached the output in only " << signal.audiblePeriods << " of " << signal.periods
            << " cycles, with " << signal.xruns << " late cycles";
        EXPECT_EQ(signal.nonFiniteSamples, 0);
    }

    // The threads that render (the JACK client's process thread and the workers): the workers
    // run at exactly the scheduling class of the audio thread, never above it. The process
    // thread is the one real-time thread of the application that is not a worker.
    void expectWorkersAtTheAudioThreadsClass()
    {
        const auto threads = threadsOfProcess(app->processId());
        const auto workers = threadsNamed(threads, "ORV worker ", true);
        ASSERT_FALSE(workers.empty()) << "no worker threads in the application";
        std::vector<ProcThread> audio;
        std::string all;
        for (const auto& thread : threads)
        {
            all += describe(thread) + "\n";
            const bool realtime = thread.policy == SCHED_FIFO || thread.policy == SCHED_RR;
            if (realtime && thread.name.rfind("ORV worker ", 0) != 0)
                audio.push_back(thread);
        }
        if (jackRunsRealtime())
            ASSERT_EQ(audio.size(), 1u) << "wanted one real-time audio thread besides the workers:\n" << all;
        else
            ASSERT_TRUE(audio.empty()) << all;

        for (const auto& worker : workers)
        {
            if (audio.empty())
            {
                EXPECT_FALSE(worker.policy == SCHED_FIFO || worker.policy == SCHED_RR) << describe(worker);
                continue;
            }
            EXPECT_EQ(worker.policy, audio.front().policy) << describe(worker) << ", audio " << describe(audio.front());
            EXPECT_EQ(worker.priority, audio.front().priority) << describe(worker) << ", audio " << describe(audio.front());
        }
    }

    // Whether the JACK server itself got real-time scheduling (it asks for it by default).
    bool jackRunsRealtime() const
    {
        for (const auto& thread : threadsOfProcess(jack->process->processId()))
            if (thread.policy == SCHED_FIFO || thread.policy == SCHED_RR)
                return true;
        return false;
    }

    // The window's pixels as an image; a null image when it cannot be read.
    juce::Image captureWindow(unsigned long window)
    {
        const auto pixels = xConnection->capture(window);
        return pixels.has_value() ? imageOf(*pixels) : juce::Image();
    }

    static void writeScreenshot(const juce::Image& image, const juce::String& name)
    {
        ASSERT_TRUE(image.isValid()) << "no picture for " << name;
        ASSERT_TRUE(savePicture(image, name)) << name;
    }

    static bool showsOneColour(const juce::Image& image)
    {
        const auto first = image.getPixelAt(0, 0);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y) != first)
                    return false;
        return true;
    }

    // Keeps the window's picture once it has painted: until the program paints a window that is
    // new, resized or uncovered, the X server shows there what lay beneath it (on the test's empty
    // screen, one colour), and a loaded machine can keep the program from painting for seconds.
    void saveScreenshot(unsigned long window, const juce::String& name)
    {
        juce::Image image;
        waitUntil(
            [&]
            {
                image = captureWindow(window);
                return ! image.isValid() || ! showsOneColour(image);
            },
            startTimeoutMs);
        ASSERT_TRUE(image.isValid());
        EXPECT_FALSE(showsOneColour(image)) << "the window shows nothing but one colour";
        writeScreenshot(image, name);
    }

    static constexpr int editorWidth = 1320; // the editor's size when it first opens
    static constexpr int editorHeight = 840;

    // A screenshot of the window, the editor's part of it, and where that part lies on the screen.
    struct EditorShot
    {
        juce::Image window;
        juce::Image editor;
        juce::Point<int> screenOrigin;
        juce::Image expected; // the in-process rendering it was compared with
    };

    // The window frames the editor with borders of one width on the left, the right and at the
    // bottom, and a title bar above it; the editor's place follows from the window's size.
    std::optional<EditorShot> captureEditor(unsigned long window)
    {
        const auto geometry = xConnection->geometry(window);
        if (! geometry.has_value())
            return {};
        const int border = (geometry->width - editorWidth) / 2;
        const int top = geometry->height - editorHeight - border;
        if (border < 0 || geometry->width != editorWidth + 2 * border || top < border)
            return {};
        EditorShot shot;
        shot.window = captureWindow(window);
        if (shot.window.getWidth() != geometry->width || shot.window.getHeight() != geometry->height)
            return {};
        shot.editor = shot.window.getClippedImage({ border, top, editorWidth, editorHeight }).createCopy();
        shot.screenOrigin = { geometry->x + border, geometry->y + top };
        return shot;
    }

    // Waits until the window shows each text where the in-process editor draws it, then keeps
    // the screenshot and reports every text that is missing. The comparison must also tell the
    // texts apart: each text's picture does not match the screenshot where another one stands.
    EditorShot expectWindowShows(
        unsigned long window, InProcessEditor& expected, const juce::StringArray& texts, const juce::String& name)
    {
        const auto picture = expected.render(name + "-expected");
        std::vector<juce::Rectangle<int>> areas;
        for (const auto& text : texts)
        {
            areas.push_back(expected.areaOfText(text));
            EXPECT_FALSE(areas.back().isEmpty()) << "the in-process editor does not show \"" << text << "\"";
        }
        std::optional<EditorShot> shot;
        std::vector<AreaMatch> matches;
        waitUntil(
            [&]
            {
                shot = captureEditor(window);
                if (! shot.has_value())
                    return false;
                matches.clear();
                for (const auto& area : areas)
                    matches.push_back(compareArea(picture, area, shot->editor, area.getPosition()));
                return std::all_of(matches.begin(), matches.end(), [](const AreaMatch& m) { return m.matches(); });
            },
            startTimeoutMs);
        if (! shot.has_value())
        {
            const auto geometry = xConnection->geometry(window);
            ADD_FAILURE() << "the window (" << (geometry ? geometry->width : 0) << " x "
                          << (geometry ? geometry->height : 0) << ") does not hold an editor of " << editorWidth
                          << " x " << editorHeight;
            return {};
        }
        writeScreenshot(shot->window, name);
        for (size_t i = 0; i < areas.size(); ++i)
        {
            EXPECT_TRUE(matches[i].matches())
                << "\"" << texts[i] << "\" is not shown at " << areas[i].toString() << " (see " << name
                << ".png): " << matches[i].matchingPixels << " of " << matches[i].inkPixels << " marks match";
            const auto& elsewhere = areas[(i + 1) % areas.size()];
            if (areas.size() > 1 && elsewhere.getPosition() != areas[i].getPosition())
            {
                EXPECT_FALSE(compareArea(picture, areas[i], shot->editor, elsewhere.getPosition()).matches())
                    << "\"" << texts[i] << "\" also matches at " << elsewhere.toString();
            }
        }
        shot->expected = picture;
        return *shot;
    }

    void clickAt(juce::Point<int> point, int restMs = 150)
    {
        ASSERT_TRUE(xConnection->clickAt(point.x, point.y, restMs)) << "the X server offers no XTest";
    }

    // The largest mapped window that is not among `before`: a menu opened since.
    std::optional<std::pair<unsigned long, XDisplayConnection::Geometry>> newestMenu(
        const std::vector<unsigned long>& before)
    {
        std::optional<std::pair<unsigned long, XDisplayConnection::Geometry>> largest;
        for (const auto candidate : xConnection->mappedTopLevelWindows())
            if (std::find(before.begin(), before.end(), candidate) == before.end())
                if (const auto geometry = xConnection->geometry(candidate))
                    if (! largest
                        || geometry->width * geometry->height > largest->second.width * largest->second.height)
                        largest = std::make_pair(candidate, *geometry);
        return largest;
    }

    // Clicks the control that opens a pop-up menu, waits for the menu's window, picks the item
    // whose centre lies `itemCentre` pixels below the menu's top edge and waits for the menu to go.
    // The menu's screenshot, with the pointer over the item, is kept under the given name. On a
    // starved processor the toolkit now and then closes a menu before the pointer reaches it; a
    // person opens it again, and so does the test, twice at most.
    void chooseFromMenu(juce::Point<int> opener, int itemCentre, const juce::String& name)
    {
        juce::Image picture;
        chooseFromMenu(opener, itemCentre, name, picture);
    }

    // The same, keeping the menu's picture.
    void chooseFromMenu(juce::Point<int> opener, int itemCentre, const juce::String& name, juce::Image& picture)
    {
        ASSERT_GT(itemCentre, 0);
        const auto before = xConnection->mappedTopLevelWindows();
        for (int attempt = 1; attempt <= 3; ++attempt)
        {
            ASSERT_NO_FATAL_FAILURE(clickAt(opener));
            // The menu, once it has kept its place and size for one look.
            std::optional<std::pair<unsigned long, XDisplayConnection::Geometry>> menu;
            ASSERT_TRUE(waitUntil(
                [&]
                {
                    const auto seen = newestMenu(before);
                    const bool settled = seen && menu && seen->first == menu->first && seen->second.x == menu->second.x
                        && seen->second.y == menu->second.y && seen->second.width == menu->second.width
                        && seen->second.height == menu->second.height;
                    menu = seen;
                    return settled;
                },
                startTimeoutMs))
                << "no menu opened at " << opener.toString();
            const auto& geometry = menu->second;
            ASSERT_LT(itemCentre, geometry.height);
            const juce::Point<int> item { geometry.x + geometry.width / 2, geometry.y + itemCentre };
            ASSERT_TRUE(xConnection->movePointer(item.x, item.y));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto open = newestMenu(before);
            picture = open ? captureWindow(open->first) : juce::Image();
            if (! picture.isValid())
            {
                // Closed by itself: wait until no menu is left before the next try.
                std::cerr << "[   NOTE   ] the menu opened at " << opener.toString() << " closed by itself (try "
                          << attempt << ")" << std::endl;
                xConnection->movePointer(0, 0);
                ASSERT_TRUE(waitUntil([&] { return ! newestMenu(before).has_value(); }, startTimeoutMs));
                continue;
            }
            writeScreenshot(picture, name);
            ASSERT_NO_FATAL_FAILURE(clickAt(item));
            // The menu goes; the item may open a window of its own meanwhile.
            EXPECT_TRUE(waitUntil(
                [&]
                {
                    const auto shown = xConnection->mappedTopLevelWindows();
                    return std::find(shown.begin(), shown.end(), open->first) == shown.end();
                },
                startTimeoutMs))
                << "the menu stayed open";
            // Away from every control, so that no hover or tooltip shows in the next screenshot.
            xConnection->movePointer(0, 0);
            return;
        }
        FAIL() << "the menu opened at " << opener.toString() << " closed by itself three times:\n" << app->log();
    }

    // Clicks the window's "Options" button and waits up to `withinMs` for its menu (which stays
    // open), or for the program's end. True when the menu opened.
    bool optionsMenuOpens(const XDisplayConnection::Geometry& window, int withinMs)
    {
        const auto before = xConnection->mappedTopLevelWindows();
        const auto button = optionsButtonOf(window, editorWidth, editorHeight);
        if (! xConnection->clickAt(button.x, button.y, 150))
            return false;
        waitUntil([&] { return newestMenu(before).has_value() || ! app->isRunning(); }, withinMs);
        return newestMenu(before).has_value();
    }

    // The output level bars (their labels below them left out) and the header's load readout,
    // where the same editor in this process lays them out. The readout is compared with that
    // editor's, which has had no block and shows "DSP 0%": a figure that is any other number
    // differs from it in a whole glyph.
    class LevelReadouts
    {
    public:
        explicit LevelReadouts(InProcessEditor& expected)
            : bars(expected.areaOf(expected.editor().outputPanel.meters).withTrimmedBottom(14))
            , load(expected.editor().header.statusArea + expected.areaOf(expected.editor().header).getPosition())
            , noLoad(expected.render("orvanel-window-no-load-expected"))
        {
        }

        bool barsShowALevel(const juce::Image& editor) const
        {
            namespace theme = orv::app::theme;
            for (const auto colour : { theme::binding, theme::accent, theme::danger })
                if (areaHasColour(editor, bars, colour, 6))
                    return true;
            return false;
        }

        AreaMatch loadLikeNone(const juce::Image& editor) const
        {
            return compareArea(noLoad, load, editor, load.getPosition());
        }

        bool showNothing(const juce::Image& editor) const
        {
            return ! barsShowALevel(editor) && loadLikeNone(editor).score() >= 0.98;
        }

    private:
        juce::Rectangle<int> bars;
        juce::Rectangle<int> load;
        juce::Image noLoad;
    };

    int waitForExitCode()
    {
        const auto status = app->waitForExit(exitTimeoutMs);
        EXPECT_TRUE(status.has_value()) << "the application did not quit:\n" << app->log();
        return status.has_value() ? exitCodeOf(*status) : -1000;
    }

    // The next start (made by `start`), closed through its window, reads the settings file as
    // the last session left it, without a word about it: the state stored there is the one with
    // this output mode and manifold seed.
    void expectTheNextStartReadsTheSession(const std::function<void()>& start, double mode, int seed)
    {
        ASSERT_NO_FATAL_FAILURE(start());
        const auto window = waitForWindow();
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(xConnection->requestClose(window));
        EXPECT_EQ(waitForExitCode(), 0) << app->log();
        EXPECT_EQ(app->log().find("The settings file"), std::string::npos) << app->log();
        const auto state = home->savedState();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(parameterValue(*state, "mode"), mode);
        const auto* manifold = state->getChildByName("Manifold");
        ASSERT_NE(manifold, nullptr);
        EXPECT_EQ(manifold->getIntAttribute("seed"), seed);
    }

    juce::String testName;
    juce::File scratch;
    std::unique_ptr<AppHome> home;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<XDisplayConnection> xConnection;
    std::string jackName;
    std::unique_ptr<JackDummyServer> jack;
    std::unique_ptr<JackPeer> peer;
    juce::File appLog;
    std::unique_ptr<ChildProcess> app;
};

} // namespace

// Three sessions on one home folder: each restores what the one before it left, whether it ended
// through the window's close button or a signal.
TEST_F(StandaloneAppEndToEnd, SessionsOnJackKeepTheirStateThroughCloseAndSignals)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    ASSERT_NO_FATAL_FAILURE(startJack());
    home->chooseJack();
    // hubs 300 is read as 256: a saved 256 proves the running processor wrote the state back.
    home->storeState(stateDocument(2, 6, 2, 300, 1));

    // First session: Direct output on six channels, closed through the window.
    ASSERT_NO_FATAL_FAILURE(startAppOnJack("close"));
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitUntil([&] { return ! peer->outputsOf("Orvanel").empty(); }, startTimeoutMs)) << app->log();
    expectActiveOutputs(6);
    expectRealTimeAudio();
    expectWorkersAtTheAudioThreadsClass();
    saveScreenshot(window, "orvanel-window");
    ASSERT_TRUE(xConnection->requestClose(window));
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
    EXPECT_EQ(noDeviceLines(app->log()), 0u) << "a device was open:\n" << app->log();

    {
        auto settings = home->openSettings();
        EXPECT_TRUE(settings->containsKey("shouldMuteInput"));
        EXPECT_FALSE(settings->getBoolValue("shouldMuteInput", true));
        EXPECT_TRUE(settings->containsKey("audioSetup"));
        EXPECT_TRUE(settings->containsKey("windowX"));
        const auto state = home->savedState();
        ASSERT_NE(state, nullptr) << "no processor state under filterState";
        EXPECT_EQ(parameterValue(*state, "mode"), 2.0);
        EXPECT_EQ(parameterValue(*state, "channels"), 6.0);
        EXPECT_EQ(parameterValue(*state, "source"), 1.0);
        auto* manifold = state->getChildByName("Manifold");
        ASSERT_NE(manifold, nullptr);
        EXPECT_EQ(manifold->getIntAttribute("hubs"), 256);
        EXPECT_EQ(manifold->getIntAttribute("seed"), 7);
    }

    // Second session: Ambisonics of order 3 asks for 16 outputs; ended by SIGTERM (a logout).
    // pointsPerHub 16 with 100 hubs is read as 2: the saved 2 proves the state was written.
    home->storeState(stateDocument(1, 6, 2, 100, 16));
    ASSERT_NO_FATAL_FAILURE(startAppOnJack("sigterm"));
    ASSERT_NE(waitForWindow(), 0u);
    expectActiveOutputs(16);
    expectRealTimeAudio();
    app->sendSignal(SIGTERM);
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
    {
        const auto state = home->savedState();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(parameterValue(*state, "mode"), 1.0);
        EXPECT_EQ(parameterValue(*state, "ambiOrder"), 2.0);
        auto* manifold = state->getChildByName("Manifold");
        ASSERT_NE(manifold, nullptr);
        EXPECT_EQ(manifold->getIntAttribute("hubs"), 100);
        EXPECT_EQ(manifold->getIntAttribute("pointsPerHub"), 2);
    }

    // Third session: nothing stored by the test; the state the signal saved is back in force.
    ASSERT_NO_FATAL_FAILURE(startAppOnJack("sigint"));
    ASSERT_NE(waitForWindow(), 0u);
    expectActiveOutputs(16);
    app->sendSignal(SIGINT);
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
    const auto state = home->savedState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(parameterValue(*state, "mode"), 1.0);
}

// `make run` passes a SIGTERM sent to its process group on to the program, which thus gets two
// within milliseconds; a logout or a service manager ends a whole group the same way. Ten
// sessions in a row under make itself, each ended by signals to the whole group (in every other
// session a burst of them): each session saves the state it ran with.
TEST_F(StandaloneAppEndToEnd, SignalsToTheGroupOfAForwardingParentKeepTheStateEveryTime)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    ASSERT_NO_FATAL_FAILURE(startJack());
    home->chooseJack();
    const auto makefile = scratch.getChildFile("Makefile");
    ASSERT_TRUE(makefile.replaceWithText("run:\n\t'" + juce::String(ORV_APP_BINARY) + "'\n"));
    const std::vector<std::string> makeRun { "make", "--no-print-directory", "-f",
        makefile.getFullPathName().toStdString(), "run" };

    constexpr int sessions = 10;
    int kept = 0;
    for (int session = 1; session <= sessions; ++session)
    {
        // pointsPerHub 16 with 100 hubs is read as 2, and the seed names the session: the saved
        // pair proves that this session's processor wrote the state.
        const int seed = 1000 + session;
        home->storeState(stateDocument(1, 6, 1, 100, 16, seed));
        // A make of its own, not one that shares the jobs of a make that runs the tests.
        ASSERT_NO_FATAL_FAILURE(startApp("group-" + juce::String(session),
            { { "DISPLAY", display->name }, { "JACK_DEFAULT_SERVER", jackName }, { "MAKEFLAGS", std::nullopt },
                { "MFLAGS", std::nullopt }, { "MAKELEVEL", std::nullopt } },
            makeRun));
        ASSERT_NE(waitForWindow(), 0u);
        ASSERT_TRUE(waitUntil([&] { return ! peer->outputsOf("Orvanel").empty(); }, startTimeoutMs)) << app->log();
        app->signalGroup(SIGTERM);
        if (session % 2 == 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            app->signalGroup(SIGINT);
            app->signalGroup(SIGTERM);
            app->signalGroup(SIGINT);
        }
        const auto status = app->waitForExit(exitTimeoutMs);
        ASSERT_TRUE(status.has_value()) << "session " << session << " did not end:\n" << app->log();

        const auto state = home->savedState();
        const auto* manifold = state != nullptr ? state->getChildByName("Manifold") : nullptr;
        const bool saved = manifold != nullptr && manifold->getIntAttribute("seed") == seed
            && manifold->getIntAttribute("pointsPerHub") == 2;
        EXPECT_TRUE(saved) << "session " << session << " lost its state:\n" << app->log();
        kept += saved ? 1 : 0;
    }
    EXPECT_EQ(kept, sessions);
    std::cout << "[   NOTE   ] the state survived " << kept << " of " << sessions << " sessions" << std::endl;
}

namespace
{

// What of one session the settings file on disk holds: the state's session mark (the seed, and
// the pointsPerHub the running processor reads 16 as, with 100 hubs: 2), and the window's keys.
struct KeptOnDisk
{
    int seed = 0;
    int pointsPerHub = 0;
    juce::StringArray windowKeys;

    static KeptOnDisk read(const AppHome& home)
    {
        KeptOnDisk kept;
        if (const auto state = home.savedState())
            if (const auto* manifold = state->getChildByName("Manifold"))
            {
                kept.seed = manifold->getIntAttribute("seed");
                kept.pointsPerHub = manifold->getIntAttribute("pointsPerHub");
            }
        const auto settings = home.openSettings();
        for (const auto* key : { "windowWidth", "windowHeight", "windowX", "windowY" })
            if (settings->containsKey(key))
                kept.windowKeys.add(key);
        return kept;
    }

    bool holdsSession(int wantedSeed) const
    {
        return seed == wantedSeed && pointsPerHub == 2 && windowKeys.size() == 4;
    }

    std::string describe() const
    {
        return "seed " + std::to_string(seed) + ", pointsPerHub " + std::to_string(pointsPerHub) + ", window keys \""
            + windowKeys.joinIntoString(" ").toStdString() + "\"";
    }
};

} // namespace

// An audio server that stops answering while the program quits (closing the audio device waits
// on it) costs nothing the user had: the state, and the window's size and place, are on disk
// before the program starts taking itself apart, whether the window was closed or a signal came
// (after which the quit watchdog ends the wait).
TEST_F(StandaloneAppEndToEnd, AServerThatHangsWhileTheProgramQuitsCostsNoState)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    ASSERT_NO_FATAL_FAILURE(startJack());
    home->chooseJack();

    struct Quit
    {
        const char* name;
        std::function<void(unsigned long window)> request;
    };
    const Quit quits[] = {
        { "close", [this](unsigned long window) { ASSERT_TRUE(xConnection->requestClose(window)); } },
        { "sigterm", [this](unsigned long) { app->sendSignal(SIGTERM); } },
    };
    int seed = 40;
    for (const auto& quit : quits)
    {
        SCOPED_TRACE(quit.name);
        ++seed;
        home->storeState(stateDocument(1, 6, 1, 100, 16, seed));
        {
            auto settings = home->openSettings(); // as in a fresh home: no window saved yet
            for (const auto* key : { "windowWidth", "windowHeight", "windowX", "windowY" })
                settings->removeValue(key);
            ASSERT_TRUE(settings->saveIfNeeded());
        }
        ASSERT_NO_FATAL_FAILURE(startAppOnJack(juce::String("server-hangs-") + quit.name));
        const auto window = waitForWindow();
        ASSERT_NE(window, 0u);
        // The program sets its device up after its window shows (the outputs of second-order
        // Ambisonics): a server stopped before that is done holds the program in the set-up, where
        // no quit can reach it.
        ASSERT_TRUE(expectActiveOutputs(9));

        // The server stops as a hung one does, and answers again whatever the outcome.
        struct Resumed
        {
            ChildProcess& server;
            ~Resumed() { server.sendSignal(SIGCONT); }
        } resumed { *jack->process };
        jack->process->sendSignal(SIGSTOP);
        ASSERT_NO_FATAL_FAILURE(quit.request(window));
        // What the disk holds while the server is still stopped, and the program stuck in its
        // teardown or ended by the watchdog.
        KeptOnDisk kept;
        waitUntil([&] { return (kept = KeptOnDisk::read(*home)).holdsSession(seed) || ! app->isRunning(); },
            startTimeoutMs);
        kept = KeptOnDisk::read(*home);
        EXPECT_TRUE(kept.holdsSession(seed)) << "while the server hung the disk held " << kept.describe() << "\n"
                                             << app->log();
        jack->process->sendSignal(SIGCONT);
        const auto status = app->waitForExit(exitTimeoutMs);
        ASSERT_TRUE(status.has_value()) << "the program did not end:\n" << app->log();
        std::cout << "[   NOTE   ] " << quit.name << ": the program ended with " << exitCodeOf(*status) << std::endl;
    }
}

// A message thread that hangs (in a damaged file's decoder, on a dead network share) cannot run
// the orderly quit; SIGTERM still ends the program after a few seconds, not only kill -9.
TEST_F(StandaloneAppEndToEnd, SigtermEndsTheProgramWhoseMessageThreadIsStuck)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    home->chooseJack();
    home->storeState(stateDocument(1, 6, 0, 64, 1));
    ASSERT_NO_FATAL_FAILURE(startAppWithoutDevice("stuck"));
    ASSERT_NE(waitForWindow(), 0u);
    ASSERT_TRUE(app->freezeMainThread());

    const auto start = std::chrono::steady_clock::now();
    app->sendSignal(SIGTERM);
    app->sendSignal(SIGTERM);
    const auto status = app->waitForExit(exitTimeoutMs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program in " << exitTimeoutMs << " ms:\n" << app->log();
    std::cout << "[   NOTE   ] ended " << seconds << " s after SIGTERM" << std::endl;
    EXPECT_EQ(exitCodeOf(*status), 128 + SIGTERM) << app->log();
    // The orderly quit had its time first; how soon after that the program ended is the
    // scheduler's business (the exit time-out above is the hang guard).
    EXPECT_GE(seconds, orv::app::QuitSignalWatcher::defaultGraceMs / 1000.0);
    EXPECT_NE(app->log().find("it ends now, with its settings and state saved as they were last changed"),
        std::string::npos)
        << app->log();
}

// A quit that the message thread never gets through (held in the audio library after the server
// went, in a damaged file's decoder, on a dead network share) costs nothing the user did: the
// watchdog ends the program after its grace, and the next start reads the last change, with the
// window's place and size.
TEST_F(StandaloneAppEndToEnd, AQuitWhoseMessageThreadIsStuckKeepsTheLastChange)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    ASSERT_NO_FATAL_FAILURE(startJack());
    home->chooseJack();
    // Ambisonics of the first order (four outputs); the seed and the pointsPerHub the processor
    // reads 16 as, with 100 hubs, mark the session.
    constexpr int seed = 51;
    const auto before = stateDocument(1, 6, 0, 100, 16, seed);
    // The settings file as it was before the change, as in a fresh home: no window kept yet.
    const auto putBackTheDiskAsBefore = [&]
    {
        home->storeState(before);
        auto settings = home->openSettings();
        for (const auto* key : { "windowWidth", "windowHeight", "windowX", "windowY" })
            settings->removeValue(key);
        return settings->saveIfNeeded();
    };
    ASSERT_TRUE(putBackTheDiskAsBefore());

    ASSERT_NO_FATAL_FAILURE(startAppOnJack("stuck-after-a-change"));
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(expectActiveOutputs(4));
    const auto beforeState = juce::parseXML(before);
    InProcessEditor shown(beforeState.get());
    auto& orderBox = shown.editor().outputPanel.orderBox;
    const auto shot = expectWindowShows(
        window, shown, { "Ambisonics (AmbiX)", "Order", orderBox.getText() }, "orvanel-stuck-1-first-order");
    ASSERT_FALSE(HasFailure());
    xConnection->focus(window);

    // The change, as a user makes it: the third order from the window's menu. The program keeps
    // its session before it gives the device the outputs the processor asks for: once all sixteen
    // are connected, the change is kept.
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(shot.screenOrigin + shown.areaOf(orderBox).getCentre(),
        InProcessEditor::comboItemCentre(orderBox, 2), "orvanel-stuck-2-order-menu"));
    ASSERT_TRUE(waitUntil([&] { return peer->connectedOutputs("Orvanel") == firstOutputs(16); }, startTimeoutMs))
        << app->log();

    ASSERT_TRUE(app->freezeMainThread());
    // Whether JUCE's own timed save put the change on disk meanwhile is the machine's speed: the
    // disk goes back to what it held before the change, as when the thread stuck before that save.
    ASSERT_TRUE(putBackTheDiskAsBefore());
    app->sendSignal(SIGTERM);
    const auto status = app->waitForExit(exitTimeoutMs);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program:\n" << app->log();
    EXPECT_EQ(exitCodeOf(*status), 128 + SIGTERM) << app->log();
    EXPECT_NE(app->log().find("with its settings and state saved as they were last changed"), std::string::npos)
        << app->log();
    const auto kept = KeptOnDisk::read(*home);
    EXPECT_TRUE(kept.holdsSession(seed)) << "the disk holds " << kept.describe() << "\n" << app->log();
    const auto state = home->savedState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(parameterValue(*state, "ambiOrder"), 2.0) << "the change was lost";

    // The next start reads the change: sixteen outputs, and the same state saved again.
    ASSERT_NO_FATAL_FAILURE(startAppOnJack("next-start"));
    const auto nextWindow = waitForWindow();
    ASSERT_NE(nextWindow, 0u);
    expectActiveOutputs(16);
    ASSERT_TRUE(xConnection->requestClose(nextWindow));
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
    EXPECT_EQ(app->log().find("The settings file"), std::string::npos) << app->log();
    const auto again = home->savedState();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(parameterValue(*again, "ambiOrder"), 2.0);
}

// Without an audio device the window still opens, so the user can choose one in the settings.
TEST_F(StandaloneAppEndToEnd, WithoutAudioDeviceTheWindowStillOpens)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    home->chooseJack(); // and no JACK server runs
    // Ambisonics of the third order asks for more channels than the bus has without a device.
    home->storeState(stateDocument(1, 6, 2, 64, 1));
    ASSERT_NO_FATAL_FAILURE(startAppWithoutDevice("nodevice"));
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // a few follow-up ticks
    EXPECT_TRUE(app->isRunning());
    // The output panel says that no device is open and where to choose one, not that a device
    // limits the channels.
    const auto saved = home->savedState();
    InProcessEditor expected(saved.get());
    expected.editor().processorRef.audioDeviceMissing = true;
    expected.settle();
    expectWindowShows(window, expected, { orv::app::OutputPanel::noAudioDeviceText, "Ambisonics (AmbiX)", "3rd order" },
        "orvanel-window-no-device");
    app->sendSignal(SIGTERM);
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
    // The terminal says it too, in the program's own words, once for the start and not at every
    // follow-up tick.
    EXPECT_EQ(noDeviceLines(app->log()), 1u) << app->log();
    const auto state = home->savedState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(parameterValue(*state, "mode"), 1.0);
}

// Started with names as its arguments whose bytes are not UTF-8 (files from an old archive or
// another system, as a file manager or a shell passes them), and with such a folder as its
// temporary folder, the program opens its window and quits as ever: JUCE 7.0.5 copied each
// argument past the buffer it had sized for it by decoding it (an overlong zero even ended the
// count), which corrupted the heap and ended the program before its window opened.
TEST_F(StandaloneAppEndToEnd, NamesAsArgumentsInBytesThatAreNotUtf8StartTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    home->chooseJack(); // and no JACK server runs: the start alone matters here
    std::string overlongZeros;
    for (int i = 0; i < 2000; ++i)
        overlongZeros += "\xc0\x80";
    const std::vector<std::string> command { ORV_APP_BINARY, "Caf\xc0\x80 mix.wav", "\xc1\x81\xc1\x81.wav",
        "latin1-\xe9t\xe9/a.ogg", "\xf8\x88\x80\x80\x80 \xff", "cut \xe2\x82", overlongZeros + ".wav" };
    const auto temporary = scratch.getFullPathName().toStdString() + "/tmp \xc0\x80\xe9";
    ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
    ASSERT_NO_FATAL_FAILURE(startApp("names-as-arguments",
        { { "DISPLAY", display->name }, { "JACK_DEFAULT_SERVER", "orv-e2e-no-such-server" }, { "TMPDIR", temporary } },
        command));
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(xConnection->requestClose(window));
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
}

// The JACK server ends under the running program: no block comes any more, and the level bars
// must not keep showing the last one. JUCE learns of it on JACK's own thread; the bars go to
// nothing whether or not the program is told.
TEST_F(StandaloneAppEndToEnd, WhenTheServerEndsTheBarsFallToNothing)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    ASSERT_NO_FATAL_FAILURE(startJack());
    home->chooseJack();
    home->storeState(stateDocument(2, 6, 2, 64, 1)); // pink noise on six direct channels
    ASSERT_NO_FATAL_FAILURE(startAppOnJack("server-ends"));
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    expectActiveOutputs(6);

    InProcessEditor expected(home->savedState().get());
    const LevelReadouts readouts(expected);
    std::optional<EditorShot> shot;
    const auto look = [&] { return (shot = captureEditor(window)).has_value(); };

    EXPECT_TRUE(waitUntil([&] { return look() && readouts.barsShowALevel(shot->editor); }, startTimeoutMs))
        << "no level on the bars while the noise plays\n"
        << app->log();
    if (shot.has_value())
    {
        writeScreenshot(shot->window, "orvanel-window-server-running");
        std::cout << "[   NOTE   ] the load readout while the noise plays matches \"DSP 0%\" to "
                  << readouts.loadLikeNone(shot->editor).score() << std::endl;
    }

    peer.reset(); // the test's own client first, then the server
    jack.reset();
    // The bars fall and the load shows none, under the line that says no device is open (JUCE
    // drops the device it lost). Real time is a hang guard only.
    expected.editor().processorRef.audioDeviceMissing = true;
    expected.settle();
    expectWindowShows(window, expected, { orv::app::OutputPanel::noAudioDeviceText, "Direct (hub per channel)" },
        "orvanel-window-server-ended");
    EXPECT_TRUE(waitUntil([&] { return look() && readouts.showNothing(shot->editor); }, startTimeoutMs))
        << "after the server ended: bars "
        << (shot.has_value() && readouts.barsShowALevel(shot->editor) ? "show a level" : "empty") << ", load readout "
        << (shot.has_value() ? readouts.loadLikeNone(shot->editor).score() : 0.0) << " like \"DSP 0%\"\n"
        << app->log();
    if (shot.has_value())
        writeScreenshot(shot->window, "orvanel-window-server-ended");
    EXPECT_TRUE(app->isRunning()) << app->log();
    app->sendSignal(SIGTERM);
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
}

// Closing the terminal that runs the program (SIGHUP) quits it like the window's close button,
// keeping the state.
TEST_F(StandaloneAppEndToEnd, ClosingTheTerminalKeepsTheState)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    home->chooseJack();
    // hubs 300 is read as 256: a saved 256 proves the running processor wrote the state back.
    home->storeState(stateDocument(1, 6, 0, 300, 1, 31));
    ASSERT_NO_FATAL_FAILURE(startAppWithoutDevice("sighup"));
    ASSERT_NE(waitForWindow(), 0u);
    app->sendSignal(SIGHUP);
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
    const auto state = home->savedState();
    ASSERT_NE(state, nullptr) << "no processor state under filterState";
    const auto* manifold = state->getChildByName("Manifold");
    ASSERT_NE(manifold, nullptr);
    EXPECT_EQ(manifold->getIntAttribute("hubs"), 256);
    EXPECT_EQ(manifold->getIntAttribute("seed"), 31);
}

namespace
{

// The signals in one of the masks of /proc/<pid>/status ("SigIgn", "SigCgt").
std::uint64_t signalMask(pid_t pid, const juce::String& field)
{
    const auto status = juce::File("/proc/" + juce::String(pid) + "/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines(status))
        if (line.startsWith(field + ":"))
            return static_cast<std::uint64_t>(line.fromFirstOccurrenceOf(":", false, false).trim().getHexValue64());
    return 0;
}

bool inMask(std::uint64_t mask, int signalNumber)
{
    return (mask >> (signalNumber - 1) & 1u) != 0;
}

} // namespace

// A program started in the background by a script, or under nohup, inherits SIGINT or SIGHUP
// ignored: a Ctrl+C meant for the script, or the terminal closing, must not quit it. The signals
// it was not told to ignore still quit it in order.
TEST_F(StandaloneAppEndToEnd, SignalsIgnoredAtTheStartStayIgnored)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    home->chooseJack();
    home->storeState(stateDocument(1, 6, 0, 300, 1, 32));
    ASSERT_NO_FATAL_FAILURE(startApp("ignored",
        { { "DISPLAY", display->name }, { "JACK_DEFAULT_SERVER", "orv-e2e-no-such-server" } },
        { "/bin/sh", "-c", "trap '' INT HUP; exec \"$0\"", ORV_APP_BINARY }));
    ASSERT_NE(waitForWindow(), 0u);

    // The window opens after the handlers are in place.
    const auto ignored = signalMask(app->processId(), "SigIgn");
    const auto caught = signalMask(app->processId(), "SigCgt");
    EXPECT_TRUE(inMask(ignored, SIGINT)) << std::hex << ignored;
    EXPECT_TRUE(inMask(ignored, SIGHUP)) << std::hex << ignored;
    EXPECT_FALSE(inMask(caught, SIGINT)) << std::hex << caught;
    EXPECT_FALSE(inMask(caught, SIGHUP)) << std::hex << caught;
    EXPECT_TRUE(inMask(caught, SIGTERM)) << std::hex << caught;

    app->sendSignal(SIGINT);
    app->sendSignal(SIGHUP);
    app->sendSignal(SIGTERM);
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
    const auto state = home->savedState();
    ASSERT_NE(state, nullptr);
    const auto* manifold = state->getChildByName("Manifold");
    ASSERT_NE(manifold, nullptr);
    EXPECT_EQ(manifold->getIntAttribute("hubs"), 256);
    EXPECT_EQ(manifold->getIntAttribute("seed"), 32);
}

namespace
{

std::string repeated(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Elements nested `depth` deep.
std::string nestedElements(int depth)
{
    return (juce::String::repeatedString("<a>", depth) + juce::String::repeatedString("</a>", depth)).toStdString();
}

std::string replacedOnce(std::string text, const std::string& what, const std::string& with)
{
    const auto at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// A processor state block (magic number, length, text, zero) around any text, as Base64.
std::string stateBlockAround(const std::string& text)
{
    juce::MemoryOutputStream block;
    block.writeInt(0x21324356);
    block.writeInt(static_cast<int>(text.size()));
    block.write(text.data(), text.size());
    block.writeByte(0);
    return block.getMemoryBlock().toBase64Encoding().toStdString();
}

// What of a damaged settings file the application can keep.
enum class Kept
{
    everything, // the settings and the processor state
    allButState, // the settings; the processor starts in its default state
    nothing // default settings and state
};

struct DamagedSettings
{
    const char* damage;
    // The damaged file from the sound one and its "filterState" text.
    std::function<std::string(const std::string& file, const std::string& state)> make;
    Kept kept;
    bool keptAside; // the file as it was is kept beside the new one
};

// The sound file with another size before its state's Base64 text.
std::function<std::string(const std::string&, const std::string&)> withStateSize(const std::string& size)
{
    return [size](const std::string& file, const std::string& state)
    { return replacedOnce(file, state, size + state.substr(state.find('.'))); };
}

// The sound file with a last "audioSetup" (the one JUCE keeps) of elements nested `depth` deep,
// written as the text of the value.
std::function<std::string(const std::string&, const std::string&)> withDeviceSetupNested(int depth)
{
    return [depth](const std::string& file, const std::string&)
    {
        return replacedOnce(file, "</PROPERTIES>",
            "<VALUE name=\"audioSetup\" val=\"" + repeated("&lt;a&gt;", depth) + repeated("&lt;/a&gt;", depth)
                + "\"/></PROPERTIES>");
    };
}

const std::vector<DamagedSettings>& damagedSettingsFiles()
{
    using S = const std::string&;
    const std::string end = "</PROPERTIES>";
    static const std::vector<DamagedSettings> rows {
        { "an empty file", [](S, S) { return std::string(); }, Kept::nothing, true },
        // Kept whole: an editor's byte-order mark, a path as long in Cyrillic as JUCE writes it.
        { "a byte-order mark before the file", [](S file, S) { return "\xef\xbb\xbf" + file; }, Kept::everything,
            false },
        { "a state file path of 1560 Cyrillic letters",
            [](S file, S) { return replacedOnce(file, "kept.orvstate", "kept/" + repeated("&#1046;", 1560) + ".orvstate"); },
            Kept::everything, false },
        // JUCE reads a channel mask in time that grows with the square of its length (a minute).
        { "a device channel mask of 1600000 digits",
            [end](S file, S)
            {
                return replacedOnce(file, end,
                    "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" audioDeviceInChans=\""
                        + std::string(1600000, '1') + "\"/></VALUE>" + end);
            },
            Kept::nothing, true },
        { "XML cut in half", [](S file, S) { return file.substr(0, file.size() / 2); }, Kept::nothing, true },
        { "binary garbage",
            [](S, S)
            {
                std::string bytes;
                juce::Random random(42);
                for (int i = 0; i < 4096; ++i)
                    bytes += static_cast<char>(random.nextInt(256));
                return bytes;
            },
            Kept::nothing, true },
        { "a zero byte inside",
            [](S file, S)
            { return file.substr(0, file.size() / 2) + std::string(1, '\0') + file.substr(file.size() / 2); },
            Kept::nothing, true },
        { "no settings document", [](S, S) { return std::string("<?xml version=\"1.0\"?>\n<OTHER/>\n"); },
            Kept::nothing, true },
        // JUCE's parser reads the file's bytes as UTF-8 and steps over the bytes after a lead
        // byte whatever they are: anything but UTF-8 is refused.
        { "bytes that are not UTF-8 in a path",
            [](S file, S) { return replacedOnce(file, "kept.orvstate", "kept\xff\xfe\xc3.orvstate"); },
            Kept::nothing, true },
        { "bytes that are not UTF-8 in the state",
            [](S file, S state)
            { return replacedOnce(file, state, state.substr(0, 40) + "\xc3\x28" + state.substr(40)); },
            Kept::nothing, true },
        // 0xF1 swallows "<!-": the parser reads the comment's elements and recurses 60000 deep.
        { "a lead byte before a comment of elements",
            [](S file, S)
            {
                return replacedOnce(file, "<PROPERTIES>",
                    "<PROPERTIES>\xf1<!-- " + repeated("<a>", 60000) + " -->");
            },
            Kept::nothing, true },
        { "bytes that are not UTF-8 at the end of 23 bytes",
            [](S, S) { return std::string("<?\?><PROPERTIES>\xa6\xff</E>;"); }, Kept::nothing, true },
        // The parser skips the instruction as a blank, rolls back to read the text and loops.
        { "a processing instruction before text",
            [](S file, S) { return replacedOnce(file, "<PROPERTIES>", "<PROPERTIES><?x?>text"); }, Kept::nothing,
            true },
        { "a processing instruction before text in the state",
            [](S file, S state)
            { return replacedOnce(file, state, stateBlockAround("<ORVState version=\"2\"><?a?>x</ORVState>")); },
            Kept::allButState, false },
        // Each reference costs the parser a copy of the value so far.
        { "a value of 400000 references",
            [end](S file, S)
            { return replacedOnce(file, end, "<VALUE name=\"x\" val=\"" + repeated("&amp;", 400000) + "\"/>" + end); },
            Kept::nothing, true },
        // The window parses the device set-up at every start, and the settings file every value
        // at every save.
        { "a device set-up nested 30000 deep", withDeviceSetupNested(30000), Kept::nothing, true },
        { "a device set-up nested 40 deep", withDeviceSetupNested(40), Kept::nothing, true },
        { "a device set-up ending in a cut reference",
            [end](S file, S)
            { return replacedOnce(file, end, "<VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP&gt;&amp;#x\"/>" + end); },
            Kept::nothing, true },
        { "a value with a processing instruction before text",
            [end](S file, S)
            { return replacedOnce(file, end, "<VALUE name=\"x\" val=\"&lt;a&gt;&lt;?p?&gt;t&lt;/a&gt;\"/>" + end); },
            Kept::nothing, true },
        { "a state without size",
            [](S file, S state) { return replacedOnce(file, state, state.substr(state.find('.') + 1)); },
            Kept::allButState, false },
        { "a state of characters outside Base64",
            [](S file, S state) { return replacedOnce(file, state, "24." + std::string(32, '!')); }, Kept::allButState,
            false },
        { "a negative state size", withStateSize("-5"), Kept::allButState, true },
        { "a negative state size after a blank", withStateSize(" -5"), Kept::allButState, true },
        { "a negative state size after a tab", withStateSize("\t-5"), Kept::allButState, true },
        { "a state size of 2^31", withStateSize("2147483648"), Kept::allButState, true },
        { "a state size of twenty digits", withStateSize("99999999999999999999"), Kept::allButState, true },
        { "a state size far beyond its text", withStateSize("1000000000"), Kept::allButState, true },
        { "a state nested 200000 deep",
            [](S file, S state)
            {
                return replacedOnce(
                    file, state, stateBlockAround("<ORVState version=\"2\">" + nestedElements(200000) + "</ORVState>"));
            },
            Kept::allButState, false },
        { "settings nested 200000 deep",
            [end](S file, S)
            { return replacedOnce(file, end, "<VALUE name=\"deep\">" + nestedElements(200000) + "</VALUE>" + end); },
            Kept::nothing, true },
        { "400000 attributes on one element",
            [end](S file, S)
            {
                std::string flood = "<VALUE name=\"flood\"";
                for (int i = 0; i < 400000; ++i)
                    flood += " a" + std::to_string(i) + "=\"\"";
                return replacedOnce(file, end, flood + "/>" + end);
            },
            Kept::nothing, true },
        { "200000 settings",
            [end](S file, S)
            {
                std::string flood;
                for (int i = 0; i < 200000; ++i)
                    flood += "<VALUE name=\"k" + std::to_string(i) + "\" val=\"\"/>";
                return replacedOnce(file, end, flood + end);
            },
            Kept::nothing, true },
        // JUCE also reads a binary form of its settings files, before it tries XML.
        { "200000 settings in JUCE's binary form",
            [](S, S)
            {
                juce::MemoryOutputStream out;
                out.write("PROP", 4);
                out.writeInt(200000);
                for (int i = 0; i < 200000; ++i)
                {
                    out.writeString("k" + juce::String(i));
                    out.writeString({});
                }
                return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
            },
            Kept::nothing, true },
        // JUCE resolves an entity within an entity from the wrong offset: "&?x;" names "x" itself.
        { "an entity that contains itself",
            [](S file, S)
            {
                return replacedOnce(file, "<PROPERTIES>",
                    "<!DOCTYPE PROPERTIES [<!ENTITY x \"&?x;\">]>\n<PROPERTIES><VALUE name=\"x\" val=\"&x;\"/>");
            },
            Kept::nothing, true },
    };
    return rows;
}

} // namespace

// The program starts with every kind of damaged settings file, shows its window, quits in
// order and keeps what can be kept: the other settings when only the processor state is
// damaged, and the damaged file itself beside the new one when it has to start without it.
TEST_F(StandaloneAppEndToEnd, DamagedSettingsFilesNeitherStopTheStartNorLoseWhatCanBeKept)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    const auto settingsFile = home->settingsFile();
    const auto asideFile = settingsFile.getSiblingFile(settingsFile.getFileName() + ".damaged");
    const juce::String lastStateFile = "/nowhere/kept.orvstate";

    // A sound file: no device, a path and a state that the running processor rewrites (16
    // points per hub on 100 hubs are saved as 2).
    home->chooseJack();
    home->storeState(stateDocument(1, 6, 1, 100, 16, 77));
    home->openSettings()->setValue("lastStateFile", lastStateFile);
    const auto soundFile = settingsFile.loadFileAsString().toStdString();
    const auto soundState = home->openSettings()->getValue("filterState").toStdString();
    ASSERT_NE(soundFile.find(soundState), std::string::npos);
    ASSERT_NE(soundFile.find("</PROPERTIES>"), std::string::npos);

    int started = 0;
    int run = 0;
    for (const auto& row : damagedSettingsFiles())
    {
        SCOPED_TRACE(row.damage);
        ++run;
        const auto damaged = row.make(soundFile, soundState);
        asideFile.deleteFile();
        {
            // Not File::replaceWithData, which deletes the file instead of writing no bytes.
            std::ofstream out(settingsFile.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
            out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
            ASSERT_TRUE(out.good());
        }

        ASSERT_NO_FATAL_FAILURE(startAppWithoutDevice("damaged-" + juce::String(run)));
        const bool shown
            = waitUntil(
                  [&] { return xConnection->findWindow("Orvanel").has_value() || ! app->isRunning(); }, startTimeoutMs)
            && app->isRunning();
        EXPECT_TRUE(shown) << "no window with " << row.damage << ":\n" << app->log();
        if (! shown)
        {
            app->stop();
            continue;
        }
        ++started;
        app->sendSignal(SIGTERM);
        EXPECT_EQ(waitForExitCode(), 0) << app->log();

        const auto settings = home->openSettings();
        EXPECT_TRUE(settings->isValidFile());
        const auto state = home->savedState();
        ASSERT_NE(state, nullptr) << "no state was saved";
        const auto* manifold = state->getChildByName("Manifold");
        ASSERT_NE(manifold, nullptr);
        const bool stateKept
            = manifold->getIntAttribute("seed") == 77 && manifold->getIntAttribute("pointsPerHub") == 2;
        EXPECT_EQ(stateKept, row.kept == Kept::everything);
        if (row.kept != Kept::everything)
        {
            EXPECT_EQ(manifold->getIntAttribute("hubs"), 64) << "not the default state";
        }
        const auto path = settings->getValue("lastStateFile");
        EXPECT_EQ(path.startsWith("/nowhere/kept") && path.endsWith(".orvstate"), row.kept != Kept::nothing) << path;

        EXPECT_EQ(asideFile.existsAsFile(), row.keptAside);
        if (row.keptAside && asideFile.existsAsFile())
        {
            juce::MemoryBlock aside;
            asideFile.loadFileAsData(aside);
            EXPECT_TRUE(
                aside.getSize() == damaged.size() && std::memcmp(aside.getData(), damaged.data(), damaged.size()) == 0)
                << "the damaged file was not kept as it was";
            EXPECT_NE(app->log().find(asideFile.getFullPathName().toStdString()), std::string::npos)
                << "the user is not told where the damaged file went:\n"
                << app->log();
        }
    }
    std::cout << "[   NOTE   ] the application started with " << started << " of " << damagedSettingsFiles().size()
              << " damaged settings files" << std::endl;
}

// A settings entry that is not a file: once a pipe kept the start waiting for ever, a link to a
// device read until memory ran out, a folder silently kept every setting from being saved. The
// window opens, the user is told in one line, and the entry is left as it is.
TEST_F(StandaloneAppEndToEnd, ASettingsEntryThatIsNotAFileIsToldAndLeftAlone)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    const auto entry = home->settingsFile();
    struct Case
    {
        const char* what;
        std::function<bool()> make;
        const char* told;
        mode_t type;
    };
    const std::vector<Case> cases {
        { "a named pipe", [&] { return ::mkfifo(entry.getFullPathName().toRawUTF8(), 0600) == 0; }, "a named pipe",
            S_IFIFO },
        { "a link to /dev/zero", [&] { return ::symlink("/dev/zero", entry.getFullPathName().toRawUTF8()) == 0; },
            "a device", S_IFCHR },
        { "a folder", [&] { return entry.createDirectory().wasOk(); }, "a folder", S_IFDIR },
    };
    ASSERT_TRUE(entry.getParentDirectory().createDirectory());
    int run = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ::unlink(entry.getFullPathName().toRawUTF8());
        entry.deleteRecursively();
        ASSERT_TRUE(c.make());
        ASSERT_NO_FATAL_FAILURE(startAppWithoutDevice("not-a-file-" + juce::String(++run)));
        const bool shown
            = waitUntil(
                  [&] { return xConnection->findWindow("Orvanel").has_value() || ! app->isRunning(); }, startTimeoutMs)
            && app->isRunning();
        EXPECT_TRUE(shown) << app->log();
        if (! shown)
        {
            app->stop();
            continue;
        }
        app->sendSignal(SIGTERM);
        EXPECT_EQ(waitForExitCode(), 0) << app->log();
        const auto line = (entry.getFullPathName() + " is " + c.told + ", not a file").toStdString();
        EXPECT_NE(app->log().find(line), std::string::npos) << app->log();
        struct stat info {};
        ASSERT_EQ(::stat(entry.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ(info.st_mode & S_IFMT, c.type) << "the entry was replaced";
    }
    ::unlink(entry.getFullPathName().toRawUTF8());
    entry.deleteRecursively();
}

// A saved state that names a damaged sound file: once the loader hung on a cue label cut short,
// crashed on a metadata chunk declaring 2 GB and spent gigabytes and seconds on a FLAC header
// claiming 2^36 frames at a million frames a second, at every start. The window must open each
// time and the rest of the state stay in force. The first file's samples load (its cut list of
// labels is skipped), the second is refused and the FLAC file's real samples load; each stays
// named in the state saved at the end, the refused one so that the session finds its file again
// once it is mended, as does a file on a drive that is not mounted.
TEST_F(StandaloneAppEndToEnd, SavedStateNamingADamagedOrMissingFileStartsAndKeepsTheRest)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    home->chooseJack(); // and no JACK server runs: the start-up restore is what counts here
    ScratchFolder files;
    const DamagedFileSeeds seeds(files);
    struct Case
    {
        const char* shape;
        const char* what; // which damaged file of that shape; none for a file that is not there
    };
    for (const auto& c : { Case { "TruncatedCueLabels", "two labels, last 12 bytes missing" },
             Case { "ExtremeChunkSizes", "\"bext\" declaring 2147483648 bytes before" },
             Case { "FlacFields", "2^36 frames at 1048575 Hz" }, Case { "NotMounted", nullptr } })
    {
        SCOPED_TRACE(c.shape);
        auto file = files.file("not mounted").getChildFile("take 1.wav");
        if (c.what != nullptr)
        {
            const auto chosen = damagedFiles(seeds, c.shape, c.what);
            ASSERT_FALSE(chosen.empty()) << c.what;
            SCOPED_TRACE(chosen.front().name);
            file = writeDamagedFile(chosen.front(), files.file("damaged" + chosen.front().extension));
        }
        home->storeState(stateDocument(1, 6, 0, 100, 1)
                             .replace("</ORVState>", "<SourceFile path=\"" + file.getFullPathName() + "\"/></ORVState>"));
        ASSERT_NO_FATAL_FAILURE(startAppWithoutDevice("damaged-" + juce::String(c.shape)));
        ASSERT_NE(waitForWindow(), 0u) << app->log();
        EXPECT_TRUE(app->isRunning());
        app->sendSignal(SIGTERM);
        EXPECT_EQ(waitForExitCode(), 0) << app->log();

        const auto state = home->savedState();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(parameterValue(*state, "mode"), 1.0);
        EXPECT_EQ(parameterValue(*state, "channels"), 6.0);
        ASSERT_NE(state->getChildByName("Manifold"), nullptr);
        EXPECT_EQ(state->getChildByName("Manifold")->getIntAttribute("hubs"), 100);
        const auto* source = state->getChildByName("SourceFile");
        EXPECT_EQ(source != nullptr ? source->getStringAttribute("path") : "(no source file)", file.getFullPathName());
    }
}

// Without a display the program says so and ends with an error instead of crashing.
TEST_F(StandaloneAppEndToEnd, WithoutDisplayItSaysSoAndFails)
{
    ASSERT_NO_FATAL_FAILURE(startApp("nodisplay", { { "DISPLAY", ":9999" } }));
    const int code = waitForExitCode();
    EXPECT_GT(code, 0) << "exit code " << code << "\n" << app->log();
    EXPECT_NE(app->log().find("no display"), std::string::npos) << app->log();
    EXPECT_FALSE(home->settingsFile().existsAsFile());
}

// One user's session through the window itself, with synthesised pointer input and a file
// dragged in from outside: the default window, a preset, a dropped loop, Ambisonics of the
// first and then the third order; after closing the window and starting again the same state is
// back, in the saved settings, on the screen and on the audio server. At every step the window
// is compared with the editor rendered in this process after the same steps.
TEST_F(StandaloneAppEndToEnd, StoryThroughTheWindowComesBackAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    ASSERT_NO_FATAL_FAILURE(startJack());
    home->chooseJack();
    // A name with a blank and a '#', which the dropped URI must carry escaped.
    const auto loop = scratch.getChildFile("loops").getChildFile("story loop #1.wav");
    ASSERT_TRUE(loop.getParentDirectory().createDirectory());
    ASSERT_EQ(
        runSox({ "-n", "-r", "48000", "-c", "2", "-b", "16", loop.getFullPathName(), "synth", "1.5", "sine", "330" }),
        "");

    ASSERT_NO_FATAL_FAILURE(startAppOnJack("story"));
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    InProcessEditor story(nullptr);
    auto& editor = story.editor();
    const auto defaultShot = expectWindowShows(window, story,
        { "Orvanel", "EFFECT CHAIN", "+ Add Effect", "Spectral Shimmer", "Tilt EQ", "MANIFOLD VIEW", "FRONT", "MOTION",
            "Stop Spin", "MANIFOLD", "OUTPUT", "Speakers (VBAP)", "Presets", "Load File..." },
        "orvanel-story-1-default");
    ASSERT_FALSE(HasFailure());
    const auto defaultPicture = defaultShot.expected;
    const auto speakersArea = story.areaOfText("Speakers (VBAP)");
    const auto origin = defaultShot.screenOrigin;
    xConnection->focus(window);

    // A preset from the header's menu, which the header gives its own look and feel.
    std::vector<InProcessEditor::MenuRow> presetRows { { "Effect chain presets", true } };
    size_t swarm = 0;
    for (const auto& preset : OrvAudioProcessor::getPresets())
    {
        if (preset.name == "Resonant Swarm")
            swarm = presetRows.size();
        presetRows.push_back({ preset.name, false });
    }
    ASSERT_GT(swarm, 0u);
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(origin + story.areaOf(editor.header.presetsButton).getCentre(),
        InProcessEditor::menuItemCentre(editor.lookAndFeel, juce::PopupMenu::Options().withMinimumWidth(220), presetRows, swarm),
        "orvanel-story-2-preset-menu"));
    editor.header.applyPresetMenuResult(static_cast<int>(swarm));
    story.settle();
    expectWindowShows(window, story, { "Filter", "Gain", "EFFECT CHAIN" }, "orvanel-story-2-preset");
    ASSERT_FALSE(HasFailure());

    // The loop dragged in from outside and dropped onto the manifold view.
    const auto dropPoint = origin + story.areaOf(editor.manifoldView).getCentre();
    EXPECT_TRUE(
        xConnection->dropFiles(window, dropPoint.x, dropPoint.y, { loop.getFullPathName().toStdString() }, 15000))
        << "the window did not take the drop";
    editor.filesDropped({ loop.getFullPathName() }, 0, 0);
    story.settle();
    expectWindowShows(window, story, { "Audio File", "Filter", "Gain" }, "orvanel-story-3-file");
    ASSERT_FALSE(HasFailure());

    // Ambisonics on the output panel, then the first order and the third.
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(origin + story.areaOf(editor.outputPanel.modeBox).getCentre(),
        InProcessEditor::comboItemCentre(editor.outputPanel.modeBox, 1), "orvanel-story-4-mode-menu"));
    editor.outputPanel.modeBox.setSelectedItemIndex(1);
    story.settle();
    expectWindowShows(window, story, { "Ambisonics (AmbiX)", "Order", "3rd order" }, "orvanel-story-4-ambisonics");
    ASSERT_FALSE(HasFailure());
    for (const int order : { 1, 3 })
    {
        const auto orderIndex = static_cast<size_t>(order - 1);
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(origin + story.areaOf(editor.outputPanel.orderBox).getCentre(),
            InProcessEditor::comboItemCentre(editor.outputPanel.orderBox, orderIndex),
            "orvanel-story-5-order-menu-" + juce::String(order)));
        editor.outputPanel.orderBox.setSelectedItemIndex(static_cast<int>(orderIndex));
        story.settle();
        expectWindowShows(window, story, { editor.outputPanel.orderBox.getText(), "Ambisonics (AmbiX)" },
            "orvanel-story-5-order-" + juce::String(order));
        ASSERT_FALSE(HasFailure());
        expectActiveOutputs((order + 1) * (order + 1));
    }

    ASSERT_TRUE(xConnection->requestClose(window));
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
    const auto saved = home->savedState();
    ASSERT_NE(saved, nullptr) << "no processor state under filterState";
    EXPECT_EQ(parameterValue(*saved, "mode"), 1.0);
    EXPECT_EQ(parameterValue(*saved, "ambiOrder"), 2.0);
    EXPECT_EQ(parameterValue(*saved, "source"), 2.0);
    juce::StringArray effects;
    if (auto* chain = saved->getChildByName("EffectChain"))
        for (auto* effect : chain->getChildWithTagNameIterator("Effect"))
            effects.add(effect->getStringAttribute("type"));
    EXPECT_EQ(effects.joinIntoString(" "), "filter gain");
    auto* source = saved->getChildByName("SourceFile");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getStringAttribute("path"), loop.getFullPathName());

    // The same home again: the window, the state and the sixteen outputs are back.
    ASSERT_NO_FATAL_FAILURE(startAppOnJack("story-restart"));
    const auto restartedWindow = waitForWindow();
    ASSERT_NE(restartedWindow, 0u);
    expectActiveOutputs(16);
    InProcessEditor restored(saved.get());
    const auto restoredShot = expectWindowShows(restartedWindow, restored,
        { "Orvanel", "Filter", "Gain", "Audio File", "Ambisonics (AmbiX)", "Order", "3rd order", "Presets",
            "Load File..." },
        "orvanel-story-6-restored");
    // Where the first window showed its output mode, the restored one shows another.
    if (restoredShot.editor.isValid())
    {
        EXPECT_FALSE(
            compareArea(defaultPicture, speakersArea, restoredShot.editor, speakersArea.getPosition()).matches());
    }
    ASSERT_TRUE(xConnection->requestClose(restartedWindow));
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
}

namespace
{

// The number box a slider shows its value in.
const juce::Label* numberBoxOf(const juce::Slider& slider)
{
    for (const auto* child : slider.getChildren())
        if (const auto* box = dynamic_cast<const juce::Label*>(child))
            return box;
    return nullptr;
}

} // namespace

// The theme on the controls of the real window, where the window's own construction decides what
// reaches them: a slider's number box and the field a click opens in it, the two menus the header
// and the chain panel open, and the keyboard focus after a click on the 3-D view.
TEST_F(StandaloneAppEndToEnd, ControlsOfTheWindowDrawInTheTheme)
{
    namespace theme = orv::app::theme;
    constexpr int tolerance = 6;
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    ASSERT_NO_FATAL_FAILURE(startJack());
    home->chooseJack();
    ASSERT_NO_FATAL_FAILURE(startAppOnJack("theme"));
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    InProcessEditor expected(nullptr);
    auto& editor = expected.editor();
    const auto shot = expectWindowShows(window, expected, { "MANIFOLD", "Colour: SH Colour", "Presets", "+ Add Effect" },
        "orvanel-theme-1-window");
    ASSERT_FALSE(HasFailure());
    const auto origin = shot.screenOrigin;
    xConnection->focus(window);

    // The Hubs number box: the panel through a clear box, no frame of JUCE's default grey, the
    // number in the theme's text colour.
    const auto* hubsBox = numberBoxOf(editor.manifoldPanel.hubsSlider);
    ASSERT_NE(hubsBox, nullptr);
    const auto hubsArea = expected.areaOf(*hubsBox);
    EXPECT_TRUE(nearColour(mostCommonColour(shot.editor, hubsArea), theme::panel, tolerance));
    EXPECT_TRUE(areaHasColour(shot.editor, hubsArea, theme::text, tolerance));
    EXPECT_FALSE(areaHasColour(shot.editor, hubsArea, juce::Colour(0xff8e989b), 12)) << "a default frame";

    // One click opens the field with the number selected: the theme's field colour behind it and
    // the selected number in the theme's text colour, not JUCE's slate and black.
    ASSERT_NO_FATAL_FAILURE(clickAt(origin + hubsArea.getCentre()));
    std::optional<EditorShot> editing;
    EXPECT_TRUE(waitUntil(
        [&]
        {
            editing = captureEditor(window);
            return editing && nearColour(mostCommonColour(editing->editor, hubsArea.reduced(3)), theme::panelRaised, tolerance);
        },
        startTimeoutMs))
        << "the field shows " << (editing ? mostCommonColour(editing->editor, hubsArea.reduced(3)).toDisplayString(false) : "");
    if (editing)
    {
        writeScreenshot(editing->window, "orvanel-theme-2-number-field");
        EXPECT_TRUE(areaHasColour(editing->editor, hubsArea.reduced(2), theme::text, tolerance));
        EXPECT_FALSE(areaHasColour(editing->editor, hubsArea.reduced(2), juce::Colour(0xff263238), tolerance));
    }
    ASSERT_TRUE(xConnection->pressKey("Escape"));

    // The preset menu and the effect menu: the theme's raised colour, as the combo-box lists.
    struct Opener
    {
        const juce::Component& button;
        const char* name;
    };
    for (const auto& opener : { Opener { editor.header.presetsButton, "orvanel-theme-3-preset-menu" },
             Opener { editor.effectChain.addButton, "orvanel-theme-4-effect-menu" } })
    {
        const auto before = xConnection->mappedTopLevelWindows();
        ASSERT_NO_FATAL_FAILURE(clickAt(origin + expected.areaOf(opener.button).getCentre()));
        std::optional<std::pair<unsigned long, XDisplayConnection::Geometry>> menu;
        ASSERT_TRUE(waitUntil([&] { return (menu = newestMenu(before)).has_value(); }, startTimeoutMs)) << opener.name;
        // The menu as it shows once drawn in the theme, however long a loaded machine takes to draw it.
        juce::Image picture;
        const auto showsTheTheme = [&]
        {
            return nearColour(mostCommonColour(picture, picture.getBounds()), theme::panelRaised, tolerance)
                && areaHasColour(picture, picture.getBounds(), theme::text, tolerance);
        };
        waitUntil([&] { return (picture = captureWindow(menu->first)).isValid() && showsTheTheme(); }, startTimeoutMs);
        ASSERT_NO_FATAL_FAILURE(writeScreenshot(picture, opener.name));
        EXPECT_TRUE(nearColour(mostCommonColour(picture, picture.getBounds()), theme::panelRaised, tolerance))
            << opener.name << " is " << mostCommonColour(picture, picture.getBounds()).toDisplayString(false);
        EXPECT_TRUE(areaHasColour(picture, picture.getBounds(), theme::text, tolerance)) << opener.name;
        // Dismissed with a click beside the window's controls.
        ASSERT_NO_FATAL_FAILURE(clickAt(origin + juce::Point<int>(6, 6)));
        EXPECT_TRUE(waitUntil([&] { return ! newestMenu(before).has_value(); }, startTimeoutMs)) << opener.name;
    }

    // A click on the 3-D view keeps the keyboard focus out of its colour box: the arrow keys
    // leave the colouring as it was.
    const auto view = expected.areaOf(editor.manifoldView);
    ASSERT_NO_FATAL_FAILURE(clickAt(origin + juce::Point<int>(view.getX() + 40, view.getBottom() - 60)));
    ASSERT_TRUE(xConnection->pressKey("Down"));
    ASSERT_TRUE(xConnection->pressKey("Down"));
    xConnection->movePointer(0, 0);
    expectWindowShows(window, expected, { "Colour: SH Colour", "MANIFOLD VIEW" }, "orvanel-theme-5-view-clicked");

    ASSERT_TRUE(xConnection->requestClose(window));
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
}

namespace
{

// Waits until the window keeps one geometry for two looks in a row; returns it.
std::optional<XDisplayConnection::Geometry> settledGeometry(XDisplayConnection& x, unsigned long window, int timeoutMs)
{
    std::optional<XDisplayConnection::Geometry> last;
    const auto same = [](const XDisplayConnection::Geometry& a, const XDisplayConnection::Geometry& b)
    { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto now = x.geometry(window);
        if (now && last && same(*now, *last))
            return now;
        last = now;
    }
    return {};
}

std::string sizeText(const XDisplayConnection::Geometry& g)
{
    return std::to_string(g.width) + " x " + std::to_string(g.height) + " at " + std::to_string(g.x) + ", "
        + std::to_string(g.y);
}

} // namespace

// A window the user made smaller opens at that size at the next start; a saved size larger
// than the screen (the file came from a larger display) comes back within the screen.
TEST_F(StandaloneAppEndToEnd, TheWindowOpensAtTheSizeItWasLeftAtWithinTheScreen)
{
    constexpr int screenWidth = 1600, screenHeight = 1000; // the virtual display's
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    home->chooseJack(); // and no JACK server runs: the window alone matters here
    home->storeState(stateDocument(0, 2, 0, 16, 1));

    ASSERT_NO_FATAL_FAILURE(startAppWithoutDevice("resize"));
    auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    const auto opened = settledGeometry(*xConnection, window, startTimeoutMs);
    ASSERT_TRUE(opened.has_value()) << app->log();
    const int border = (opened->width - editorWidth) / 2;
    ASSERT_GE(border, 0) << sizeText(*opened);

    // The editor's resize corner, dragged up and to the left as a hand does it.
    const juce::Point<int> corner { opened->x + opened->width - border - 4, opened->y + opened->height - border - 4 };
    const juce::Point<int> shrink { -190, -110 };
    ASSERT_TRUE(xConnection->movePointer(corner.x, corner.y));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(xConnection->pressButton(true));
    for (int step = 1; step <= 10; ++step)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        xConnection->movePointer(corner.x + shrink.x * step / 10, corner.y + shrink.y * step / 10);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(xConnection->pressButton(false));
    xConnection->movePointer(0, 0);
    std::optional<XDisplayConnection::Geometry> resized;
    ASSERT_TRUE(waitUntil(
        [&]
        {
            resized = settledGeometry(*xConnection, window, startTimeoutMs);
            return resized && resized->width == opened->width + shrink.x && resized->height == opened->height + shrink.y;
        },
        startTimeoutMs))
        << "the drag left the window at " << (resized ? sizeText(*resized) : "nothing") << ", opened at "
        << sizeText(*opened);
    saveScreenshot(window, "orvanel-window-resized");
    ASSERT_TRUE(xConnection->requestClose(window));
    EXPECT_EQ(waitForExitCode(), 0) << app->log();

    ASSERT_NO_FATAL_FAILURE(startAppWithoutDevice("resized-restart"));
    window = waitForWindow();
    ASSERT_NE(window, 0u);
    const auto reopened = settledGeometry(*xConnection, window, startTimeoutMs);
    ASSERT_TRUE(reopened.has_value()) << app->log();
    EXPECT_EQ(reopened->width, resized->width) << "reopened at " << sizeText(*reopened);
    EXPECT_EQ(reopened->height, resized->height) << "reopened at " << sizeText(*reopened);
    EXPECT_EQ(reopened->x, resized->x);
    EXPECT_EQ(reopened->y, resized->y);
    saveScreenshot(window, "orvanel-window-reopened-resized");
    ASSERT_TRUE(xConnection->requestClose(window));
    EXPECT_EQ(waitForExitCode(), 0) << app->log();

    // A size saved on a larger display, at a place that lay on it.
    {
        auto settings = home->openSettings();
        settings->setValue("windowWidth", 2400);
        settings->setValue("windowHeight", 1500);
        settings->setValue("windowX", 700);
        settings->setValue("windowY", 300);
        settings->saveIfNeeded();
    }
    ASSERT_NO_FATAL_FAILURE(startAppWithoutDevice("larger-than-the-screen"));
    window = waitForWindow();
    ASSERT_NE(window, 0u);
    const auto clamped = settledGeometry(*xConnection, window, startTimeoutMs);
    ASSERT_TRUE(clamped.has_value()) << app->log();
    EXPECT_EQ(clamped->width, screenWidth) << sizeText(*clamped);
    EXPECT_EQ(clamped->height, screenHeight) << sizeText(*clamped);
    EXPECT_EQ(clamped->x, 0) << sizeText(*clamped);
    EXPECT_EQ(clamped->y, 0) << sizeText(*clamped);
    saveScreenshot(window, "orvanel-window-clamped-to-the-screen");
    ASSERT_TRUE(xConnection->requestClose(window));
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
}

// A state saved through the window's options menu into a folder whose name is not UTF-8 (here
// the folder the file chooser opens in, the user's documents): the file chooser hands the path
// over holding what is no Unicode character, and JUCE keeps it as the last state file and saves
// the settings. The next start must still read the settings file, with the processor state in
// it: the path is kept empty, and the user is told.
TEST_F(StandaloneAppEndToEnd, AStateSavedInAFolderNamedInBytesThatAreNotUtf8KeepsTheSettingsReadable)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    home->chooseJack(); // and no JACK server runs: the window alone matters here
    home->storeState(stateDocument(2, 6, 2, 16, 1, 33));
    const std::string folderBytes = "states \xed\xa0\x80"; // an unpaired surrogate, as some tools write names
    const auto documents = home->folder().getFullPathName().toStdString() + "/" + folderBytes;
    ASSERT_EQ(::mkdir(documents.c_str(), 0700), 0);
    {
        std::ofstream folders(home->folder().getFullPathName().toStdString() + "/.config/user-dirs.dirs");
        folders << "XDG_DOCUMENTS_DIR=\"$HOME/" << folderBytes << "\"\n";
        ASSERT_TRUE(folders.good());
    }

    ASSERT_NO_FATAL_FAILURE(startAppWithoutDevice("save-state"));
    auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    const auto geometry = settledGeometry(*xConnection, window, startTimeoutMs);
    ASSERT_TRUE(geometry.has_value()) << app->log();
    xConnection->focus(window);

    // Options > "Save current state...": the item below the first one and a separator.
    const auto optionsButton = optionsButtonOf(*geometry, editorWidth, editorHeight);
    orv::app::OrvWindowLookAndFeel windowLook;
    const juce::PopupMenu::Options menuOptions;
    int separatorWidth = 0, separatorHeight = 0;
    windowLook.getIdealPopupMenuItemSizeWithOptions(
        {}, true, menuOptions.getStandardItemHeight(), separatorWidth, separatorHeight, menuOptions);
    const int saveItem = InProcessEditor::menuItemCentre(windowLook, menuOptions,
                             { { "Audio/MIDI Settings...", false }, { "Save current state...", false } }, 1)
        + separatorHeight;
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(optionsButton, saveItem, "orvanel-options-menu-save-state"));

    // JUCE's own file chooser, in the documents folder: a name typed into its file box, then Return.
    std::optional<unsigned long> chooser;
    ASSERT_TRUE(waitUntil([&] { return (chooser = xConnection->findWindow("Save current state")).has_value(); },
        startTimeoutMs))
        << "no file chooser:\n" << app->log();
    ASSERT_NO_FATAL_FAILURE(saveScreenshot(*chooser, "orvanel-save-state-chooser"));
    const auto chooserGeometry = xConnection->geometry(*chooser);
    ASSERT_TRUE(chooserGeometry.has_value());
    // The file box lies across the chooser above its row of buttons.
    clickAt({ chooserGeometry->x + chooserGeometry->width / 2, chooserGeometry->y + chooserGeometry->height - 64 });
    for (const auto* key : { "s", "t", "a", "t", "e", "Return" })
        ASSERT_TRUE(xConnection->pressKey(key));
    const auto saved = juce::File(juce::String(juce::CharPointer_UTF8(documents.c_str()))).getChildFile("state");
    ASSERT_TRUE(waitUntil([&] { return saved.getSize() > 0; }, startTimeoutMs)) << "no state was saved:\n" << app->log();

    // JUCE saves the settings on its own a few seconds after the change. The program ends right
    // after, without its quit (killed, as by a crash or a power cut): the next start reads what
    // JUCE saved.
    ASSERT_TRUE(waitUntil(
        [&] { return home->settingsFile().loadFileAsString().contains("name=\"lastStateFile\""); }, startTimeoutMs))
        << "the settings were not saved:\n" << app->log();
    app->sendSignal(SIGKILL);
    ASSERT_TRUE(app->waitForExit(exitTimeoutMs).has_value());
    EXPECT_NE(app->log().find("The setting \"lastStateFile\" is kept empty"), std::string::npos) << app->log();

    ASSERT_NO_FATAL_FAILURE(expectTheNextStartReadsTheSession([&] { startAppWithoutDevice("after-save-state"); }, 2.0, 33));
}

// A device whose name is not UTF-8: JUCE's JACK device list names an input device after a client
// on the server (another program's, named in bytes of its own). With the devices of the saved
// set-up gone, the window opens the first ones of the list, and stores them in the device set-up
// as it closes. The next start must still read the settings file, with the processor state in
// it: the device set-up is kept empty (the next start opens the default devices), and the user is
// told.
TEST_F(StandaloneAppEndToEnd, ADeviceNamedInBytesThatAreNotUtf8KeepsTheSettingsReadable)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    // The server's own capture ports would come first in the list: it has none.
    ASSERT_NO_FATAL_FAILURE(startJack(0));
    auto source = JackSource::open(jackName, "in \xed\xa0\x80"); // an unpaired surrogate
    ASSERT_NE(source, nullptr) << "the server refused the client's name";
    {
        juce::XmlElement gone("DEVICESETUP");
        gone.setAttribute("deviceType", "JACK");
        gone.setAttribute("audioOutputDeviceName", "gone");
        gone.setAttribute("audioInputDeviceName", "gone");
        auto settings = home->openSettings();
        settings->setValue("audioSetup", &gone);
        ASSERT_TRUE(settings->saveIfNeeded());
    }
    home->storeState(stateDocument(2, 6, 2, 16, 1, 44));

    ASSERT_NO_FATAL_FAILURE(startAppOnJack("device-name"));
    auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(xConnection->requestClose(window));
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
    EXPECT_NE(app->log().find("The setting \"audioSetup\" is kept empty"), std::string::npos) << app->log();

    ASSERT_NO_FATAL_FAILURE(expectTheNextStartReadsTheSession([&] { startAppOnJack("after-device-name"); }, 2.0, 44));
}

// The JACK server ends while the program plays a file. JUCE's device asked, on the window's
// thread, each of the program's ports (2 in, 64 out) whether it was still connected, once for
// every port the ending server took away, and libjack held each of those calls 1.1 periods for a
// graph change that a gone server never makes: at 8,000 Hz and 6,144-frame periods (768 ms) the
// window answered nothing for a minute or more. Now a click on "Options" opens its menu, and the
// level bars and the load readout show nothing, at once (within answerBoundMs).
TEST_F(StandaloneAppEndToEnd, WhenTheServerEndsAtALongPeriodTheWindowAnswersAtOnce)
{
    constexpr int rate = 8000, period = 6144;
    const int boundMs = answerBoundMs(rate, period);
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    ASSERT_NO_FATAL_FAILURE(startJack(2, rate, period));
    ASSERT_NO_FATAL_FAILURE(startPlayingAFile("long-period"));
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(expectActiveOutputs(6));
    const auto geometry = settledGeometry(*xConnection, window, startTimeoutMs);
    ASSERT_TRUE(geometry.has_value()) << app->log();

    InProcessEditor expected(home->savedState().get());
    const LevelReadouts readouts(expected);
    std::optional<EditorShot> shot;
    const auto look = [&] { return (shot = captureEditor(window)).has_value(); };
    ASSERT_TRUE(waitUntil([&] { return look() && readouts.barsShowALevel(shot->editor); }, startTimeoutMs))
        << "no level on the bars while the file plays\n"
        << app->log();

    const auto ended = endServer();
    const bool answered = optionsMenuOpens(*geometry, boundMs);
    const double answeredMs = msSince(ended);
    EXPECT_TRUE(answered) << "no menu " << answeredMs << " ms after the server ended\n" << app->log();
    const bool empty = waitUntil([&] { return look() && readouts.showNothing(shot->editor); },
        static_cast<int>(std::max(0.0, boundMs - msSince(ended))));
    const double emptyMs = msSince(ended);
    EXPECT_TRUE(empty) << "the bars or the load still show a level " << emptyMs << " ms after the server ended\n"
                       << app->log();
    if (shot.has_value())
        writeScreenshot(shot->window, "orvanel-window-server-ended-long-period");
    std::cout << "[   NOTE   ] after the server ended: the menu opened at " << answeredMs << " ms ("
              << answeredMs / periodMs(rate, period) << " periods), the readouts were empty at " << emptyMs << " ms"
              << std::endl;
    // The quit closes the menu first.
    EXPECT_TRUE(app->isRunning()) << app->log();
    app->sendSignal(SIGTERM);
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
}

// The server ends under the playing program again and again, at 16,000 Hz and 6,144-frame periods.
// JUCE closed the device on libjack's thread beside the window's thread, and libjack's last notices
// could reach a device already deleted: now and then the program died. Each time it must live on,
// answer a click within the bound of the test above, and quit in order.
TEST_F(StandaloneAppEndToEnd, ManyServerEndsUnderThePlayingProgramCrashNothing)
{
    constexpr int rate = 16000, period = 6144, stops = 12;
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    int survived = 0;
    for (int stop = 1; stop <= stops; ++stop)
    {
        SCOPED_TRACE("stop " + std::to_string(stop));
        ASSERT_NO_FATAL_FAILURE(startJack(2, rate, period));
        ASSERT_NO_FATAL_FAILURE(startPlayingAFile("stop-" + juce::String(stop)));
        const auto window = waitForWindow();
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(expectActiveOutputs(6));
        const auto geometry = settledGeometry(*xConnection, window, startTimeoutMs);
        ASSERT_TRUE(geometry.has_value()) << app->log();

        const auto ended = endServer();
        EXPECT_TRUE(optionsMenuOpens(*geometry, answerBoundMs(rate, period)))
            << "no menu " << msSince(ended) << " ms after the server ended\n"
            << app->log();
        const bool alive = app->isRunning();
        EXPECT_TRUE(alive) << "the program died after the server ended:\n" << app->log();
        app->sendSignal(SIGTERM);
        const auto status = app->waitForExit(exitTimeoutMs);
        ASSERT_TRUE(status.has_value()) << app->log();
        EXPECT_EQ(exitCodeOf(*status), 0) << app->log();
        survived += alive && exitCodeOf(*status) == 0 ? 1 : 0;
        jack.reset();
    }
    std::cout << "[   NOTE   ] the program lived through " << survived << " of " << stops << " server ends"
              << std::endl;
}
