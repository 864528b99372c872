// Thousands of damaged copies of real saved states through setStateInformation: cut short, bits
// flipped, numbers replaced by huge, non-finite or non-numeric text, elements renamed, doubled,
// nested deep or added. Whatever arrives, the processor must not crash or stall, must keep every
// parameter finite and in range, must go on rendering finite audio, and must save a state that
// reads back as itself.

#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>

using namespace orv::test;

namespace
{

constexpr int damagedCopies = 3000;
constexpr int renderEvery = 60; // a prepared processor takes every so many copies and renders
// Processor time of the loading thread, far above a real load, far below a stall. Counted on the
// thread's own clock, so that a machine busy with other work does not make a load look stalled.
constexpr double maxLoadCpuMs = 2000;

const char* const nastyNumbers[] = {
    "",
    "nan",
    "-nan",
    "NaN",
    "inf",
    "-inf",
    "1e39",
    "-1e39",
    "1e308",
    "-1e308",
    "1e-320",
    "3.4028236e38",
    "-2147483648",
    "2147483647",
    "2147483648",
    "4294967296",
    "99999999999999999999",
    "-0",
    "0x10",
    " 12 ",
    "abc",
    "true",
    "1.5",
    "-1",
    "65536",
    "1e4000",
    "0.",
    ".5e",
};

// The positions of every attribute value (just after the opening quote) in an XML text.
std::vector<size_t> attributeValueStarts(const std::string& text)
{
    std::vector<size_t> starts;
    for (auto i = text.find("=\""); i != std::string::npos; i = text.find("=\"", i + 2))
        starts.push_back(i + 2);
    return starts;
}

std::vector<size_t> elementStarts(const std::string& text)
{
    std::vector<size_t> starts;
    for (auto i = text.find('<'); i != std::string::npos; i = text.find('<', i + 1))
        if (i + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1])))
            starts.push_back(i);
    return starts;
}

std::optional<size_t> pick(const std::vector<size_t>& list, juce::Random& random)
{
    if (list.empty())
        return {};
    return list[static_cast<size_t>(random.nextInt(static_cast<int>(list.size())))];
}

using orv::test::repeated;

// One damage done to the document's text.
std::string damageText(std::string text, juce::Random& random)
{
    const auto element = pick(elementStarts(text), random);
    // Values are what a reader must survive most often; damage to the structure mostly makes
    // the whole document unreadable, which is one path only.
    const int kind = random.nextInt(11);
    switch (kind < 4 ? 0 : kind - 3)
    {
    case 0: // a number (or any value) replaced
        if (const auto start = pick(attributeValueStarts(text), random))
        {
            const auto end = std::min(text.find('"', *start), text.size());
            const auto* replacement = nastyNumbers[random.nextInt(juce::numElementsInArray(nastyNumbers))];
            text.replace(*start, end - *start, replacement);
        }
        break;
    case 1: // an element renamed: other case, or unknown
        if (element)
        {
            auto nameEnd = *element + 1;
            while (nameEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[nameEnd])))
                ++nameEnd;
            if (random.nextBool())
                for (auto i = *element + 1; i < nameEnd; ++i)
                    text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            else
                text.insert(nameEnd, "x");
        }
        break;
    case 2: // an element doubled, or many times over (a thirteenth effect and beyond)
        if (element)
        {
            const auto end = text.find("/>", *element);
            if (end != std::string::npos)
                text.insert(*element, repeated(text.substr(*element, end + 2 - *element), random.nextInt(20) + 1));
        }
        break;
    case 3: // nesting, shallow or absurdly deep, at an element boundary
        if (element)
        {
            const int depth = random.nextInt(4) != 0 ? random.nextInt(80) + 1 : 20000 + random.nextInt(50000);
            text.insert(*element, repeated("<Effect type=\"gain\">", depth) + repeated("</Effect>", depth));
        }
        break;
    case 4: // unknown children and attributes
        if (element)
            text.insert(*element, "<Unknown id=\"gain\" value=\"1e39\"><Param id=\"x\"/></Unknown>");
        break;
    case 5: // a stretch cut out
        if (! text.empty())
            text.erase(static_cast<size_t>(random.nextInt(static_cast<int>(text.size()))),
                static_cast<size_t>(random.nextInt(200) + 1));
        break;
    case 6: // a flood of distinct attribute names: in one element, or spread over many
        if (element)
        {
            const bool oneElement = random.nextBool();
            const int elements = oneElement ? 1 : random.nextInt(2000) + 1;
            const int each = oneElement ? random.nextInt(200000) + 1 : random.nextInt(100) + 1;
            text.insert(*element, attributeFlood(elements, each));
        }
        break;
    default: // a document type with an entity that refers to itself, and a use of it
        if (const auto root = text.find("<ORVState"); root != std::string::npos)
        {
            if (const auto rootEnd = text.find('>', root); rootEnd != std::string::npos)
                text.insert(rootEnd + 1, "<Unknown value=\"&e;\"/>");
            text.insert(root, "<!DOCTYPE ORVState [<!ENTITY e \"x&e;\">]>");
        }
        break;
    }
    return text;
}

// One damage done to the bytes of the whole block.
void damageBytes(juce::MemoryBlock& block, juce::Random& random)
{
    auto* bytes = static_cast<uint8_t*>(block.getData());
    const int size = static_cast<int>(block.getSize());
    switch (random.nextInt(4))
    {
    case 0: // cut short
        block.setSize(static_cast<size_t>(random.nextInt(size + 1)));
        break;
    case 1: // bits flipped
        for (int i = random.nextInt(8) + 1; i > 0; --i)
            bytes[random.nextInt(size)] ^= static_cast<uint8_t>(1 << random.nextInt(8));
        break;
    case 2: // a length field that lies
        bytes[4 + random.nextInt(4)] = static_cast<uint8_t>(random.nextInt(256));
        break;
    default: // bytes that are not UTF-8
        for (int i = random.nextInt(6) + 1; i > 0; --i)
            bytes[8 + random.nextInt(juce::jmax(1, size - 8))] = static_cast<uint8_t>(0x80 + random.nextInt(128));
        break;
    }
}

juce::MemoryBlock damagedCopy(const juce::MemoryBlock& original, juce::Random& random)
{
    if (random.nextInt(4) == 0)
    {
        auto block = original;
        damageBytes(block, random);
        return block;
    }
    std::string text(static_cast<const char*>(original.getData()) + 8, original.getSize() - 9);
    for (int i = random.nextInt(3) + 1; i > 0; --i)
        text = damageText(std::move(text), random);
    auto block = stateBlockOfBytes(text.data(), text.size());
    if (random.nextInt(8) == 0)
        damageBytes(block, random);
    return block;
}

void expectSane(OrvAudioProcessor& processor)
{
    for (auto* raw : processor.rawParameters)
        ASSERT_TRUE(std::isfinite(raw->load()));
    for (auto* parameter : processor.getParameters())
    {
        const float value = parameter->getValue();
        ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << parameter->getName(64) << " " << value;
    }

    const juce::ScopedLock lock(processor.chainLock);
    const auto& config = processor.manifoldConfig;
    ASSERT_GE(config.hubs, 1);
    ASSERT_LE(config.hubs, 256);
    ASSERT_GE(config.pointsPerHub, 1);
    ASSERT_LE(config.hubs * config.pointsPerHub, 256);
    ASSERT_TRUE(config.spread >= 0.01f && config.spread <= 1.0f);
    ASSERT_LE(config.shape, 1u);
    ASSERT_EQ(processor.manifold->splats.size(), static_cast<size_t>(config.hubs * config.pointsPerHub));

    ASSERT_LE(processor.chain.slots.size(), 12u);
    for (const auto& slot : processor.chain.slots)
        for (const auto& control : slot->controls)
        {
            for (const float v : { control->value.load(), control->low.load(), control->high.load() })
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
            const auto attribute = static_cast<int>(control->attribute.load());
            ASSERT_TRUE(attribute >= 0 && attribute < orv::params::numSplatAttributes);
        }

    const auto& osc = processor.oscSender.settings;
    ASSERT_TRUE(osc.port >= 1 && osc.port <= 65535);
    ASSERT_TRUE(osc.format >= 0 && osc.format <= 2);
}

void expectRendersFiniteAudio(OrvAudioProcessor& processor, juce::Random& random)
{
    const int channels = juce::jmax(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 3; ++block)
    {
        buffer.clear();
        for (int c = 0; c < processor.getTotalNumInputChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(c, i, random.nextFloat() * 2.0f - 1.0f);
        processor.processBlock(buffer, midi);
        for (int c = 0; c < processor.getTotalNumOutputChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i))) << "channel " << c << " sample " << i;
    }
}

// Real states to damage: the default one, chains that use every effect with every binding,
// edited OSC settings (sending off: a damaged host name must not send the test to a name
// server), a dome manifold and a source file path.
std::vector<juce::MemoryBlock> realStates()
{
    std::vector<juce::MemoryBlock> states;
    const auto ids = catalogueIds();
    juce::Random random(5);
    {
        OrvAudioProcessor processor;
        states.push_back(stateOf(processor));
    }
    for (const auto& chain : { std::vector<juce::String>(ids.begin(), ids.begin() + 12),
             std::vector<juce::String>(ids.begin() + 12, ids.end()) })
    {
        OrvAudioProcessor processor;
        fillChain(processor, chain, random);
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost(random.nextFloat());
        auto settings = processor.oscSender.settings;
        settings.port = 9100;
        settings.format = 1;
        settings.firstTrack = 3;
        processor.oscSender.setSettings(settings);
        loadDocument(processor,
            "<ORVState version=\"2\"><Manifold shape=\"dome\" hubs=\"40\" pointsPerHub=\"2\" "
            "spread=\"0.3\" seed=\"9\"/></ORVState>");
        auto document = documentOf(processor);
        document->createNewChildElement("SourceFile")->setAttribute("path", "/nonexistent/orv/source.wav");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*document, block);
        states.push_back(block);
    }
    return states;
}

} // namespace

// A state file cut at every byte of its non-ASCII text (raw UTF-8 and character references, in
// the OSC host, an unknown attribute, an element's text and the source file's path), with the
// length field telling the cut length or the whole one. The block holds exactly the header and
// the cut text: the parser must never read past it (the sanitizer build checks that), and a cut
// state changes nothing.
TEST(ProcessorStateFuzz, CutsAtEveryByteOfNonAsciiText)
{
    const std::string nonAscii = "h\xc3\xb4te-\xe2\x82\xac-\xf0\x9d\x84\x9e&#233;&#x20AC;";
    OrvAudioProcessor processor;
    const auto original = stateOf(processor);
    std::string text(static_cast<const char*>(original.getData()) + 8, original.getSize() - 9);
    const auto osc = text.find("<AtmosOsc");
    ASSERT_NE(osc, std::string::npos);
    text.insert(text.find("/>", osc), " label=\"" + nonAscii + "\"");
    text.insert(text.find("host=\"", osc) + 6, nonAscii);
    text.insert(text.rfind("</ORVState>"), nonAscii + "<SourceFile path=\"/nonexistent/" + nonAscii + ".wav\"/>" + nonAscii);

    for (auto at = text.find(nonAscii); at != std::string::npos; at = text.find(nonAscii, at + 1))
        for (size_t cut = at; cut <= at + nonAscii.size(); ++cut)
            for (const size_t storedLength : { cut, text.size() })
            {
                SCOPED_TRACE(testing::Message() << "cut at " << cut << ", length field " << storedLength);
                auto block = stateBlockOfBytes(text.data(), cut);
                block.setSize(8 + cut);
                const auto length = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(storedLength));
                block.copyFrom(&length, 4, 4);
                const auto* manifoldBefore = processor.manifold.get(); // every accepted block replaces it
                loadState(processor, block);
                ASSERT_EQ(processor.manifold.get(), manifoldBefore) << "a cut state was read";
                ASSERT_NO_FATAL_FAILURE(expectSane(processor));
            }

    // Whole, the same text loads, non-ASCII host and all.
    loadState(processor, stateBlockOfBytes(text.data(), text.size()));
    EXPECT_EQ(processor.oscSender.settings.host,
        juce::String(juce::CharPointer_UTF8("h\xc3\xb4te-\xe2\x82\xac-\xf0\x9d\x84\x9e\xc3\xa9\xe2\x82\xac")) + "127.0.0.1");
}

TEST(ProcessorStateFuzz, DamagedStatesNeverBreakTheProcessor)
{
    const auto originals = realStates();
    juce::Random random(20240611);

    OrvAudioProcessor target; // takes every copy, never prepared: the start-up restore
    OrvAudioProcessor renderer; // prepared and rendering: "Load a saved state..." while audio runs
    renderer.prepareToPlay(48000.0, 256);
    OrvAudioProcessor reader; // takes what the target saves after each damaged load

    int refused = 0;
    for (int copy = 0; copy < damagedCopies; ++copy)
    {
        SCOPED_TRACE(testing::Message() << "copy " << copy);
        const auto block = damagedCopy(originals[static_cast<size_t>(copy) % originals.size()], random);

        const auto* manifoldBefore = target.manifold.get(); // every accepted block replaces it
        const double start = orv::test::threadCpuMs();
        loadState(target, block);
        ASSERT_LT(orv::test::threadCpuMs() - start, maxLoadCpuMs);
        refused += target.manifold.get() == manifoldBefore ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(expectSane(target));

        // A save after a damaged load writes only what reads back as itself.
        const auto saved = stateOf(target);
        loadState(reader, saved);
        const auto again = stateOf(reader);
        ASSERT_EQ(again, saved) << firstDifference(saved, again);

        if (copy % renderEvery == 0)
        {
            loadState(renderer, block);
            ASSERT_NO_FATAL_FAILURE(expectSane(renderer));
            ASSERT_NO_FATAL_FAILURE(expectRendersFiniteAudio(renderer, random));
        }
    }
    // The damage should leave most copies readable, so that the reader's paths are the ones tried.
    EXPECT_LT(refused, damagedCopies * 3 / 5);

    // After all of it, both still take a real state and render it.
    for (auto* processor : { &target, &renderer })
    {
        loadState(*processor, originals[1]);
        ASSERT_NO_FATAL_FAILURE(expectSane(*processor));
    }
    renderer.releaseResources();
    renderer.prepareToPlay(48000.0, 256);
    ASSERT_NO_FATAL_FAILURE(expectRendersFiniteAudio(renderer, random));
    renderer.releaseResources();
}
