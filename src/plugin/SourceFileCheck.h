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
// Where a reader mishandles or labours over a value the program never uses, the check does not
// refuse the file but names bytes for the reader to see in place of the file's own (see
// MaskedInputStream): the chunks that JUCE's WAV and AIFF readers turn into metadata while they
// open the file (cue points and their labels, markers, comments, XML documents, broadcast and
// sampler information) are shown as chunks they skip, each run of them together with the chunks
// the readers skip anyway as one (so that a file of many chunks costs the readers no more to open
// than a file of few), and an extensible WAV's channel mask loses
// the sign bit the reader would negate. Where a chained Ogg stream goes on with a link the reader
// cannot play as a continuation of the first (another rate or channel count), the reader is shown
// the file as ending before that link.
//
// A file that is sound but of a kind the readers do not decode (64-bit samples, a compressed WAV
// or AIFF-C, a RIFX or BW64 file, an Ogg stream of another codec) is refused with what it is, not
// as damaged.

#include "plugin/MaskedInputStream.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orv::plugin
{

struct SourceFileStructure
{
    bool readable = false;          // the reader of the checked format may see the file
    // Where the file is refused for what it is, not for damage: what it is, to tell the user
    // ("a WAV file of 64-bit floating-point samples"). Empty otherwise.
    juce::String kindNotRead;
    juce::int64 framesItCanHold = 0; // no more frames can come from the file's bytes
    bool framesAreExact = false;    // true for plain sample data: exactly that many frames are there
    // The length an Ogg Vorbis stream states for itself (the last page positions of the links its
    // reader is shown, added up), which JUCE's reader cuts to 32 bits; -1 where it states none.
    juce::int64 framesStated = -1;
    juce::int64 lengthStatedAt = -1; // where the Ogg page stating the last of those positions starts
    std::vector<ByteOverride> overrides; // for the reader, in ascending order of position
    juce::int64 lengthShown = -1;   // the reader sees the file end here; -1: at its own end
};

// Checks `stream` (positioned anywhere; read from its start) as a file of the JUCE format named
// `formatName` ("WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file"). Any other format is
// refused: there is no check for it. The work is bounded by the stream's length. A WAV file whose
// format tag makes JUCE's WAV reader hand the whole stream to its Ogg Vorbis reader is checked as
// Ogg Vorbis, as that reader will see it. A FLAC stream is shown to its reader with the length
// of what a source reads of it (SourceFileLimits.h), counted where the stream states none: the
// work is bounded by the stream's length and by that.
SourceFileStructure checkSourceFileStructure(juce::InputStream& stream, const juce::String& formatName);

// The bytes that make the Ogg page starting at `page` state a position `frames` further on (its
// granule position, and its checksum redone), for a reader to see in place of the file's own;
// none when there is no whole page there.
std::vector<ByteOverride> oggPagePositionRaised(juce::InputStream& stream, juce::int64 page, juce::int64 frames);

} // namespace orv::plugin
