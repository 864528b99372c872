// The real application binary on a real audio server and display: a JACK server with its dummy
// back end (which runs on its own real-time clock) and Xvfb. The test watches the program from
// outside, as a user's system would: the window on the X server, the ports and connections on
// the JACK server, the audio on its ports, the settings file it leaves and its exit status.

#include "AppSession.h"
#include "JackPeer.h"
#include "XWindows.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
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
juce::String stateDocument(int mode, int channels, int ambiOrder, int hubs, int pointsPerHub)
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
        + juce::String(hubs) + "\" pointsPerHub=\"" + juce::String(pointsPerHub)
        + "\" spread=\"0.2\" seed=\"7\"/><EffectChain/></ORVState>";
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

    void startJack()
    {
        jackName = "orv-e2e-" + std::to_string(getpid()) + "-" + testName.toStdString();
        jack = JackDummyServer::start(jackName, logFile("jackd"));
        ASSERT_NE(jack, nullptr);
        peer = JackPeer::connect(jackName, 15000);
        ASSERT_NE(peer, nullptr) << "the JACK server did not accept clients:\n" << jack->process->log();
        ASSERT_EQ(peer->sampleRate(), 48000u);
    }

    void startApp(const juce::String& run, std::vector<EnvironmentChange> environment)
    {
        environment.push_back({ "HOME", home->folder().getFullPathName().toStdString() });
        environment.push_back({ "JACK_NO_START_SERVER", "1" });
        appLog = logFile("app-" + run);
        app = std::make_unique<ChildProcess>(
            std::vector<std::string> { ORV_APP_BINARY }, environment, appLog.getFullPathName().toStdString());
        ASSERT_TRUE(app->started());
    }

    void startAppOnJack(const juce::String& run)
    {
        startApp(run, { { "DISPLAY", display->name }, { "JACK_DEFAULT_SERVER", jackName } });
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
    // for more than two of the application's 400 ms follow-up ticks.
    void expectActiveOutputs(int count)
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
    }

    // Listens to the first output for two seconds of wall-clock time.
    void expectRealTimeAudio()
    {
        ASSERT_TRUE(peer->monitor("Orvanel:out_1"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        peer->takeSignal();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        const auto signal = peer->takeSignal();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        const double rate = static_cast<double>(signal.frames) / seconds;
        EXPECT_GT(rate, 0.75 * 48000.0) << "the server's clock is not running in real time";
        EXPECT_LT(rate, 1.25 * 48000.0);
        ASSERT_GT(signal.periods, 0);
        EXPECT_GE(static_cast<double>(signal.audiblePeriods), 0.9 * static_cast<double>(signal.periods))
            << "pink noise reached the output in only " << signal.audiblePeriods << " of " << signal.periods
            << " cycles";
        EXPECT_EQ(signal.nonFiniteSamples, 0);
    }

    void saveScreenshot(unsigned long window, const juce::String& name)
    {
        const auto pixels = xConnection->capture(window);
        ASSERT_TRUE(pixels.has_value());
        juce::Image image(juce::Image::ARGB, pixels->width, pixels->height, false);
        bool uniform = true;
        for (int y = 0; y < pixels->height; ++y)
            for (int x = 0; x < pixels->width; ++x)
            {
                const auto argb = pixels->argb[static_cast<size_t>(y * pixels->width + x)];
                uniform = uniform && argb == pixels->argb.front();
                image.setPixelAt(x, y, juce::Colour(argb));
            }
        EXPECT_FALSE(uniform) << "the window shows nothing but one colour";

        const juce::File folder(ORV_SCREENSHOT_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile(name + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat().writeImageToStream(image, out);
    }

    int waitForExitCode()
    {
        const auto status = app->waitForExit(exitTimeoutMs);
        EXPECT_TRUE(status.has_value()) << "the application did not quit:\n" << app->log();
        return status.has_value() ? exitCodeOf(*status) : -1000;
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
    saveScreenshot(window, "orvanel-window");
    ASSERT_TRUE(xConnection->requestClose(window));
    EXPECT_EQ(waitForExitCode(), 0) << app->log();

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

// Without an audio device the window still opens, so the user can choose one in the settings.
TEST_F(StandaloneAppEndToEnd, WithoutAudioDeviceTheWindowStillOpens)
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    home->chooseJack(); // and no JACK server runs
    home->storeState(stateDocument(1, 6, 0, 64, 1));
    ASSERT_NO_FATAL_FAILURE(
        startApp("nodevice", { { "DISPLAY", display->name }, { "JACK_DEFAULT_SERVER", "orv-e2e-no-such-server" } }));
    const auto window = waitForWindow();
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // a few follow-up ticks
    EXPECT_TRUE(app->isRunning());
    saveScreenshot(window, "orvanel-window-no-device");
    app->sendSignal(SIGTERM);
    EXPECT_EQ(waitForExitCode(), 0) << app->log();
    const auto state = home->savedState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(parameterValue(*state, "mode"), 1.0);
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
