#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <iterator>
#include <utility>

namespace orv::app
{

namespace
{

constexpr int watchedSignals[] = { SIGINT, SIGTERM, SIGHUP };

// What travels through the watchdog's pipe.
constexpr char signalByte = 's';
constexpr char stopByte = 'q';

// Shared with the handler, which may run on any thread; set before the handler is installed
// and cleared after it is removed.
volatile std::sig_atomic_t messageWriteEnd = -1;
volatile std::sig_atomic_t watchdogWriteEnd = -1;
volatile std::sig_atomic_t firstSignal = 0;

extern "C" void onQuitSignal(int signalNumber)
{
    const int savedErrno = errno;
    if (firstSignal == 0)
        firstSignal = signalNumber;
    // Both ends are non-blocking: with a pipe full of earlier signals the byte is simply dropped.
    [[maybe_unused]] const auto toMessageLoop = ::write(messageWriteEnd, &signalByte, 1);
    [[maybe_unused]] const auto toWatchdog = ::write(watchdogWriteEnd, &signalByte, 1);
    errno = savedErrno;
}

struct Pipe
{
    int readEnd = -1;
    int writeEnd = -1;

    bool open()
    {
        int ends[2];
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
            return false;
        readEnd = ends[0];
        writeEnd = ends[1];
        return true;
    }

    void close()
    {
        for (int* end : { &readEnd, &writeEnd })
            if (*end >= 0)
                ::close(std::exchange(*end, -1));
    }
};

Pipe messagePipe;
Pipe watchdogPipe;
// To and from the thread that saves the session before the watchdog ends the program.
Pipe saveRequestPipe;
Pipe saveReplyPipe;
struct sigaction previousActions[std::size(watchedSignals)];
bool handled[std::size(watchedSignals)];

// Which of the signals the program was started with ignored. Noted before main: JUCE's message
// manager, made before the application's initialise, puts a SIGINT handler of its own in place
// whatever the signal's disposition was.
struct IgnoredAtStart
{
    bool ignored[std::size(watchedSignals)] {};

    IgnoredAtStart()
    {
        for (size_t i = 0; i < std::size(watchedSignals); ++i)
        {
            struct sigaction action
            {
            };
            ignored[i] = sigaction(watchedSignals[i], nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
        }
    }
};
const IgnoredAtStart ignoredAtStart;

enum class Seen
{
    nothing,
    signal,
    stop
};

// Waits up to timeoutMs (forever when negative) for bytes in the pipe and reads them all.
// Only system calls: the watchdog must get through even when the stuck message thread holds
// a lock of the allocator or of the toolkit.
Seen waitForBytes(int readEnd, int timeoutMs)
{
    pollfd waiting { readEnd, POLLIN, 0 };
    if (::poll(&waiting, 1, timeoutMs) <= 0)
        return Seen::nothing;
    auto seen = Seen::nothing;
    char bytes[64];
    ssize_t count = 0;
    while ((count = ::read(readEnd, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < count; ++i)
            if (bytes[i] == stopByte)
                seen = Seen::stop;
            else if (seen == Seen::nothing)
                seen = Seen::signal;
    return seen;
}

// Waits for a signal's byte (true) or the stop byte (false), for as long as it takes.
bool waitForSignal(int readEnd)
{
    for (;;)
    {
        const auto seen = waitForBytes(readEnd, -1);
        if (seen != Seen::nothing)
            return seen == Seen::signal;
    }
}

// The save before the end runs on a thread of its own, made with the watchdog: a save that hangs
// (the settings on a network share that stopped answering, the very thing that may hold the
// message thread) must not keep the watchdog from ending the program.
constexpr int saveGraceMs = 3000;
constexpr char savedByte = '1';
constexpr char notSavedByte = '0';

void runSaver(int requestEnd, int replyEnd, const std::function<bool()>* saveBeforeEnding)
{
    if (! waitForSignal(requestEnd))
        return;
    const char reply = *saveBeforeEnding && (*saveBeforeEnding)() ? savedByte : notSavedByte;
    [[maybe_unused]] const auto written = ::write(replyEnd, &reply, 1);
}

// Asks the saver to save and waits up to `graceMs` for its word; true when it saved.
bool savedWithin(int graceMs)
{
    [[maybe_unused]] const auto written = ::write(saveRequestPipe.writeEnd, &signalByte, 1);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    for (;;)
    {
        char reply = notSavedByte;
        if (::read(saveReplyPipe.readEnd, &reply, 1) == 1)
            return reply == savedByte;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // Woken early by a signal too, which only shortens this round.
        pollfd waiting { saveReplyPipe.readEnd, POLLIN, 0 };
        ::poll(&waiting, 1, static_cast<int>(left));
    }
}

void runWatchdog(int readEnd, int graceMs)
{
    if (! waitForSignal(readEnd))
        return;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        if (waitForBytes(readEnd, static_cast<int>(left)) == Seen::stop)
            return;
    }

    const bool saved = savedWithin(saveGraceMs);
    static constexpr char savedMessage[] = "Orvanel did not finish quitting within a few seconds of the quit signal; "
                                           "it ends now, with its settings and state saved as they were last changed.\n";
    static constexpr char lostMessage[] = "Orvanel did not finish quitting within a few seconds of the quit signal; "
                                          "it ends now, and could not save its settings and state.\n";
    [[maybe_unused]] const auto written = saved ? ::write(STDERR_FILENO, savedMessage, sizeof savedMessage - 1)
                                                : ::write(STDERR_FILENO, lostMessage, sizeof lostMessage - 1);
    ::_exit(128 + firstSignal);
}

} // namespace

QuitSignalWatcher::QuitSignalWatcher(std::function<void()> callback, std::function<bool()> save, int graceMs)
    : onQuitRequested(std::move(callback)), saveBeforeEnding(std::move(save))
{
    jassert(messageWriteEnd < 0); // one watcher at a time
    if (! messagePipe.open() || ! watchdogPipe.open() || ! saveRequestPipe.open() || ! saveReplyPipe.open())
    {
        for (auto* pipe : { &messagePipe, &watchdogPipe, &saveRequestPipe, &saveReplyPipe })
            pipe->close();
        return; // without pipes the signals keep their default action
    }
    firstSignal = 0;
    messageWriteEnd = messagePipe.writeEnd;
    watchdogWriteEnd = watchdogPipe.writeEnd;

    saver = std::thread(runSaver, saveRequestPipe.readEnd, saveReplyPipe.writeEnd, &saveBeforeEnding);
    watchdog = std::thread(runWatchdog, watchdogPipe.readEnd, graceMs);
    juce::LinuxEventLoop::registerFdCallback(messagePipe.readEnd, [this](int fd) { onSignalNoticed(fd); });

    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : watchedSignals)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < std::size(watchedSignals); ++i)
    {
        // A signal ignored by whoever started the program (a script that runs it in the
        // background, nohup) is meant for others: it is ignored again, whatever handler JUCE
        // put in place since, and for good.
        if (ignoredAtStart.ignored[i])
        {
            sigaction(watchedSignals[i], &ignore, nullptr);
            handled[i] = false;
        }
        else
            handled[i] = sigaction(watchedSignals[i], &action, &previousActions[i]) == 0;
    }
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (! watchdog.joinable())
        return;
    for (size_t i = 0; i < std::size(watchedSignals); ++i)
        if (handled[i])
            sigaction(watchedSignals[i], &previousActions[i], nullptr);
    juce::LinuxEventLoop::unregisterFdCallback(messagePipe.readEnd);

    [[maybe_unused]] const auto written = ::write(watchdogPipe.writeEnd, &stopByte, 1);
    watchdog.join();
    [[maybe_unused]] const auto toSaver = ::write(saveRequestPipe.writeEnd, &stopByte, 1);
    saver.join();

    messageWriteEnd = -1;
    watchdogWriteEnd = -1;
    for (auto* pipe : { &messagePipe, &watchdogPipe, &saveRequestPipe, &saveReplyPipe })
        pipe->close();
}

void QuitSignalWatcher::onSignalNoticed(int fd)
{
    // Drained every time, or the message loop would call again at once.
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0)
    {
    }
    if (quitRequested)
        return;
    quitRequested = true;
    if (onQuitRequested)
        onQuitRequested();
}

} // namespace orv::app
