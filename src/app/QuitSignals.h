#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace orv::app
{

// Turns SIGINT (Ctrl+C in the terminal that started the program) and SIGTERM (a logout, a
// service manager, kill) into an ordinary quit request on the message thread, so that the
// program saves its state exactly as when its window is closed.
//
// The handler itself only sets a flag (the one thing a signal handler may safely do); a timer
// on the message thread picks it up. The handler is installed for one signal only: a second
// Ctrl+C, should the orderly quit ever hang, ends the program the default way.
class QuitSignalWatcher : private juce::Timer
{
public:
    explicit QuitSignalWatcher(std::function<void()> onQuitRequested);
    ~QuitSignalWatcher() override;

private:
    void timerCallback() override;

    std::function<void()> onQuitRequested;

    JUCE_DECLARE_NON_COPYABLE(QuitSignalWatcher)
};

} // namespace orv::app
