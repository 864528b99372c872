#pragma once

// The processor and editor suites run with JUCE's message manager alive for the whole
// executable (timers, change messages and async calls need it). Tests on the message thread
// (the gtest main thread) pump it with runMessageLoopFor.

namespace orv::test
{

// What DISPLAY holds in a test process started without one: a name that no X server answers
// to, so that the window system stays unavailable instead of reaching for ":0".
inline constexpr const char* headlessDisplay = "none";

// How long a wait for a state that must come may take before the test calls it a hang: a
// loaded machine running the sanitizer builds can hold the message thread, a receiving thread
// or a child process for seconds, and a wait ends as soon as the state is there.
inline constexpr int hangGuardMs = 20000;

// Dispatches messages (timers, async updates, change messages) for about this long.
void runMessageLoopFor(int milliseconds);

// Dispatches messages until the predicate holds or the time runs out; returns the predicate.
template <typename Predicate>
bool runMessageLoopUntil(Predicate&& predicate, int timeoutMs);

// Dispatches every message posted so far (the keyboard focus notices among them) and returns
// once they have run, whatever the clock; false only when they hang.
bool runPostedMessages();

} // namespace orv::test

#include <juce_events/juce_events.h>

template <typename Predicate>
bool orv::test::runMessageLoopUntil(Predicate&& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return predicate();
        runMessageLoopFor(5);
    }
    return true;
}
