#pragma once

// The structure of a sound file, checked with bounds before any decoder sees it.
//
// JUCE's readers and the codec libraries trust what a file says about itself: a chunk that runs
// past the end of the file makes JUCE's WAV reader loop for ever, a metadata chunk declaring
// gigabytes is allocated as declared, an extensible WAV's channel mask is negated as a signed
// number, and libvorbis decodes with a codebook it has cleared (one whose codeword lengths do not
// make a complete code) and divides by its dimension, then zero. These checks
// walk the same structures within the file's real size and refuse what the readers cannot
// survive; where the audio is complete and the reader stops safely at damage after it, the file
// is read. They also give the most frames the file's bytes can really hold, which caps what a
// lying header can make the loader allocate or decode.
//
// Where a reader mishandles a value the program never uses, the check does not refuse the file
// but names bytes for the reader to see in place of the file's own (see MaskedInputStream): a
// WAV's XML metadata chunks ("iXML", "axml"), which JUCE's reader hands to its XML parser while
// it opens the file, are shown as chunks it skips, and an extensible WAV's channel mask loses
// the sign bit the reader would negate.

#include "plugin/MaskedInputStream.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orv::plugin
{

struct SourceFileStructure
{
    bool readable = false;          // the reader of the checked format may see the file
    juce::int64 framesItCanHold = 0; // no more frames can come from the file's bytes
    bool framesAreExact = false;    // true for plain sample data: exactly that many frames are there
    // The length an Ogg Vorbis stream states for itself (its links' last page positions added
    // up), which JUCE's reader cuts to 32 bits; -1 where it states none.
    juce::int64 framesStated = -1;
    std::vector<ByteOverride> overrides; // for the reader, in ascending order of position
};

// Checks `stream` (positioned anywhere; read from its start) as a file of the JUCE format named
// `formatName` ("WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file"). Any other format is
// refused: there is no check for it. The work is bounded by the stream's length. A WAV file whose
// format tag makes JUCE's WAV reader hand the whole stream to its Ogg Vorbis reader is checked as
// Ogg Vorbis, as that reader will see it. A FLAC stream is shown to its reader with the length
// of what a source reads of it (SourceFileLimits.h), counted where the stream states none: the
// work is bounded by the stream's length and by that.
SourceFileStructure checkSourceFileStructure(juce::InputStream& stream, const juce::String& formatName);

} // namespace orv::plugin
