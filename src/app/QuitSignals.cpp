#include "app/QuitSignals.h"

#include <csignal>

namespace orv::app
{

namespace
{

volatile std::sig_atomic_t quitSignalled = 0;

extern "C" void onQuitSignal(int) { quitSignalled = 1; }

constexpr int watchedSignals[] = { SIGINT, SIGTERM };
constexpr int pollIntervalMs = 100;

} // namespace

QuitSignalWatcher::QuitSignalWatcher(std::function<void()> callback)
    : onQuitRequested(std::move(callback))
{
    quitSignalled = 0;
    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signalNumber : watchedSignals)
        sigaction(signalNumber, &action, nullptr);
    startTimer(pollIntervalMs);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    stopTimer();
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : watchedSignals)
        sigaction(signalNumber, &action, nullptr);
}

void QuitSignalWatcher::timerCallback()
{
    if (quitSignalled == 0)
        return;
    quitSignalled = 0;
    if (onQuitRequested)
        onQuitRequested();
}

} // namespace orv::app
