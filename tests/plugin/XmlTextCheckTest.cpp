// The check of untrusted XML text before JUCE parses it: what it lets through must be the text
// JUCE's writer produces, unchanged, and what JUCE's parser cannot take safely (a cut multi-byte
// character or character reference, deep nesting, floods of attributes) must be refused. Under
// the AddressSanitizer build every accepted text is also parsed, so a read past the text fails.

#include "StateTestSupport.h"
#include "support/LongPaths.h"

#include "plugin/XmlTextCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace orv::test;

namespace
{

XmlTextCheck check(const std::string& text, const XmlTextLimits& limits = XmlTextLimits::processorState())
{
    return checkXmlText(text.data(), text.size(), limits);
}

using orv::test::repeated;

std::string document(const std::string& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ORVState version=\"2\">" + children + "</ORVState>";
}

// The number of bytes of the longest prefix of `text[0, cut)` that ends on a character boundary,
// found the plain way: a UTF-8 character starts at every byte that is not 10xxxxxx, and the last
// one is whole when the bytes after its start are as many as its lead byte announces.
size_t wholeCharacters(const std::string& text, size_t cut)
{
    size_t start = cut;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xc0) == 0x80)
        --start;
    if (start == 0)
        return cut;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    return start - 1 + length <= cut ? cut : start - 1;
}

} // namespace

// Every state the processor can write passes unchanged, even the largest: twelve effects with
// the most parameters, every parameter bound, non-ASCII text in the host and the path.
TEST(XmlTextCheck, PassesEveryDocumentTheProgramWrites)
{
    const auto& catalogue = orv::engine::EffectRegistry::all();
    const auto widest = std::max_element(catalogue.begin(), catalogue.end(), [](const auto& a, const auto& b) {
        return a.descriptor.parameters.size() < b.descriptor.parameters.size();
    });
    const std::vector<juce::String> largest(12, widest->descriptor.id);
    juce::Random random(3);
    OrvAudioProcessor processor;
    fillChain(processor, largest, random);
    auto settings = processor.oscSender.settings;
    settings.host = juce::CharPointer_UTF8("h\xc3\xb4te-\xe2\x82\xac-\xf0\x9d\x84\x9e");
    processor.oscSender.setSettings(settings);
    auto document = documentOf(processor);
    document->createNewChildElement("SourceFile")->setAttribute("path", juce::CharPointer_UTF8("/t\xc3\xa9st/\xe2\x82\xac.wav"));

    for (const auto& format : { juce::XmlElement::TextFormat().singleLine(), juce::XmlElement::TextFormat() })
    {
        const auto text = document->toString(format).toStdString();
        const auto result = check(text);
        ASSERT_TRUE(result.accepted) << result.refusal;
        EXPECT_EQ(result.text.toStdString(), text);
    }
}

// JUCE's writer makes a character reference of every character at or above 128: a path or a
// host name in any script but Latin is mostly references. Every such document passes, with the
// longest path Linux takes (the state's path, beside as much of it as the sender keeps as its
// host; the settings file's path).
TEST(XmlTextCheck, PassesLongTextInAnyScriptAsTheWriterEscapesIt)
{
    OrvAudioProcessor processor;
    for (const auto& script : scripts())
        for (const size_t bytes : { size_t { 255 }, size_t { 3200 }, longestPathBytes })
        {
            const auto path = longPath("/home", script.letters, bytes);
            SCOPED_TRACE(testing::Message() << script.name << ", " << path.getNumBytesAsUTF8() << " bytes");
            auto settings = processor.oscSender.settings;
            settings.host = path.substring(1);
            processor.oscSender.setSettings(settings);
            auto state = documentOf(processor);
            state->createNewChildElement("SourceFile")->setAttribute("path", path);
            const auto stateText = state->toString(juce::XmlElement::TextFormat().singleLine()).toStdString();
            const auto stateCheck = check(stateText);
            ASSERT_TRUE(stateCheck.accepted) << stateCheck.refusal;
            EXPECT_EQ(stateCheck.text.toStdString(), stateText);

            juce::XmlElement file("PROPERTIES");
            auto* value = file.createNewChildElement("VALUE");
            value->setAttribute("name", "lastStateFile");
            value->setAttribute("val", path);
            const auto fileText = file.toString().toStdString();
            const auto fileCheck = checkXmlFile(fileText.data(), fileText.size(), XmlTextLimits::settingsFile());
            ASSERT_TRUE(fileCheck.accepted) << fileCheck.refusal;
            const auto parsed = juce::parseXML(fileCheck.text);
            ASSERT_NE(parsed, nullptr);
            EXPECT_EQ(parsed->getChildElement(0)->getStringAttribute("val"), path);
        }
}

// Well-formed XML beyond what JUCE writes passes too: comments, processing instructions before
// the root, CDATA, single quotes, every kind of reference, raw non-ASCII text, blanks around '='.
TEST(XmlTextCheck, PassesWellFormedXml)
{
    const std::string text = "\n<?xml version=\"1.0\"?>\n<!-- before -->\n<?pi x?>\n<ORVState version = '2'>"
                             "<!-- a <comment> --><![CDATA[<<&&]]>t\xc3\xa9xt &amp; &lt; &#233; &#xE9; &#x1F600; &name;"
                             "<AtmosOsc host=\"h\xe2\x82\xac &quot;&#10;\" port='9000'></AtmosOsc ><Empty\n/></ORVState>"
                             "trailing text the parser never reads";
    const auto result = check(text);
    ASSERT_TRUE(result.accepted) << result.refusal;
    EXPECT_EQ(result.text.toStdString(), text);
    EXPECT_NE(juce::parseXML(result.text), nullptr);
}

TEST(XmlTextCheck, RefusesWhatTheParserCannotTakeSafely)
{
    const auto limits = XmlTextLimits::processorState();
    // The fewest one-byte references in one value whose copies exceed the bound.
    const int referencesBeyondCopyBound = static_cast<int>(std::sqrt(2.0 * static_cast<double>(limits.maxReferenceCopyBytes))) + 2;
    ASSERT_LT(referencesBeyondCopyBound, limits.maxReferences);
    struct Case
    {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases {
        { "empty", "" },
        { "no element", "  text  " },
        { "overlong UTF-8", document("<A v=\"\xc0\xaf\"/>") },
        { "a surrogate", document("<A v=\"\xed\xa0\x80\"/>") },
        { "beyond U+10FFFF", document("<A v=\"\xf4\x90\x80\x80\"/>") },
        { "a lead byte without its continuation", document("<A v=\"\xe2\x82x\"/>") },
        { "a stray continuation byte", document("<A v=\"\x82\"/>") },
        { "a byte never used in UTF-8", document("<A v=\"\xff\"/>") },
        { "a character cut at the end of an unfinished document", "<ORVState><AtmosOsc host=\"\xe2\x82" },
        { "a document type", "<!DOCTYPE ORVState [<!ENTITY e \"x&e;\">]>" + document("<A v=\"&e;\"/>") },
        { "a declaration inside", document("<!ENTITY e \"x\">") },
        { "a hexadecimal reference cut by the end", "<ORVState><A v=\"&#x" },
        { "a hexadecimal reference cut after digits", "<ORVState>&#x41" },
        { "a reference without its semicolon", document("<A v=\"&#65\"/>") },
        { "an entity running past the quote", document("<A v=\"&e\" w=\"x;\"/>") },
        { "a bare ampersand", document("a & b") },
        { "reference to zero", document("&#0;") },
        { "reference beyond Unicode", document("&#x110000;") },
        { "reference to a surrogate", document("&#55296;") },
        { "a '<' in a value", document("<A v=\"<B\"/>") },
        { "an unquoted value", document("<A v=1/>") },
        { "an attribute without a value", document("<A v/>") },
        { "a non-ASCII name", document("<A v\xc3\xa9=\"1\"/>") },
        { "an unterminated comment", document("<!-- ") },
        { "an unterminated value", "<ORVState v=\"1" },
        { "an unfinished document", "<ORVState><A>" },
        { "nested too deep", document(repeated("<A>", limits.maxDepth) + repeated("</A>", limits.maxDepth)) },
        { "nested 200000 deep", document(repeated("<A>", 200000) + repeated("</A>", 200000)) },
        { "too many elements", document(repeated("<A/>", limits.maxElements)) },
        { "too many attributes in one element", document(attributeFlood(1, limits.maxAttributesPerElement + 1)) },
        { "200000 attributes in one element", document(attributeFlood(1, 200000)) },
        { "too many attributes in all", document(attributeFlood(limits.maxAttributes / 64 + 1, 64)) },
        // The parser skips the instruction as a blank, rolls back to read the text and loops.
        { "a processing instruction before text inside", "<ORVState version=\"2\"><?a?>x</ORVState>" },
        { "a processing instruction before an element inside", document("<?a?><A/>") },
        { "a processing instruction deeper inside", document("<A> <?a?> </A>") },
        { "too many references", document(repeated("&amp;", limits.maxReferences + 1)) },
        // Each piece of an attribute value after the first (a reference, or the text after one)
        // costs the parser a copy of the value so far: n references cost n * n / 2 bytes.
        { "an attribute value of references", document("<A v=\"" + repeated("&amp;", referencesBeyondCopyBound) + "\"/>") },
        { "references between stretches of text",
            document("<A v=\"" + repeated("xxxxxxx&#1046;", referencesBeyondCopyBound / 4) + "\"/>") },
        { "a few references in a long value",
            document("<A v=\"" + std::string(static_cast<size_t>(limits.maxReferenceCopyBytes / 4), 'x')
                + repeated("&lt;", 5) + "\"/>") },
        { "references spread over values",
            document(repeated("<A v=\"" + std::string(4000, 'x') + repeated("&#233;", 10) + "\"/>",
                static_cast<int>(limits.maxReferenceCopyBytes / 40000 + 1))) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto result = check(c.text);
        EXPECT_FALSE(result.accepted);
        EXPECT_TRUE(result.text.isEmpty());
        EXPECT_TRUE(result.refusal.isNotEmpty());
    }

    // One below each bound passes.
    for (const auto& text : { document(repeated("<A>", limits.maxDepth - 1) + repeated("</A>", limits.maxDepth - 1)),
             document(repeated("<A/>", limits.maxElements - 1)),
             document(attributeFlood(1, limits.maxAttributesPerElement)),
             document(repeated("&amp;", limits.maxReferences)),
             document("<A v=\"" + std::string(static_cast<size_t>(limits.maxReferenceCopyBytes / 4), 'x')
                 + repeated("&lt;", 3) + "\"/>") })
        EXPECT_TRUE(check(text).accepted) << check(text).refusal;
}

// The copies that references cost the parser are bounded at 33,554,432 bytes, in a state as in
// a settings file: four times the costliest value the program writes, a path of 4,095 bytes of
// '&'. A document that costs exactly that passes, one byte more does not. The cost is counted
// here the plain way: a value whose first piece is `text` bytes of plain text followed by n
// one-byte references costs text + (text + 1) + ... + (text + n - 1) bytes.
TEST(XmlTextCheck, BoundsTheReferenceCopiesAtThirtyTwoMebibytes)
{
    const auto cost = [](juce::int64 text, juce::int64 references) { return references * text + references * (references - 1) / 2; };
    const auto value = [](juce::int64 text, int references)
    { return "<A v=\"" + std::string(static_cast<size_t>(text), 'x') + repeated("&amp;", references) + "\"/>"; };
    constexpr juce::int64 bound = 33554432;
    ASSERT_EQ(cost(0, 4095), 8382465); // the longest path of ampersands
    // 8,191 references cost 33,542,145 bytes; a second value of text and one reference makes up the rest.
    const juce::int64 rest = bound - cost(0, 8191);
    const auto atTheBound = document(value(0, 8191) + value(rest, 1));
    const auto beyond = document(value(0, 8191) + value(rest + 1, 1));
    ASSERT_EQ(cost(0, 8191) + cost(rest, 1), bound);
    for (const auto& limits : { XmlTextLimits::processorState(), XmlTextLimits::settingsFile() })
    {
        EXPECT_TRUE(check(atTheBound, limits).accepted) << check(atTheBound, limits).refusal;
        const auto refused = check(beyond, limits);
        EXPECT_FALSE(refused.accepted);
        EXPECT_TRUE(refused.refusal.contains("33554432")) << refused.refusal;
    }
}

namespace
{

// A settings file as JUCE's properties file writes it, with the device set-up as an element
// and the processor state as JUCE's Base64 text.
std::string settingsFileText()
{
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", "JACK");
    setup.setAttribute("audioOutputDeviceName", juce::CharPointer_UTF8("Orvanel \xe2\x82\xac & <out>"));
    juce::XmlElement root("PROPERTIES");
    for (const auto& [name, value] : { std::pair<juce::String, juce::String> { "filterState", "24.AAAAAAAAAAAAAAAA" },
             { "lastStateFile", juce::CharPointer_UTF8("/home/\xc3\xa9/a&b \"state\".orvstate") },
             { "shouldMuteInput", "0" } })
    {
        auto* element = root.createNewChildElement("VALUE");
        element->setAttribute("name", name);
        element->setAttribute("val", value);
    }
    auto* value = root.createNewChildElement("VALUE");
    value->setAttribute("name", "audioSetup");
    value->addChildElement(new juce::XmlElement(setup));
    return root.toString().toStdString();
}

} // namespace

// A file that JUCE's parser reads from its bytes is checked on exactly those bytes: a character
// cut at the end or a zero byte is refused where text handed over as a string only loses them,
// and so is a root element whose start tag JUCE's first look at the file (8 KiB) cuts.
TEST(XmlTextCheck, FilesAreCheckedOnEveryByte)
{
    const auto limits = XmlTextLimits::settingsFile();
    // An accepted file, read by JUCE's parser from disk as the properties file reads it (under
    // the sanitizer build a read past its bytes fails).
    const auto expectParsedFromDisk = [](const std::string& text)
    {
        juce::TemporaryFile temporary(".settings");
        ASSERT_TRUE(temporary.getFile().replaceWithData(text.data(), text.size()));
        EXPECT_NE(juce::parseXMLIfTagMatches(temporary.getFile(), "PROPERTIES"), nullptr);
    };
    const auto file = settingsFileText();
    {
        const auto result = checkXmlFile(file.data(), file.size(), limits);
        ASSERT_TRUE(result.accepted) << result.refusal;
        EXPECT_EQ(result.text.toStdString(), file);
        expectParsedFromDisk(file);
    }

    const std::string comment = "<!-- " + repeated("<a>", 2000) + " -->";
    struct Case
    {
        const char* what;
        std::string text;
        bool acceptedAsString; // by checkXmlText, which drops what follows a zero or a cut end
    };
    const std::vector<Case> cases {
        { "a character cut at the end", file + "\xe2\x82", true },
        { "a lead byte at the end", file + "\xf1", true },
        { "a zero byte after the document", file + std::string(1, '\0') + "x", true },
        { "a zero byte inside", file.substr(0, 60) + std::string(1, '\0') + file.substr(60), false },
        // JUCE's reader steps over the three bytes after 0xF1 and reads "<!-" as text.
        { "a lead byte before a comment", "\xf1" + comment + file, false },
        { "bytes that are not UTF-8 before the end", "<?\?><PROPERTIES>\xa6\xff</E>;", false },
        { "a root start tag beyond the first 8 KiB", "<!--" + std::string(8200, ' ') + "-->" + file, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto result = checkXmlFile(c.text.data(), c.text.size(), limits);
        EXPECT_FALSE(result.accepted);
        EXPECT_TRUE(result.refusal.isNotEmpty());
        EXPECT_EQ(checkXmlText(c.text.data(), c.text.size(), limits).accepted, c.acceptedAsString);
    }

    // A start tag that ends at the 8 KiB mark exactly is whole in JUCE's first look.
    const auto start = file.find("<PROPERTIES>");
    auto padded = file;
    padded.insert(start, "<!--" + std::string(8192 - start - 7 - std::string("<PROPERTIES>").size(), ' ') + "-->");
    ASSERT_EQ(padded.find("<PROPERTIES>") + std::string("<PROPERTIES>").size(), 8192u);
    EXPECT_TRUE(checkXmlFile(padded.data(), padded.size(), limits).accepted);
    expectParsedFromDisk(padded);
    padded.insert(start, " ");
    EXPECT_FALSE(checkXmlFile(padded.data(), padded.size(), limits).accepted);
}

// JUCE's file reader skips a UTF-8 byte-order mark, which an editor may put before the text, and
// parses what follows: the check takes the same bytes, the mark counted in JUCE's first 8 KiB.
TEST(XmlTextCheck, AByteOrderMarkBeforeAFileIsSkippedAsJuceSkipsIt)
{
    const auto limits = XmlTextLimits::settingsFile();
    const std::string mark = "\xef\xbb\xbf";
    const auto file = settingsFileText();
    const auto parsedFromDisk = [](const std::string& text)
    {
        juce::TemporaryFile temporary(".settings");
        EXPECT_TRUE(temporary.getFile().replaceWithData(text.data(), text.size()));
        return juce::parseXMLIfTagMatches(temporary.getFile(), "PROPERTIES") != nullptr;
    };
    for (const auto& text : { mark + file, mark + "\n  " + file })
    {
        const auto result = checkXmlFile(text.data(), text.size(), limits);
        ASSERT_TRUE(result.accepted) << result.refusal;
        EXPECT_EQ(result.text.toStdString(), text.substr(mark.size()));
        EXPECT_TRUE(parsedFromDisk(text));
    }

    // A mark anywhere else, or twice, is text before the root element: JUCE finds no document.
    for (const auto& text : { "\n" + mark + file, mark + mark + file })
    {
        EXPECT_FALSE(checkXmlFile(text.data(), text.size(), limits).accepted);
        EXPECT_FALSE(parsedFromDisk(text));
    }

    // The mark is among the 8 KiB JUCE reads first: the root start tag must end at byte 8192.
    const std::string tag = "<PROPERTIES>";
    const auto start = file.find(tag);
    auto padded = mark + file;
    padded.insert(mark.size() + start, "<!--" + std::string(8192 - mark.size() - start - 7 - tag.size(), ' ') + "-->");
    ASSERT_EQ(padded.find(tag) + tag.size(), 8192u);
    EXPECT_TRUE(checkXmlFile(padded.data(), padded.size(), limits).accepted);
    EXPECT_TRUE(parsedFromDisk(padded));
    padded.insert(mark.size() + start, " ");
    EXPECT_FALSE(checkXmlFile(padded.data(), padded.size(), limits).accepted);
}

// A file cut at any byte: a character cut at the very end is dropped and the rest passes (or
// is refused for what it is); nothing outside the given bytes is read, and an accepted text
// parses without the parser stepping past its end (the sanitizer build checks both).
TEST(XmlTextCheck, CutsAtEveryByteOfNonAsciiText)
{
    const std::string nonAscii = "t\xc3\xa9st \xe2\x82\xac \xf0\x9d\x84\x9e &#233; &#xE9;";
    const std::vector<std::string> texts {
        "<ORVState version=\"2\"><AtmosOsc host=\"" + nonAscii + "\"/><SourceFile path=\"/" + nonAscii + "\"/>"
            + nonAscii + "</ORVState>",
        "<ORVState version=\"2\"/>" + nonAscii, // text after the root: the cut document is whole
    };
    for (const auto& text : texts)
        for (size_t cut = 0; cut <= text.size(); ++cut)
        {
            SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << text);
            // Exactly the cut bytes, on the heap, so that a read past them is caught.
            std::vector<char> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(cut));
            const auto result = checkXmlText(bytes.data(), bytes.size(), XmlTextLimits::processorState());
            if (! result.accepted)
                continue;
            EXPECT_EQ(result.text.toStdString(), text.substr(0, wholeCharacters(text, cut)));
            EXPECT_NE(juce::parseXML(result.text), nullptr);
        }
}

namespace
{

// The canonical UTF-8 form of a code point, written out from the bit layout of each length.
std::string canonicalUtf8(juce::uint32 c)
{
    std::string out;
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
        out = { static_cast<char>(0xc0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3f)) };
    else if (c < 0x10000)
        out = { static_cast<char>(0xe0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3f)),
            static_cast<char>(0x80 | (c & 0x3f)) };
    else
        out = { static_cast<char>(0xf0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3f)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3f)), static_cast<char>(0x80 | (c & 0x3f)) };
    return out;
}

// UTF-8 the plain way: the bytes are the canonical forms of Unicode scalar values one after the
// other. Each lead byte's high bits give a length, the bits of that many bytes a code point, and
// the bytes must be exactly what that code point encodes to (no overlong form), with the code
// point no surrogate and at most U+10FFFF.
bool isUtf8ByModel(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        juce::uint32 c = length == 1 ? lead : lead & (0x7fu >> length);
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3fu);
        }
        if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff || canonicalUtf8(c) != bytes.substr(i, length))
            return false;
        i += length;
    }
    return true;
}

} // namespace

// A path or a setting is judged by the bytes JUCE keeps of it, not by the characters JUCE decodes
// from them: every pair of bytes (no zero, which ends a string), alone and before the ends of
// longer characters or a letter, is taken exactly when it is UTF-8 by the plain model above, so
// neither a valid name is refused nor one that JUCE would write back as other text let through.
TEST(XmlTextCheck, Utf8TextIsJudgedByItsBytes)
{
    int disagreements = 0;
    for (int first = 1; first < 256; ++first)
        for (int second = 1; second < 256; ++second)
            for (const std::string tail : { "", "\x80", "\xbf\xbf", "\x80\x80", "A" })
            {
                const auto bytes = std::string { static_cast<char>(first), static_cast<char>(second) } + tail;
                const bool expected = isUtf8ByModel(bytes);
                if (isUtf8Text(juce::String(juce::CharPointer_UTF8(bytes.c_str()))) != expected && ++disagreements <= 10)
                    ADD_FAILURE() << juce::String::toHexString(bytes.data(), static_cast<int>(bytes.size()))
                                  << (expected ? " refused" : " taken");
            }
    EXPECT_EQ(disagreements, 0);

    struct Case
    {
        const char* what;
        const char* bytes;
        bool utf8;
    };
    for (const auto& c : {
             Case { "nothing", "", true },
             Case { "a folder named in Latin-1, which JUCE reads as tabs", "/latin1-\xe9t\xe9/a.ogg", false },
             Case { "an overlong zero", "Caf\xc0\x80 mix.wav", false },
             Case { "an overlong letter", "\xc1\x81.wav", false },
             Case { "a character cut short at the end", "mix \xe2\x82", false },
             Case { "a lone continuation byte", "mix \x80", false },
             Case { "a five-byte form", "\xf8\x88\x80\x80\x80", false },
             Case { "Cyrillic", "/\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c.wav", true },
             Case { "an emoji of four bytes", "/\xf0\x9f\x8e\xa7 mix.wav", true },
             Case { "the last character of Unicode", "\xf4\x8f\xbf\xbf", true },
         })
        EXPECT_EQ(isUtf8Text(juce::String(juce::CharPointer_UTF8(c.bytes))), c.utf8) << c.what;
}

// The settings file's limits are the looser ones, and a caller can set its own.
TEST(XmlTextCheck, TakesTheCallersLimits)
{
    const auto text = document(repeated("<A/>", 3000));
    EXPECT_FALSE(check(text, XmlTextLimits::processorState()).accepted);
    EXPECT_TRUE(check(text, XmlTextLimits::settingsFile()).accepted);
    EXPECT_FALSE(check(document("<A><B/></A>"), XmlTextLimits { 100, 2, 10, 10 }).accepted);
    EXPECT_TRUE(check(document("<A/><B/>"), XmlTextLimits { 100, 2, 10, 10 }).accepted);
}
