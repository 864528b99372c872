#pragma once

// JUCE's runtime for the benchmarks that need a message manager (the processor's timer, the
// editor's components). It starts once and is never shut down: JUCE's shutdown list and its lock
// are function statics, and a shutdown run from a static destructor at exit could come after
// they are gone. The process ends anyway.

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace orv::bench
{

inline void startJuceRuntime()
{
    // Without DISPLAY JUCE reaches for ":0", which on a shared machine may be another run's
    // X server; a name that no server answers to keeps the benchmarks headless.
    if (const char* display = std::getenv("DISPLAY"); display == nullptr || *display == 0)
        setenv("DISPLAY", "none", 1);
    static const auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    (void) runtime;
}

} // namespace orv::bench
