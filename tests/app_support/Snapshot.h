#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::test
{

// Renders the component (and its children) as a person would see it and writes it to
// <build directory>/snapshots/<name>.png, so every editor test leaves a picture behind.
// Returns the rendered image for pixel checks.
juce::Image saveSnapshot(juce::Component& component, const juce::String& name);

// Where the pictures go.
juce::File snapshotDirectory();

} // namespace orv::test
