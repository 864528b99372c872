#pragma once

// JUCE's runtime for the benchmarks that need a message manager (the processor's timer, the
// editor's components). It starts once and is never shut down: JUCE's shutdown list and its lock
// are function statics, and a shutdown run from a static destructor at exit could come after
// they are gone. The process ends anyway.

#include <juce_events/juce_events.h>

namespace orv::bench
{

inline void startJuceRuntime()
{
    static const auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    (void) runtime;
}

} // namespace orv::bench
