#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// A check of untrusted XML text before JUCE's XmlDocument parses it. JUCE's parser trusts its
// input in ways a damaged file breaks: it steps over a cut multi-byte UTF-8 character or a cut
// "&#x" reference past the terminating zero and reads memory it does not own, it recurses once
// per nesting level, it expands document type entities recursively, and every distinct attribute
// name goes into JUCE's global string pool, whose insertion is quadratic in the number of names.
//
// The check accepts the well-formed subset of XML that JUCE's writer produces and people write:
// valid UTF-8 (an incomplete character at the very end, as left by a cut file, is dropped; the
// text ends at its first zero byte, as it does for the parser), no document type declaration,
// tags and attributes in plain form (ASCII names, quoted values without '<'), and only complete
// entity and character references. Within that subset the check sees the same elements and
// attributes as the parser, so its counts bound the parser's work exactly.
struct XmlTextLimits
{
    int maxElements = 0;
    int maxDepth = 0;
    int maxAttributesPerElement = 0;
    int maxAttributes = 0;

    // The processor's saved state: a few hundred elements four levels deep, at most ten
    // attributes in one element (six per effect parameter, for twelve effects); the limits
    // leave several times that room.
    static XmlTextLimits processorState();
    // The standalone window's settings file: JUCE's properties, some of them small XML
    // documents of their own (the audio device setup), the processor state as Base64 text.
    static XmlTextLimits settingsFile();
};

struct XmlTextCheck
{
    bool accepted = false;
    juce::String text;    // when accepted: the text to hand to the parser
    juce::String refusal; // when refused: why, for a log line or a message
};

// Checks `size` raw bytes (no terminating zero needed). Reads nothing outside them.
XmlTextCheck checkXmlText(const void* bytes, size_t size, const XmlTextLimits& limits);
