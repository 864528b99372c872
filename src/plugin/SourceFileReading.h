#pragma once

// Reading a sound file into the mono signal a source plays: the formats that accept the file's
// name are tried in order, each only after the file's structure has passed that format's check
// (SourceFileCheck.h), and the first reader obtained decodes at most the first ten minutes, within
// the ceilings of SourceFileLimits.h: a longer or wider file is cut, never refused for its size.
// The bytes may come from a file or from memory, so that a fuzz target can drive the whole road.

#include "plugin/SourceFileLimits.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace orv::plugin
{

struct SourceAudio
{
    juce::AudioBuffer<float> audio; // one channel, the mean of all the file's channels
    double sampleRate = 0.0;        // the file's own rate, as its reader reports it
    int fileChannels = 0;           // the file's channels, each decoded for every frame read
    juce::String refusal;           // empty when the file was read; otherwise why it was not
};

// Opens the bytes afresh, positioned at their start, or gives null when they cannot be opened.
// It is called once for each format that accepts the file's name.
using SourceBytesOpener = std::function<std::unique_ptr<juce::InputStream>()>;

// Reads the bytes `open` gives as the file `name` (only its extension matters) into at least 2
// mono frames, or refuses them. Nothing else is changed. Message thread; the work is bounded by
// the size of the bytes and by maxSourceSamples.
SourceAudio readSourceAudio(juce::AudioFormatManager& formats, const juce::File& name, const SourceBytesOpener& open);

} // namespace orv::plugin
