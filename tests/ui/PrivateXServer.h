#pragma once

#include "app_support/JuceTestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orv::test
{

// For tests of windows on the desktop (a call-out box, an editor clicked through its window's
// peer), which need an X display. ctest runs every test in a process of its own; when the process has no display, an Xvfb of its own is
// started here before anything in this process opens the window system, at a display number
// well away from the low ones other X servers on the machine take. It ends with the process
// (its last client gone) or when this object is destroyed at exit.
class PrivateXServer
{
public:
    static bool available()
    {
        static PrivateXServer server;
        keepXlibLoaded();
        // A bare X server has no window manager, so some of the window-manager atoms JUCE sets
        // on its windows do not exist there, and Xlib's default error handler ends the process
        // at the first such request. JUCE installs its own handler, which ignores these errors,
        // only for an application, so this process passes for one while JUCE connects.
        const auto factory = juce::JUCEApplicationBase::createInstance;
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        const bool haveDisplay = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
        juce::JUCEApplicationBase::createInstance = factory;
        return haveDisplay;
    }

private:
    // JUCE loads Xlib itself and unloads it when its runtime shuts down at the end of the test
    // process. Xlib keeps what it reads of the locale (at a window's first title) for the life of
    // the process, reachable only from its own globals: unloaded, those are gone, and
    // LeakSanitizer reports that memory as leaked by JUCE's setTitle. A program linked with Xlib
    // keeps it loaded to its end; so does this process.
    static void keepXlibLoaded()
    {
        [[maybe_unused]] static void* const xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NODELETE);
    }

    PrivateXServer()
    {
        if (juce::String(std::getenv("DISPLAY")) != orv::test::headlessDisplay)
            return; // a display of the user's own
        const int first = 400 + (int) (juce::Time::getMillisecondCounter() % 400);
        for (int number = first; number < first + 20; ++number)
        {
            // -displayfd 1: the server writes its number to its standard output once it accepts
            // clients; it ends at once, with nothing written, when the number is taken.
            const auto name = ":" + juce::String(number);
            if (! process.start(juce::StringArray { "Xvfb", name, "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten",
                                                    "tcp", "-terminate" },
                                juce::ChildProcess::wantStdOut))
                return;
            juce::String written;
            char c = 0;
            while (process.readProcessOutput(&c, 1) == 1 && c != '\n')
                written += c;
            if (written == juce::String(number))
            {
                setenv("DISPLAY", name.toRawUTF8(), 1);
                displayNumber = number;
                return;
            }
            process.kill();
        }
    }
    ~PrivateXServer()
    {
        if (! process.isRunning())
            return;
        // JUCE can only kill the server outright, and a killed Xvfb leaves its socket and lock
        // file behind; the number was ours until the server has ended, so they are ours to remove.
        process.kill();
        process.waitForProcessToFinish(2000);
        if (displayNumber > 0)
        {
            const auto number = std::to_string(displayNumber);
            std::remove(("/tmp/.X11-unix/X" + number).c_str());
            std::remove(("/tmp/.X" + number + "-lock").c_str());
        }
    }

    juce::ChildProcess process;
    int displayNumber = 0;
};

// The window system's notice that a window has the keyboard focus can wait unread after the
// server has answered that it has it: JUCE reads the window system's events only when one more
// arrives. Read late, the notice makes the window take the focus from wherever a test has put it
// meanwhile. Events come in the order they happened, so once JUCE has seen the pointer, moved
// into the window after the answer, it has read the notice too. `spot` is a point of the window
// (in its own coordinates) where the pointer shows no tip.
inline bool waitForTheWindowSystem(juce::Component& window, juce::Point<int> spot)
{
    struct PointerSeen : juce::MouseListener
    {
        void mouseEnter(const juce::MouseEvent& e) override { seen = seen || e.getScreenPosition() == at; }
        void mouseMove(const juce::MouseEvent& e) override { seen = seen || e.getScreenPosition() == at; }
        juce::Point<int> at;
        bool seen = false;
    } pointer;
    pointer.at = window.localPointToGlobal(spot);
    if (juce::Desktop::getMousePosition() == pointer.at)
        pointer.at += juce::Point<int>(1, 0); // the pointer must move for the server to say so
    // A listener of the window's, not of the desktop's: JUCE also tells the desktop's where the
    // pointer is, read on a timer.
    window.addMouseListener(&pointer, true);
    juce::Desktop::setMousePosition(pointer.at);
    const bool seen = runMessageLoopUntil([&] { return pointer.seen; }, hangGuardMs);
    window.removeMouseListener(&pointer);
    return seen && runPostedMessages();
}

} // namespace orv::test
