#pragma once

#include <functional>
#include <thread>

namespace orv::app
{

// Turns SIGINT (Ctrl+C in the terminal that started the program), SIGTERM (a logout, a service
// manager, kill) and SIGHUP (the terminal that started it closed) into one ordinary quit request
// on the message thread, so that the program saves its state exactly as when its window is
// closed. A signal that is ignored when the watcher is made (inherited so from a script that
// started the program in the background, or from nohup) is left ignored.
//
// Signals often come in bunches: `make run` passes a SIGTERM sent to its process group on to the
// program, which thus gets two within milliseconds, and an impatient user presses Ctrl+C twice.
// Every one of them is caught for as long as the watcher lives, and together they make a single
// quit request. The handler only writes a byte into two pipes (write is async-signal-safe): one
// is watched by the message loop, which learns of the signal at once; the other by a watchdog
// thread of its own, which gives the orderly quit `graceMs` to finish and otherwise ends the
// program with _exit(128 + signal number), so that a stuck message thread cannot make the
// program deaf to SIGTERM. The user gets the program back, and what the program would have
// saved is saved: just before it ends the program, the watchdog has `saveBeforeEnding` called on a
// thread of its own (waiting a few seconds at most: the save may hang on what holds the message
// thread), which must save without the message thread (see SessionPicture).
//
// One watcher at a time. Create and destroy it on the message thread.
class QuitSignalWatcher
{
public:
    static constexpr int defaultGraceMs = 5000;

    // `saveBeforeEnding` returns true when it saved the session.
    explicit QuitSignalWatcher(std::function<void()> onQuitRequested, std::function<bool()> saveBeforeEnding = {},
        int graceMs = defaultGraceMs);
    ~QuitSignalWatcher();

    QuitSignalWatcher(const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

private:
    void onSignalNoticed(int fd);

    std::function<void()> onQuitRequested;
    std::function<bool()> saveBeforeEnding; // read by the saver thread, never changed
    bool quitRequested = false;
    std::thread watchdog;
    std::thread saver; // runs saveBeforeEnding for the watchdog, which waits for it a few seconds at most
};

} // namespace orv::app
