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
// tags and attributes in plain form (ASCII names, quoted values without '<'), processing
// instructions only before the root element, and only complete entity and character references.
// Within that subset the check sees the same elements, attributes and references as the parser,
// so its counts bound the parser's work exactly.
struct XmlTextLimits
{
    int maxElements = 0;
    int maxDepth = 0;
    int maxAttributesPerElement = 0;
    int maxAttributes = 0;
    // Entity and character references in the whole document.
    int maxReferences = 0;
    // The bytes the parser copies while it builds attribute values. It appends a value piece by
    // piece (each reference, and each stretch of text between references) to a string that
    // grows by exact-size copies, so each piece after the first costs a copy of the value so
    // far: a value of n pieces costs about n times its length, counted as the parser makes it
    // (a character reference is its character, not its digits).
    juce::int64 maxReferenceCopyBytes = 0;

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

// Whether `character` is a Unicode character other than zero: one that JUCE's writer can put in a
// document (as itself or as a character reference) that the check accepts. A string that JUCE
// decoded from bytes that are not UTF-8 (a file name, pasted text) can hold others: an unpaired
// surrogate, or a code point beyond U+10FFFF.
bool isUnicodeCharacter(juce::juce_wchar character);
// Whether every character of `text` is one: then what JUCE writes of it reads back as `text`.
bool isUnicodeText(const juce::String& text);
// Whether the bytes `text` is made of are UTF-8 (RFC 3629: no overlong form, no surrogate,
// nothing beyond U+10FFFF, no character cut short). JUCE keeps a name it lists, an argument or
// an environment value as the bytes it was given, and decodes bytes that are not UTF-8 into
// characters all the same, often ordinary ones (a Latin-1 E9 before a 't' reads as a tab): only
// the bytes tell whether what JUCE writes of the text names the same thing when read back.
bool isUtf8Text(const juce::String& text);

// Checks `size` raw bytes (no terminating zero needed) of text that is handed to the parser as
// a juce::String: the text is taken up to its first zero byte, with a character cut at its end
// dropped (the returned text is the one to parse). Reads nothing outside the bytes.
XmlTextCheck checkXmlText(const void* bytes, size_t size, const XmlTextLimits& limits);

// Checks the whole content of a file that JUCE's parser reads straight from its bytes
// (juce::parseXML or juce::XmlDocument of a juce::File): every byte must be UTF-8 to the very
// last one and none may be zero, since the parser steps over a cut character and the zero JUCE
// puts after the bytes. A UTF-8 byte-order mark at the start is skipped, as JUCE skips it (the
// returned text is without it). Before the whole file JUCE parses its first 8 KiB alone, mark
// included, to learn the root element's name, so the root element's start tag must end within them.
XmlTextCheck checkXmlFile(const void* bytes, size_t size, const XmlTextLimits& limits);
