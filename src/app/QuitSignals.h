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
// program deaf to SIGTERM. The user gets the program back; the state is on disk already when
// the message thread got as far as the teardown (the settings file is written before it), and
// only a state it never got to store is lost.
//
// One watcher at a time. Create and destroy it on the message thread.
class QuitSignalWatcher
{
public:
    static constexpr int defaultGraceMs = 5000;

    explicit QuitSignalWatcher(std::function<void()> onQuitRequested, int graceMs = defaultGraceMs);
    ~QuitSignalWatcher();

    QuitSignalWatcher(const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

private:
    void onSignalNoticed(int fd);

    std::function<void()> onQuitRequested;
    bool quitRequested = false;
    std::thread watchdog;
};

} // namespace orv::app
