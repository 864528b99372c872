#include "plugin/XmlTextCheck.h"

#include <cstring>
#include <limits>

// JUCE's writer turns every character at or above 128 into a character reference ("&#1046;"),
// besides quotes, '&', '<', '>' and control characters, so a path or host name in any script but
// Latin is mostly references: their number grows with legitimate text. What costs the parser
// time is not a reference but each piece it appends to an attribute value after the first one
// (see maxReferenceCopyBytes), and that is what is bounded. The costliest value the program
// writes, a path of 4,095 bytes that is one reference or one stretch of text after another,
// counts about 8.4 MB. A state holds one such value, its source file's path (the OSC host is
// kept to AtmosOscSender::maxHostBytes, and every other value is a number or a name of the
// program's own), and a settings file one path (the last state file's); the bound takes four
// such values, and a value at the bound costs JUCE's parser milliseconds. A value of a few
// megabytes of references, which stalls it for seconds to minutes, counts thousands of times
// more.
XmlTextLimits XmlTextLimits::processorState()
{
    return { 2048, 32, 64, 8192, 16384, juce::int64 { 1 } << 25 };
}

XmlTextLimits XmlTextLimits::settingsFile()
{
    return { 4096, 32, 64, 16384, 16384, juce::int64 { 1 } << 25 };
}

namespace
{

// The length of the valid UTF-8 prefix that the parser will see: up to the first zero byte, and
// without an incomplete character at the very end. -1 when an invalid sequence comes earlier.
// Overlong forms, surrogates and code points above U+10FFFF are invalid (RFC 3629). With
// `wholeText` every byte must be part of a whole character, and a zero byte is invalid too.
std::ptrdiff_t validUtf8Length(const unsigned char* text, size_t size, bool wholeText, size_t& badAt)
{
    size_t i = 0;
    while (i < size)
    {
        if (text[i] == 0)
        {
            if (! wholeText)
                break;
            badAt = i;
            return -1;
        }
        const unsigned char lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
        {
            badAt = i;
            return -1;
        }
        for (int k = 1; k <= extra; ++k)
        {
            if (i + static_cast<size_t>(k) >= size)
            {
                if (! wholeText)
                    return static_cast<std::ptrdiff_t>(i); // cut at the end: drop the partial character
                badAt = i;
                return -1;
            }
            const unsigned char c = text[i + static_cast<size_t>(k)];
            const bool fits = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xbf);
            if (! fits)
            {
                badAt = i;
                return -1;
            }
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return static_cast<std::ptrdiff_t>(i);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The ASCII characters JUCE's parser takes into element and attribute names. Names with other
// characters are refused: the parser would read non-ASCII letters as part of a name.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '_' || c == '-' || c == ':' || c == '.';
}

// "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;" by their names, in any case, as JUCE's parser
// takes them.
bool isPredefinedEntity(const char* name, size_t length)
{
    for (const char* predefined : { "amp", "lt", "gt", "quot", "apos" })
        if (std::strlen(predefined) == length && juce::CharacterFunctions::compareIgnoreCaseUpTo(
                juce::CharPointer_ASCII(name), juce::CharPointer_ASCII(predefined), static_cast<int>(length)) == 0)
            return true;
    return false;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class Scanner
{
public:
    // `firstByte`: where the text starts in what the caller gave, for the refusals' byte numbers.
    Scanner(const char* text, size_t size, const XmlTextLimits& limits, size_t firstByte)
        : text(text), size(size), limits(limits), firstByte(firstByte)
    {
    }

    // Empty when the text passes, otherwise the reason.
    juce::String scan()
    {
        if (! skipProlog())
            return refusal;
        if (! at("<") || at("<!") || at("</"))
            return refuse("no root element");

        int depth = 0;
        for (;;)
        {
            if (pos >= size)
                return refuse("the document ends inside an element");
            const char c = text[pos];
            if (c == '&')
            {
                size_t bytesMade = 0; // text content grows by doubling: references cost no copies there
                if (! reference(bytesMade))
                    return refusal;
                continue;
            }
            if (c != '<')
            {
                ++pos;
                continue;
            }
            if (at("<!--"))
            {
                if (! skipPast(4, "-->", "an unterminated comment"))
                    return refusal;
            }
            else if (at("<![CDATA["))
            {
                if (! skipPast(9, "]]>", "an unterminated CDATA section"))
                    return refusal;
            }
            else if (at("<?"))
                // The parser skips it as if it were blank and then rolls back to before it to
                // read the text after it, for ever.
                return refuse("a processing instruction inside an element");
            else if (at("<!"))
                return refuse("a declaration inside the document");
            else if (at("</"))
            {
                pos += 2;
                if (name() == 0)
                    return refuse("a closing tag without a name");
                skipBlanks();
                if (! at(">"))
                    return refuse("a malformed closing tag");
                ++pos;
                if (--depth == 0)
                    return {};
            }
            else
            {
                // An empty element is a level of the parser's recursion too.
                if (depth + 1 > limits.maxDepth)
                    return refuse("elements nested more than " + juce::String(limits.maxDepth) + " deep");
                bool closed = false;
                if (! openTag(closed))
                    return refusal;
                if (depth == 0)
                    rootStartTagEnd = pos;
                if (! closed)
                    ++depth;
                else if (depth == 0)
                    return {};
            }
        }
    }

    // Where the root element's start tag ends, once the scan has passed it.
    size_t rootStartTagEndsAt() const { return rootStartTagEnd; }

private:
    bool at(const char* literal) const
    {
        const auto length = std::strlen(literal);
        return pos + length <= size && std::memcmp(text + pos, literal, length) == 0;
    }

    juce::String refuse(const juce::String& reason)
    {
        refusal = reason + " (at byte " + juce::String(static_cast<juce::int64>(firstByte + pos)) + ")";
        return refusal;
    }

    void skipBlanks()
    {
        while (pos < size && isBlank(text[pos]))
            ++pos;
    }

    size_t name()
    {
        const auto start = pos;
        while (pos < size && isNameChar(text[pos]))
            ++pos;
        return pos - start;
    }

    // Steps over `skip` bytes and then past the next `terminator`.
    bool skipPast(size_t skip, const char* terminator, const char* missing)
    {
        const auto length = std::strlen(terminator);
        for (auto i = pos + skip; i + length <= size; ++i)
            if (std::memcmp(text + i, terminator, length) == 0)
            {
                pos = i + length;
                return true;
            }
        refuse(missing);
        return false;
    }

    // Blanks, comments and processing instructions (the XML declaration among them) before the
    // root element. A document type declaration is refused: JUCE expands its entities
    // recursively, and reads external ones from files.
    bool skipProlog()
    {
        for (;;)
        {
            skipBlanks();
            if (at("<?"))
            {
                if (! skipPast(2, "?>", "an unterminated processing instruction"))
                    return false;
            }
            else if (at("<!--"))
            {
                if (! skipPast(4, "-->", "an unterminated comment"))
                    return false;
            }
            else if (at("<!"))
            {
                refuse("a document type declaration");
                return false;
            }
            else
                return true;
        }
    }

    // "&name;", "&#digits;" or "&#xhex;" naming a character other than zero. JUCE's parser
    // steps past the end of the text after a "&#x" that the text's end cuts short, and gives
    // characters beyond Unicode to the strings it builds. `bytesMade` is what the parser makes
    // of it: the character in UTF-8, one character for the five names XML defines, and the
    // name itself for any other (there is no document type to define it).
    bool reference(size_t& bytesMade)
    {
        if (++references > limits.maxReferences)
        {
            refuse("more than " + juce::String(limits.maxReferences) + " entity or character references");
            return false;
        }
        const auto start = pos++;
        if (at("#"))
        {
            ++pos;
            const bool hex = at("x") || at("X");
            if (hex)
                ++pos;
            juce::int64 code = 0;
            int digits = 0;
            while (pos < size && text[pos] != ';')
            {
                const int digit = hex ? hexValue(text[pos]) : (isDigit(text[pos]) ? text[pos] - '0' : -1);
                if (digit < 0 || ++digits > 7)
                    break;
                code = code * (hex ? 16 : 10) + digit;
                ++pos;
            }
            const bool valid
                = at(";") && digits >= 1 && digits <= 7 && isUnicodeCharacter(static_cast<juce::juce_wchar>(code));
            if (! valid)
            {
                pos = start;
                refuse("a malformed character reference");
                return false;
            }
            ++pos;
            bytesMade = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
            return true;
        }
        const auto nameStart = pos;
        const bool startsName = pos < size && isNameChar(text[pos]) && ! isDigit(text[pos]) && text[pos] != '-'
            && text[pos] != '.';
        if (startsName)
            name();
        if (! startsName || ! at(";"))
        {
            pos = start;
            refuse("a malformed entity reference");
            return false;
        }
        bytesMade = isPredefinedEntity(text + nameStart, pos - nameStart) ? 1 : pos - nameStart;
        ++pos;
        return true;
    }

    // An element's start tag from its '<'. `closed` tells an empty element ("/>").
    bool openTag(bool& closed)
    {
        ++pos;
        skipBlanks(); // JUCE's parser allows blanks between '<' and the name
        if (name() == 0)
        {
            refuse("a tag without a name");
            return false;
        }
        if (++elements > limits.maxElements)
        {
            refuse("more than " + juce::String(limits.maxElements) + " elements");
            return false;
        }
        int attributes = 0;
        for (;;)
        {
            skipBlanks();
            if (at("/>"))
            {
                pos += 2;
                closed = true;
                return true;
            }
            if (at(">"))
            {
                ++pos;
                return true;
            }
            if (name() == 0)
            {
                refuse("an unexpected character in a tag");
                return false;
            }
            if (++attributes > limits.maxAttributesPerElement)
            {
                refuse("more than " + juce::String(limits.maxAttributesPerElement) + " attributes in one element");
                return false;
            }
            if (++totalAttributes > limits.maxAttributes)
            {
                refuse("more than " + juce::String(limits.maxAttributes) + " attributes");
                return false;
            }
            skipBlanks();
            if (! at("="))
            {
                refuse("an attribute without a value");
                return false;
            }
            ++pos;
            skipBlanks();
            if (! at("\"") && ! at("'"))
            {
                refuse("an attribute value without quotes");
                return false;
            }
            const char quote = text[pos++];
            const auto valueStart = pos;
            // The parser appends the value piece by piece: each reference, and each stretch of
            // plain text between them. Every piece after the first costs a copy of the value so far.
            juce::int64 valueBytes = 0;
            for (;;)
            {
                if (pos >= size)
                {
                    refuse("an unterminated attribute value");
                    return false;
                }
                const char c = text[pos];
                if (c == quote)
                    break;
                size_t piece = 0;
                if (c == '&')
                {
                    if (! reference(piece))
                        return false;
                }
                else
                {
                    const auto pieceStart = pos;
                    while (pos < size && text[pos] != quote && text[pos] != '&' && text[pos] != '<')
                        ++pos;
                    if (pos < size && text[pos] == '<')
                    {
                        refuse("a '<' inside an attribute value");
                        return false;
                    }
                    piece = pos - pieceStart;
                }
                referenceCopyBytes += valueBytes;
                valueBytes += static_cast<juce::int64>(piece);
                if (referenceCopyBytes > limits.maxReferenceCopyBytes)
                {
                    pos = valueStart;
                    refuse("attribute values whose references would make the parser copy more than "
                        + juce::String(limits.maxReferenceCopyBytes) + " bytes");
                    return false;
                }
            }
            ++pos;
        }
    }

    const char* text;
    size_t size;
    XmlTextLimits limits;
    size_t firstByte;
    size_t pos = 0;
    int elements = 0;
    int totalAttributes = 0;
    int references = 0;
    juce::int64 referenceCopyBytes = 0;
    size_t rootStartTagEnd = 0;
    juce::String refusal;
};

// JUCE's file parser reads this many bytes first, alone, for the root element's name.
constexpr size_t outerElementProbeBytes = 8192;

XmlTextCheck check(const void* bytes, size_t size, const XmlTextLimits& limits, bool wholeFile)
{
    XmlTextCheck result;
    if (bytes == nullptr)
    {
        result.refusal = "no text";
        return result;
    }
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
    {
        result.refusal = "the text is too large";
        return result;
    }
    const auto* text = static_cast<const char*>(bytes);
    // JUCE's file parser skips a UTF-8 byte-order mark (an editor may add one) and parses the rest.
    size_t markBytes = 0;
    if (wholeFile && size > 2 && std::memcmp(text, "\xef\xbb\xbf", 3) == 0)
        markBytes = 3;
    text += markBytes;
    size -= markBytes;
    size_t badAt = 0;
    const auto length = validUtf8Length(reinterpret_cast<const unsigned char*>(text), size, wholeFile, badAt);
    if (length < 0)
    {
        result.refusal = (text[badAt] == 0 ? "a zero byte" : "the text is not UTF-8") + juce::String(" (at byte ")
            + juce::String(static_cast<juce::int64>(markBytes + badAt)) + ")";
        return result;
    }
    Scanner scanner(text, static_cast<size_t>(length), limits, markBytes);
    result.refusal = scanner.scan();
    if (result.refusal.isEmpty() && wholeFile && markBytes + scanner.rootStartTagEndsAt() > outerElementProbeBytes)
        result.refusal = "the root element's start tag ends after the first "
            + juce::String(static_cast<int>(outerElementProbeBytes)) + " bytes";
    if (result.refusal.isEmpty())
    {
        result.accepted = true;
        result.text = juce::String::fromUTF8(text, static_cast<int>(length));
    }
    return result;
}

} // namespace

bool isUnicodeCharacter(juce::juce_wchar character)
{
    const auto code = static_cast<juce::uint32>(character);
    return code >= 1 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
}

bool isUnicodeText(const juce::String& text)
{
    for (auto character = text.getCharPointer(); ! character.isEmpty();)
        if (! isUnicodeCharacter(character.getAndAdvance()))
            return false;
    return true;
}

bool isUtf8Text(const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    size_t badAt = 0;
    return validUtf8Length(reinterpret_cast<const unsigned char*>(bytes), std::strlen(bytes), true, badAt) >= 0;
}

XmlTextCheck checkXmlText(const void* bytes, size_t size, const XmlTextLimits& limits)
{
    return check(bytes, size, limits, false);
}

XmlTextCheck checkXmlFile(const void* bytes, size_t size, const XmlTextLimits& limits)
{
    return check(bytes, size, limits, true);
}
