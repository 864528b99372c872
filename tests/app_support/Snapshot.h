#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::test
{

// Renders the component (and its children) as a person would see it and writes it to
// <build directory>/snapshots/<name>.png, so every editor test leaves a picture behind.
// Returns the rendered image for pixel checks.
// scale: rendered at that many pixels per component pixel, as on a high-density display.
juce::Image saveSnapshot(juce::Component& component, const juce::String& name, float scale = 1.0f);

// Writes an image as it stands to <build directory>/snapshots/<name>.png (a screenshot of a real
// window, say); false when the file cannot be written.
bool savePicture(const juce::Image& image, const juce::String& name);

// Where the pictures go.
juce::File snapshotDirectory();

} // namespace orv::test
