// The desktop application: JUCE's standalone plug-in window around the processor, with an
// application object of our own for the settings file, the output-channel follow-up and an
// orderly quit. JUCE's wrapper source (compiled into this target with the JucePlugin_*
// settings) supplies the program entry, which calls juce_CreateApplication below.

#include "app/ApplicationSettings.h"
#include "app/KeepOnScreen.h"
#include "app/OutputChannelFollower.h"
#include "app/QuitSignals.h"
#include "app/SessionKeeper.h"
#include "app/SessionPicture.h"
#include "app/SettingsFiles.h"
#include "app/WindowSize.h"
#include "plugin/OrvAudioProcessor.h"
#include "ui/OrvAudioProcessorEditor.h"
#include "ui/Theme.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

// JUCE's window and holder; the header expects the modules above to be included already.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

namespace
{
// JUCE's window, whose "Options" button opens its menu at the mouse pointer. Pressed from the
// keyboard (Return or Space on the focused button), the pointer can be anywhere; the menu then
// hangs from the button instead, where the eye is. JUCE's window keeps the button's listener to
// itself (private, but virtual), so the menu is made here again, item for item, with JUCE's
// handling of the choice.
class OrvStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

private:
    void buttonClicked(juce::Button* options) override
    {
        juce::PopupMenu menu;
        menu.addItem(1, TRANS("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem(2, TRANS("Save current state..."));
        menu.addItem(3, TRANS("Load a saved state..."));
        menu.addSeparator();
        menu.addItem(4, TRANS("Reset to default state"));

        auto where = juce::PopupMenu::Options();
        if (! options->isMouseButtonDown())
            where = where.withTargetComponent(options);
        menu.showMenuAsync(where, juce::ModalCallbackFunction::forComponent(menuChosen, this));
    }

    // JUCE's handling of the choice. The settings dialog it opens for the first item is the
    // modal component then, and is kept on the screen from then on.
    static void menuChosen(int result, OrvStandaloneWindow* window)
    {
        if (window == nullptr)
            return;
        menuCallback(result, window);
        if (result == 1)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent()))
                window->settingsDialogOnScreen = std::make_unique<orv::app::KeepOnScreen>(*dialog);
    }

    std::unique_ptr<orv::app::KeepOnScreen> settingsDialogOnScreen;
};
} // namespace

class OrvStandaloneApp : public juce::JUCEApplication, private juce::Timer
{
public:
    OrvStandaloneApp() { appProperties.setStorageParameters(orv::app::applicationSettingsOptions()); }

    // Members go in reverse order: the window first, the settings last.
    ~OrvStandaloneApp() override = default;

    const juce::String getApplicationName() override { return "Orvanel"; }
    // The project's version, handed in by the build with the wrapper's other settings.
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            const auto* display = std::getenv("DISPLAY");
            std::cerr << "Orvanel cannot open its window: no display"
                      << (display != nullptr && *display != 0 ? juce::String(" at DISPLAY=") + display
                                                              : juce::String(" (DISPLAY is not set)"))
                      << ". Start it from a desktop session." << std::endl;
            setApplicationReturnValue(1);
            quit();
            return;
        }

        // When the message thread cannot finish the quit, the watchdog that ends the program writes
        // the settings as they stood at the last change.
        quitSignals = std::make_unique<orv::app::QuitSignalWatcher>(
            [this] { systemRequestedQuit(); }, [this] { return sessionPicture.writeOut(); });

        // A damaged settings file must not keep the program from starting, at this start or any other.
        auto* settings = &orv::app::openUserSettings(appProperties, tellInTerminal);
        // Nor may a value this session stores stop the next start from reading the file.
        keepSettingsReadable = std::make_unique<orv::app::KeepSettingsReadable>(*settings, checkedSettings, tellInTerminal);
        // JUCE's holder mutes the live input until this key says otherwise; the input is the
        // program's main source, so it is heard from the first start.
        if (! settings->containsKey("shouldMuteInput"))
            settings->setValue("shouldMuteInput", false);
        // A settings entry that is not a file is left alone: nothing is kept for the watchdog either.
        if (! appProperties.getStorageParameters().doNotSave)
            sessionKeeper = std::make_unique<orv::app::SessionKeeper>(*settings, checkedSettings, sessionPicture, tellInTerminal);

        // The window's own parts (title bar, "Options" button and menu, the settings dialog, file
        // choosers, alerts) are JUCE's and take the default look and feel: the program's own,
        // from before the window is made until it is gone.
        juce::LookAndFeel::setDefaultLookAndFeel(&windowLook);
        mainWindow = std::make_unique<OrvStandaloneWindow>(
            getApplicationName(), orv::app::theme::background, settings, false);
        orv::app::WindowSize::restore(*mainWindow, *settings);
        mainWindow->setVisible(true);
        timerCallback(); // the window's holder has tried to open the device already, and restored the state
        // Said in the terminal as well: what the audio library prints there ("jack server is not
        // running ...") does not say that the program goes on, nor where to choose a device.
        if (auto* holder = mainWindow->getPluginHolder();
            holder != nullptr && holder->deviceManager.getCurrentAudioDevice() == nullptr)
            std::cerr << "Orvanel could not open an audio device and runs without sound: pick one in the window's "
                         "Options > \"Audio/MIDI Settings...\"."
                      << std::endl;
        startTimer(400);
    }

    void shutdown() override
    {
        stopTimer();
        // The size is kept here; the position JUCE's window keeps itself when it is deleted, and
        // is stored here as well, so that both are on disk with the state before the teardown.
        keepSession();
        // The state (stored by whatever asked to quit) goes to disk now: the teardown closes the
        // audio device, which waits on the audio server, and whatever ends the program in there
        // (the quit watchdog, a crash, a second kill) must not take the session's state with it.
        if (orv::app::saveUserSettings(appProperties, checkedSettings, tellInTerminal))
            sessionPicture.markSaved();
        sessionKeeper = nullptr;
        mainWindow = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        // Whatever the teardown still stored (the device set-up), in a form the next start reads:
        // no message loop runs any more to hand the change to keepSettingsReadable.
        if (auto* settings = appProperties.getUserSettings())
            orv::app::keepOnlyWhatTheNextStartReads(*settings, checkedSettings, tellInTerminal);
        appProperties.saveIfNeeded();
    }

    void anotherInstanceStarted(const juce::String&) override { }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        keepSession(); // what the watchdog writes should the quit not get through

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100,
                []
                {
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->systemRequestedQuit();
                });
        }
        else
        {
            quit();
        }
    }

private:
    static void tellInTerminal(const juce::String& message) { std::cerr << message << std::endl; }

    // Stores in the settings what the orderly quit would store there (the processor's state, the
    // audio device set-up, the window's place and size) and keeps them for the quit watchdog.
    void keepSession()
    {
        auto* settings = appProperties.getUserSettings();
        if (sessionKeeper == nullptr || mainWindow == nullptr || settings == nullptr)
            return;
        orv::app::WindowSize::save(*mainWindow, *settings);
        settings->setValue("windowX", mainWindow->getX());
        settings->setValue("windowY", mainWindow->getY());
        auto* holder = mainWindow->getPluginHolder();
        if (holder != nullptr)
            holder->saveAudioDeviceState();
        sessionKeeper->keep(holder != nullptr ? holder->processor.get() : nullptr);
    }

    // Keeps the session for the quit watchdog, tells the processor whether an audio device is
    // open, and keeps the device's active outputs equal to what the processor asks for. The
    // session first: a change that shows in the outputs is kept by then.
    void timerCallback() override
    {
        keepSession();
        if (mainWindow == nullptr)
            return;
        auto* holder = mainWindow->getPluginHolder();
        if (holder == nullptr)
            return;
        auto* processor = dynamic_cast<OrvAudioProcessor*>(holder->processor.get());
        if (processor == nullptr)
            return;
        processor->audioDeviceMissing = holder->deviceManager.getCurrentAudioDevice() == nullptr;
        if (! processor->audioDeviceMissing)
            outputFollower.follow(holder->deviceManager, processor->getRequestedOutputs());
    }

    juce::ApplicationProperties appProperties;
    // What the session's checks of the settings have let stand, for each check to look only at
    // what changed since the one before (those at quit too).
    orv::app::CheckedSettingsValues checkedSettings;
    std::unique_ptr<orv::app::KeepSettingsReadable> keepSettingsReadable; // goes before the settings
    orv::app::OutputChannelFollower outputFollower;
    orv::app::SessionPicture sessionPicture; // outlives the watchdog that writes it
    std::unique_ptr<orv::app::SessionKeeper> sessionKeeper;
    std::unique_ptr<orv::app::QuitSignalWatcher> quitSignals;
    // Declared before the window, which goes first.
    orv::app::OrvWindowLookAndFeel windowLook;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new OrvStandaloneApp(); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    orv::ui::installEditor();
    return new OrvAudioProcessor();
}
