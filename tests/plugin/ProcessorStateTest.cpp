// The saved state against a real processor: the block and document it writes, what each
// element reads back as, blocks it must ignore, round trips, and the source file it restores.

#include "StateTestSupport.h"
#include "support/LongPaths.h"

#include "app_support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>

using namespace orv::test;

namespace
{

struct ParameterRef
{
    juce::String effectId;
    size_t index = 0;
    const orv::engine::EffectParameterDescriptor* descriptor = nullptr;
};

// The first catalogue parameter for which the predicate holds.
ParameterRef findParameter(const std::function<bool(const orv::engine::EffectParameterDescriptor&)>& predicate)
{
    for (const auto& row : orv::engine::EffectRegistry::all())
        for (size_t i = 0; i < row.descriptor.parameters.size(); ++i)
            if (predicate(row.descriptor.parameters[i]))
                return { row.descriptor.id, i, &row.descriptor.parameters[i] };
    return {};
}

ParameterRef skewedParameter()
{
    return findParameter([](const auto& p) { return ! p.isDiscrete() && p.skew != 1.0f; });
}

ParameterRef discreteParameter(int minChoices = 3)
{
    return findParameter([&](const auto& p) { return p.choices.size() >= minChoices; });
}

// The reading rule written out separately: snap (a choice to the nearest index), limit to the
// range, normalise, apply the skew.
double expectedControlValue(const orv::engine::EffectParameterDescriptor& p, double stored)
{
    double low = p.min, high = p.max, skew = p.skew;
    if (p.isDiscrete())
    {
        low = 0.0;
        high = p.choices.size() - 1;
        skew = 1.0;
        stored = std::floor(stored + 0.5);
    }
    const double limited = std::min(high, std::max(low, stored));
    const double x = std::min(1.0, std::max(0.0, (limited - low) / (high - low)));
    return std::pow(x, skew);
}

// A number as the state stores it, and the value a reader gets back from that text.
juce::String numberText(double value) { return juce::String(value, 9); }

double storedNumber(double value) { return numberText(value).getDoubleValue(); }

juce::String document(const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ORVState version=\"2\">" + children + "</ORVState>";
}

juce::String oneEffect(const ParameterRef& parameter, const juce::String& paramAttributes)
{
    return "<EffectChain><Effect type=\"" + parameter.effectId + "\" bypassed=\"0\"><Param id=\""
        + parameter.descriptor->id + "\" " + paramAttributes + "/></Effect></EffectChain>";
}

const orv::engine::ParameterControl& controlOf(OrvAudioProcessor& processor, const ParameterRef& parameter)
{
    return *processor.chain.slots.at(0)->controls.at(parameter.index);
}

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

juce::StringArray attributeNames(const juce::XmlElement& element)
{
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add(element.getAttributeName(i));
    return names;
}

} // namespace

TEST(ProcessorState, WritesJucesBlockAroundAOneLineDocument)
{
    OrvAudioProcessor processor;
    const auto block = stateOf(processor);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
    const uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (uint32_t(bytes[7]) << 24);
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const juce::String text(juce::CharPointer_UTF8(static_cast<const char*>(block.getData()) + 8), length);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE(text.containsAnyOf("\r\n"));

    const auto root = juce::parseXML(text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "ORVState");
    // Readers of saved states tell this layout from older ones by this attribute alone.
    EXPECT_EQ(attributeNames(*root), juce::StringArray({ "version" }));
    EXPECT_EQ(root->getStringAttribute("version"), "2");
    juce::StringArray children;
    for (auto* child : root->getChildIterator())
        children.add(child->getTagName());
    EXPECT_EQ(children, juce::StringArray({ "ORV", "Manifold", "EffectChain", "AtmosOsc" }));
    EXPECT_EQ(attributeNames(*root->getChildByName("Manifold")),
        juce::StringArray({ "shape", "hubs", "pointsPerHub", "spread", "seed" }));
    EXPECT_EQ(attributeNames(*root->getChildByName("AtmosOsc")),
        juce::StringArray({ "enabled", "host", "port", "format", "firstObject", "firstTrack", "fxIndex", "xParam",
            "yParam", "zParam" }));
    auto* manifold = root->getChildByName("Manifold");
    EXPECT_EQ(manifold->getStringAttribute("shape"), "sphere");
    EXPECT_EQ(manifold->getIntAttribute("hubs"), 64);
    EXPECT_EQ(manifold->getIntAttribute("pointsPerHub"), 1);
    EXPECT_EQ(static_cast<float>(manifold->getDoubleAttribute("spread")), 0.2f);
    EXPECT_EQ(manifold->getIntAttribute("seed"), 1);

    auto* tree = root->getChildByName("ORV");
    EXPECT_EQ(tree->getNumChildElements(), processor.getParameters().size());
    for (auto* parameter : tree->getChildIterator())
    {
        EXPECT_EQ(parameter->getTagName(), "PARAM");
        EXPECT_EQ(attributeNames(*parameter), juce::StringArray({ "id", "value" }));
    }

    // One Effect per slot, one Param per parameter, in descriptor order.
    const juce::ScopedLock lock(processor.chainLock);
    auto* chain = root->getChildByName("EffectChain");
    ASSERT_EQ(chain->getNumChildElements(), static_cast<int>(processor.chain.slots.size()));
    int slotIndex = 0;
    for (auto* effect : chain->getChildIterator())
    {
        const auto& descriptor = processor.chain.slots[static_cast<size_t>(slotIndex++)]->entry->descriptor;
        EXPECT_EQ(effect->getStringAttribute("type"), descriptor.id);
        EXPECT_EQ(attributeNames(*effect), juce::StringArray({ "type", "bypassed" }));
        ASSERT_EQ(effect->getNumChildElements(), static_cast<int>(descriptor.parameters.size()));
        int parameterIndex = 0;
        for (auto* param : effect->getChildIterator())
        {
            EXPECT_EQ(param->getStringAttribute("id"), descriptor.parameters[static_cast<size_t>(parameterIndex++)].id);
            EXPECT_EQ(
                attributeNames(*param), juce::StringArray({ "id", "value", "attribute", "invert", "low", "high" }));
        }
    }
}

// "value" holds the manual value in real units through the skew, also while the parameter is
// bound; a choice between two indices is written unrounded.
TEST(ProcessorState, WritesManualValuesInRealUnits)
{
    const auto skewed = skewedParameter();
    const auto discrete = discreteParameter();
    ASSERT_NE(skewed.descriptor, nullptr);
    ASSERT_NE(discrete.descriptor, nullptr);

    OrvAudioProcessor processor;
    {
        const juce::ScopedLock lock(processor.chainLock);
        processor.chain.slots.clear();
        auto a = processor.chain.addEffect(skewed.effectId);
        auto b = processor.chain.addEffect(discrete.effectId);
        a->controls[skewed.index]->value.store(0.3f);
        a->controls[skewed.index]->attribute.store(orv::params::SplatAttribute::azimuth);
        a->controls[skewed.index]->invert.store(true);
        a->controls[skewed.index]->low.store(0.25f);
        a->controls[skewed.index]->high.store(0.75f);
        b->controls[discrete.index]->value.store(0.5f);
        b->bypassed.store(true);
    }
    const auto root = documentOf(processor);
    auto* chain = root->getChildByName("EffectChain");
    auto* first = chain->getChildElement(0)->getChildElement(static_cast<int>(skewed.index));
    const auto& s = *skewed.descriptor;
    const double expected = s.min + (s.max - s.min) * std::pow(0.3, 1.0 / s.skew);
    EXPECT_NEAR(first->getDoubleAttribute("value"), expected, 1.0e-5 * std::abs(s.max - s.min));
    EXPECT_EQ(first->getStringAttribute("attribute"), "azimuth");
    EXPECT_EQ(first->getStringAttribute("invert"), "1");
    EXPECT_EQ(first->getDoubleAttribute("low"), 0.25);
    EXPECT_EQ(first->getDoubleAttribute("high"), 0.75);

    auto* second = chain->getChildElement(1);
    EXPECT_EQ(second->getStringAttribute("bypassed"), "1");
    EXPECT_EQ(second->getChildElement(static_cast<int>(discrete.index))->getDoubleAttribute("value"),
        0.5 * (discrete.descriptor->choices.size() - 1));
}

// What each element and attribute reads back as, including the limits and the defaults of
// missing or damaged values.
TEST(ProcessorState, ReadsEachElementAsStored)
{
    const auto skewed = skewedParameter();
    const auto discrete = discreteParameter();
    ASSERT_NE(skewed.descriptor, nullptr);
    ASSERT_NE(discrete.descriptor, nullptr);
    using Check = std::function<void(OrvAudioProcessor&)>;
    const auto manifoldIs = [](int hubs, int perHub, float spread, uint32_t shape = 0, uint32_t seed = 1) -> Check
    {
        return [=](OrvAudioProcessor& p)
        {
            EXPECT_EQ(p.manifoldConfig.hubs, hubs);
            EXPECT_EQ(p.manifoldConfig.pointsPerHub, perHub);
            EXPECT_EQ(p.manifoldConfig.spread, spread);
            EXPECT_EQ(p.manifoldConfig.shape, shape);
            EXPECT_EQ(p.manifoldConfig.seed, seed);
            EXPECT_EQ(p.manifold->splats.size(), static_cast<size_t>(hubs * perHub));
        };
    };
    const auto controlIs = [](const ParameterRef& parameter, double value, orv::params::SplatAttribute attribute,
                               bool invert, float low, float high) -> Check
    {
        return [=](OrvAudioProcessor& p)
        {
            ASSERT_EQ(p.chain.slots.size(), 1u);
            const auto& control = controlOf(p, parameter);
            EXPECT_NEAR(control.value.load(), value, 1.0e-6);
            EXPECT_EQ(control.attribute.load(), attribute);
            EXPECT_EQ(control.invert.load(), invert);
            EXPECT_EQ(control.low.load(), low);
            EXPECT_EQ(control.high.load(), high);
        };
    };
    const auto oscIs = [](std::function<void(const AtmosOscSender::Settings&)> check) -> Check
    { return [=](OrvAudioProcessor& p) { check(p.oscSender.settings); }; };
    using orv::params::SplatAttribute;
    const auto& sd = *skewed.descriptor;
    const auto& dd = *discrete.descriptor;

    struct Case
    {
        const char* what;
        juce::String children;
        Check check;
    };
    const std::vector<Case> cases {
        { "no manifold: the default one", "", manifoldIs(64, 1, 0.2f) },
        { "too many splats", "<Manifold hubs=\"300\" pointsPerHub=\"4\"/>", manifoldIs(256, 1, 0.2f) },
        { "splats per hub lowered", "<Manifold hubs=\"100\" pointsPerHub=\"16\"/>", manifoldIs(100, 2, 0.2f) },
        { "spread above", "<Manifold spread=\"5\"/>", manifoldIs(64, 1, 1.0f) },
        { "spread zero", "<Manifold spread=\"0\"/>", manifoldIs(64, 1, 0.01f) },
        { "spread nan", "<Manifold spread=\"nan\"/>", manifoldIs(64, 1, 0.01f) },
        { "spread inf", "<Manifold spread=\"inf\"/>", manifoldIs(64, 1, 1.0f) },
        { "dome, seed", "<Manifold shape=\"dome\" hubs=\"12\" pointsPerHub=\"3\" seed=\"77\"/>",
            manifoldIs(12, 3, 0.2f, 1, 77) },
        { "shape matched exactly", "<Manifold shape=\"Dome\"/>", manifoldIs(64, 1, 0.2f, 0) },
        { "non-numeric hubs", "<Manifold hubs=\"many\"/>", manifoldIs(1, 1, 0.2f) },
        { "most negative hubs", "<Manifold hubs=\"-2147483648\"/>", manifoldIs(1, 1, 0.2f) },
        { "seed above int", "<Manifold seed=\"4294967295\"/>", manifoldIs(64, 1, 0.2f, 0, 4294967295u) },
        { "element names ignore case", "<manifold hubs=\"8\"/>", manifoldIs(8, 1, 0.2f) },
        { "port 0", "<AtmosOsc port=\"0\"/>", oscIs([](auto& s) { EXPECT_EQ(s.port, 1); }) },
        { "port above", "<AtmosOsc port=\"70000\"/>", oscIs([](auto& s) { EXPECT_EQ(s.port, 65535); }) },
        { "non-numeric port", "<AtmosOsc port=\"osc\"/>", oscIs([](auto& s) { EXPECT_EQ(s.port, 1); }) },
        { "format above", "<AtmosOsc format=\"7\"/>", oscIs([](auto& s) { EXPECT_EQ(s.format, 2); }) },
        { "format below", "<AtmosOsc format=\"-1\"/>", oscIs([](auto& s) { EXPECT_EQ(s.format, 0); }) },
        { "others not limited, missing ones default", "<AtmosOsc firstObject=\"-5\" host=\"10.0.0.9\" yParam=\"12\"/>",
            oscIs(
                [](auto& s)
                {
                    EXPECT_EQ(s.firstObject, -5);
                    EXPECT_EQ(s.host, "10.0.0.9");
                    EXPECT_EQ(s.yParam, 12);
                    EXPECT_EQ(s.port, 9000);
                    EXPECT_EQ(s.firstTrack, 1);
                    EXPECT_EQ(s.fxIndex, 1);
                    EXPECT_EQ(s.xParam, 1);
                    EXPECT_EQ(s.zParam, 3);
                    EXPECT_FALSE(s.enabled);
                }) },
        { "skewed value and binding",
            oneEffect(skewed,
                "value=\"" + numberText(sd.min + 0.4 * (sd.max - sd.min))
                    + "\" attribute=\"height\" invert=\"yes\" low=\"0.1\" high=\"0.9\""),
            controlIs(skewed, expectedControlValue(sd, storedNumber(sd.min + 0.4 * (sd.max - sd.min))),
                SplatAttribute::height, true, 0.1f, 0.9f) },
        { "beyond the range", oneEffect(skewed, "value=\"" + numberText(sd.max * 10.0 + 1000.0) + "\""),
            controlIs(skewed, 1.0, SplatAttribute::none, false, 0.0f, 1.0f) },
        { "below the range", oneEffect(skewed, "value=\"-1e30\""),
            controlIs(skewed, 0.0, SplatAttribute::none, false, 0.0f, 1.0f) },
        { "missing value: the default", oneEffect(skewed, "attribute=\"none\""),
            controlIs(skewed, expectedControlValue(sd, sd.defaultValue), SplatAttribute::none, false, 0.0f, 1.0f) },
        { "choice rounded up", oneEffect(discrete, "value=\"1.6\""),
            controlIs(discrete, expectedControlValue(dd, 1.6), SplatAttribute::none, false, 0.0f, 1.0f) },
        { "choice half rounds up", oneEffect(discrete, "value=\"0.5\""),
            controlIs(discrete, 1.0 / (dd.choices.size() - 1), SplatAttribute::none, false, 0.0f, 1.0f) },
        { "attribute names are matched exactly", oneEffect(discrete, "value=\"1\" attribute=\"Density\""),
            controlIs(discrete, expectedControlValue(dd, 1.0), SplatAttribute::none, false, 0.0f, 1.0f) },
        { "low and high limited", oneEffect(discrete, "value=\"1\" attribute=\"density\" low=\"1.5\""),
            controlIs(discrete, expectedControlValue(dd, 1.0), SplatAttribute::density, false, 1.0f, 1.0f) },
        { "nan reads as zero", oneEffect(skewed, "value=\"nan\" low=\"nan\" high=\"NaN\""),
            controlIs(skewed, expectedControlValue(sd, 0.0), SplatAttribute::none, false, 0.0f, 0.0f) },
        { "a parameter without an element keeps its default",
            oneEffect(skewed, "id2=\"x\"").replace("id=\"" + sd.id + "\"", "id=\"nosuchparameter\""),
            controlIs(skewed, expectedControlValue(sd, sd.defaultValue), sd.defaultBinding.attribute,
                sd.defaultBinding.invert, sd.defaultBinding.low, sd.defaultBinding.high) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        OrvAudioProcessor processor;
        // Another manifold first, so that the default one shows up as a change.
        loadDocument(processor, document("<Manifold hubs=\"10\" spread=\"0.5\"/>"));
        loadDocument(processor, document(c.children));
        const juce::ScopedLock lock(processor.chainLock);
        c.check(processor);
    }
}

TEST(ProcessorState, ReadsTheParameterTree)
{
    OrvAudioProcessor processor;
    auto* yaw = processor.apvts.getParameter("yaw");
    ASSERT_NE(yaw, nullptr);
    const float yawValue = yaw->convertFrom0to1(0.8f);
    loadDocument(processor,
        document("<ORV><PARAM id=\"yaw\" value=\"" + juce::String(yawValue)
            + "\"/>"
              "<PARAM id=\"pitch\" value=\"nan\"/><PARAM id=\"roll\" value=\"1e39\"/>"
              "<PARAM id=\"inputGain\" value=\"-inf\"/></ORV>"));
    EXPECT_FLOAT_EQ(processor.rawParameters[OrvAudioProcessor::rawYaw]->load(), yawValue);
    for (auto* raw : processor.rawParameters)
        EXPECT_TRUE(std::isfinite(raw->load()));
    auto* roll = processor.apvts.getParameter("roll");
    EXPECT_EQ(processor.rawParameters[OrvAudioProcessor::rawRoll]->load(), roll->convertFrom0to1(1.0f));
    auto* pitch = processor.apvts.getParameter("pitch");
    EXPECT_EQ(processor.rawParameters[OrvAudioProcessor::rawPitch]->load(),
        pitch->convertFrom0to1(pitch->convertTo0to1(0.0f)));
}

TEST(ProcessorState, ReadsAStoredParameterWithoutAValueAsItsDefault)
{
    // Each default written out here, apart from the layout, and none at its range's low end: a
    // reader that took the minimum would turn the output down to -48 dB, and one that kept the
    // current value would keep whatever the processor held.
    struct Row
    {
        const char* id;
        float defaultValue; // in the parameter's own units
    };
    const Row rows[] = {
        { "outputGain", 0.0f },
        { "inputGain", 0.0f },
        { "occlusion", 0.5f },
        { "spread", 10.0f },
        { "ambiOrder", 2.0f }, // "3rd order" of three choices
        { "channels", 16.0f },
    };
    juce::String tree;
    for (const auto& row : rows)
        tree << "<PARAM id=\"" << row.id << "\"/>";

    for (const float start : { 0.0f, 1.0f })
    {
        SCOPED_TRACE(testing::Message() << "every parameter at " << start << " before the load");
        OrvAudioProcessor processor;
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost(start);
        loadDocument(processor, document("<ORV>" + tree + "</ORV>"));

        const auto saved = documentOf(processor);
        ASSERT_NE(saved, nullptr);
        const auto* savedTree = saved->getChildByName("ORV");
        ASSERT_NE(savedTree, nullptr);
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.id);
            EXPECT_EQ(processor.apvts.getRawParameterValue(row.id)->load(), row.defaultValue);
            const auto* element = savedTree->getChildByAttribute("id", row.id);
            ASSERT_NE(element, nullptr);
            ASSERT_TRUE(element->hasAttribute("value")) << element->toString();
            EXPECT_EQ(static_cast<float>(element->getDoubleAttribute("value")), row.defaultValue);
        }
    }
}

TEST(ProcessorState, KeepsTheChainWithoutAnEffectChainAndEmptiesItWithAnEmptyOne)
{
    OrvAudioProcessor processor;
    juce::Random random(3);
    fillChain(processor, { "filter", "tremolo", "delay" }, random);
    const auto before = processor.getSlots();

    loadDocument(processor, document("<Manifold/>"));
    EXPECT_EQ(processor.getSlots(), before);

    loadDocument(processor, document("<EffectChain/>"));
    EXPECT_TRUE(processor.getSlots().empty());
}

TEST(ProcessorState, SkipsUnknownEffectsAndAThirteenth)
{
    const auto ids = catalogueIds();
    juce::String effects = "<Effect type=\"nosuch\"><Param id=\"gain\" value=\"1\"/></Effect><Effect/>";
    for (int i = 0; i < 13; ++i)
        effects << "<Effect type=\"" << ids[static_cast<size_t>(i) % ids.size()] << "\" bypassed=\"1\"/>";

    OrvAudioProcessor processor;
    const int32_t nextIdBefore = processor.chain.nextId;
    loadDocument(processor, document("<EffectChain>" + effects + "</EffectChain>"));
    const auto slots = processor.getSlots();
    ASSERT_EQ(slots.size(), 12u);
    for (size_t i = 0; i < slots.size(); ++i)
    {
        EXPECT_EQ(slots[i]->entry->descriptor.id, ids[i % ids.size()]);
        EXPECT_TRUE(slots[i]->bypassed.load());
        EXPECT_EQ(slots[i]->slotId, nextIdBefore + static_cast<int32_t>(i)); // fresh ids, never reused
    }
}

TEST(ProcessorState, IgnoresBlocksItDoesNotRecognise)
{
    const auto valid = stateBlock(document("<Manifold hubs=\"5\"/><EffectChain/>"));
    auto wrongMagic = valid;
    static_cast<char*>(wrongMagic.getData())[0] ^= 1;
    auto zeroLength = valid;
    std::memset(static_cast<char*>(zeroLength.getData()) + 4, 0, 4);
    const auto deep = juce::String::repeatedString("<a>", 100000);
    const juce::String recursiveEntity = "<?xml version=\"1.0\"?><!DOCTYPE ORVState [<!ENTITY e \"x&e;\">]>"
                                         "<ORVState version=\"2\"><Manifold shape=\"&e;\" hubs=\"5\"/></ORVState>";

    // A state file cut inside a non-ASCII host, text or path: JUCE's parser once stepped over
    // the cut character and the text's terminating zero into memory it does not own.
    const auto cutInsideACharacter = [](const std::string& text) {
        return stateBlockOfBytes(text.data(), text.size());
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const std::vector<Case> cases {
        { "a host cut inside a character", cutInsideACharacter(declaration + "<ORVState version=\"2\"><AtmosOsc host=\"\xe2\x82") },
        { "element text cut inside a character", cutInsideACharacter(declaration + "<ORVState version=\"2\">t\xc3") },
        { "a path cut inside a character", cutInsideACharacter(declaration + "<ORVState version=\"2\"><SourceFile path=\"/\xf0\x9d\x84") },
        { "a character reference cut by the end", cutInsideACharacter(declaration + "<ORVState version=\"2\"><AtmosOsc host=\"&#x4") },
        { "200000 attribute names in one element", stateBlock(document("<Manifold hubs=\"5\"/>" + juce::String(attributeFlood(1, 200000)))) },
        { "2000 elements of 100 attribute names", stateBlock(document("<Manifold hubs=\"5\"/>" + juce::String(attributeFlood(2000, 100)))) },
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock(valid.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length zero", zeroLength },
        { "not XML", stateBlock("ORVState hubs=5") },
        { "another root", stateBlock("<PluginState><Manifold hubs=\"5\"/><EffectChain/></PluginState>") },
        { "nested a hundred thousand deep", stateBlock(document("<Manifold hubs=\"5\"/>" + deep)) },
        { "document type with a recursive entity", stateBlock(recursiveEntity) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        OrvAudioProcessor processor;
        ChangeCounter changes;
        processor.addChangeListener(&changes);
        const auto before = stateOf(processor);
        loadState(processor, c.block);
        runMessageLoopFor(30);
        EXPECT_EQ(stateOf(processor), before);
        EXPECT_EQ(changes.count, 0);
        processor.removeChangeListener(&changes);
    }

    // The same processor takes the valid block, and says so.
    OrvAudioProcessor processor;
    ChangeCounter changes;
    processor.addChangeListener(&changes);
    loadState(processor, valid);
    runMessageLoopFor(30);
    EXPECT_EQ(processor.manifoldConfig.hubs, 5);
    EXPECT_TRUE(processor.getSlots().empty());
    EXPECT_GE(changes.count, 1);
    processor.removeChangeListener(&changes);
}

// A length field longer than the block is cut to what the block holds; a valid document with
// elements we do not know, a little nesting and stray attributes loads all the same.
TEST(ProcessorState, ToleratesWhatItDoesNotUse)
{
    juce::String nested;
    for (int i = 0; i < 20; ++i)
        nested << "<Unknown level=\"" << i << "\">";
    for (int i = 0; i < 20; ++i)
        nested << "</Unknown>";
    OrvAudioProcessor processor;
    auto block = stateBlock(document("<!-- a comment with <Manifold hubs=\"3\"/> --><Extra/>" + nested
        + "<Manifold hubs=\"6\" colour=\"red\"/><![CDATA[<<<]]><EffectChain/>"));
    static_cast<char*>(block.getData())[4] = static_cast<char>(0xff); // longer than the block
    static_cast<char*>(block.getData())[5] = static_cast<char>(0xff);
    loadState(processor, block);
    EXPECT_EQ(processor.manifoldConfig.hubs, 6);
    EXPECT_TRUE(processor.getSlots().empty());
}

// get -> set -> get gives the very same bytes, for the default state and for states that use
// every effect, every binding and edited OSC settings.
// Whatever a load stores is what the next save writes: the parameter tree holds each parameter's
// value as the parameter took it (in its range, on its steps), whatever the parameter held
// before, so the saved state reloads to itself. Each row loads into a processor whose parameters
// sit at one end of their ranges, or at the other, or at their defaults.
TEST(ProcessorState, ASaveAfterADamagedLoadWritesWhatTheParametersHold)
{
    struct Row
    {
        const char* id;
        juce::String tree; // the "ORV" element's content
    };
    const auto param = [](const char* id, const char* value)
    { return "<PARAM id=\"" + juce::String(id) + "\" value=\"" + value + "\"/>"; };
    const std::vector<Row> rows {
        { "spread", param("spread", "150") },
        { "spread", param("spread", "-5") },
        { "spread", param("spread", "inf") },
        { "spread", param("spread", "nan") },
        { "spread", param("spread", "abc") },
        { "yaw", param("yaw", "1e39") },
        { "inputGain", param("inputGain", "-1e39") },
        { "mode", param("mode", "1.6") },
        { "mode", param("mode", "7") },
        { "layout", param("layout", "-2") },
        { "channels", param("channels", "100") },
        { "channels", param("channels", "6.4") },
        { "reference", param("reference", "0.7") },
        { "source", param("source", "5") },
        // JUCE's tree reads the first of two alike attributes, its writer keeps the last.
        { "pitchRate", "<PARAM id=\"pitchRate\" value=\"oll\" value=\"177.9\"/>" },
        { "pitchRate", "<PARAM id=\"pitchRate\" value=\"-30\" value=\"177.9\"/>" },
        { "roll", "<PARAM id=\"roll\" id=\"yaw\" value=\"-170\"/>" },
        // A parameter without a value takes its default; one the tree lacks keeps its value.
        { "roll", "<PARAM id=\"roll\"/>" },
        { "roll", param("yaw", "3") },
    };
    for (const auto& row : rows)
        for (const float start : { 0.0f, 1.0f, -1.0f })
        {
            SCOPED_TRACE(testing::Message() << row.tree << ", starting at " << start);
            OrvAudioProcessor first;
            if (start >= 0.0f)
                for (auto* parameter : first.getParameters())
                    parameter->setValueNotifyingHost(start);
            loadDocument(first, document("<ORV>" + row.tree + "</ORV>"));

            auto* parameter = first.apvts.getParameter(row.id);
            ASSERT_NE(parameter, nullptr);
            const auto saved = stateOf(first);
            const auto savedDocument
                = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
            ASSERT_NE(savedDocument, nullptr);
            const auto* tree = savedDocument->getChildByName("ORV");
            ASSERT_NE(tree, nullptr);
            const auto* element = tree->getChildByAttribute("id", row.id);
            ASSERT_NE(element, nullptr);
            ASSERT_TRUE(element->hasAttribute("value")) << element->toString();
            const float written = static_cast<float>(element->getDoubleAttribute("value"));
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE(written, range.start) << element->toString();
            EXPECT_LE(written, range.end) << element->toString();
            EXPECT_EQ(written, parameter->convertFrom0to1(parameter->getValue())) << element->toString();

            // The same bytes from the processor that wrote them, and from one that reads them.
            EXPECT_EQ(stateOf(first), saved);
            OrvAudioProcessor second;
            loadState(second, saved);
            const auto again = stateOf(second);
            EXPECT_EQ(again, saved) << firstDifference(saved, again);
        }
}

TEST(ProcessorState, RoundTripGivesIdenticalBytes)
{
    const auto ids = catalogueIds();
    ASSERT_EQ(ids.size(), 18u);
    const std::vector<std::vector<juce::String>> chains {
        {},
        std::vector<juce::String>(ids.begin(), ids.begin() + 12),
        std::vector<juce::String>(ids.begin() + 12, ids.end()),
        std::vector<juce::String>(12, ids.back()),
    };

    for (size_t scenario = 0; scenario <= chains.size(); ++scenario)
    {
        SCOPED_TRACE(testing::Message() << "scenario " << scenario);
        OrvAudioProcessor writer;
        juce::Random random(static_cast<juce::int64>(scenario) + 11);
        if (scenario > 0)
        {
            fillChain(writer, chains[scenario - 1], random);
            for (auto* parameter : writer.getParameters())
                parameter->setValueNotifyingHost(random.nextFloat());
            auto settings = writer.oscSender.settings;
            settings.host = "192.0.2.7";
            settings.port = 9123;
            settings.format = 2;
            settings.firstObject = 17;
            settings.firstTrack = 4;
            settings.fxIndex = 3;
            settings.xParam = 7;
            settings.yParam = 8;
            settings.zParam = 9;
            writer.oscSender.setSettings(settings);
            loadDocument(writer,
                document("<Manifold shape=\"dome\" hubs=\"" + juce::String(10 + scenario)
                    + "\" pointsPerHub=\"3\" spread=\"0.37\" seed=\"4000000000\"/>"));
        }
        const auto first = stateOf(writer);

        OrvAudioProcessor reader;
        loadState(reader, first);
        const auto second = stateOf(reader);
        EXPECT_EQ(first, second) << firstDifference(first, second);
    }
}

// Whatever the processor takes in, through the OSC form's sender or in a state from elsewhere,
// it saves in a form its next load accepts: a save the reader refused would return every
// parameter, the chain, the manifold and the OSC settings to their defaults at the next start.
// Each case gives the processor 7 hubs first, so that a refused reload shows as 64.
TEST(ProcessorState, WhatItTakesInItSavesInAFormItLoadsBack)
{
    const std::string angles(9000, '>');
    std::string cyrillic;
    for (int i = 0; i < 6000; ++i)
        cyrillic += "\xd0\x96";
    const auto withHost = [](const std::string& host)
    {
        return [host](OrvAudioProcessor& processor)
        {
            auto settings = processor.oscSender.settings;
            settings.host = juce::String::fromUTF8(host.data(), static_cast<int>(host.size()));
            processor.oscSender.setSettings(settings);
        };
    };
    // A state without a manifold would return to the default one.
    const auto fromElsewhere = [](const std::string& children)
    {
        return [children](OrvAudioProcessor& processor)
        { loadDocument(processor, document("<Manifold hubs=\"7\"/>" + juce::String(children))); };
    };
    std::string unknownChildren;
    for (int i = 0; i < 2045; ++i)
        unknownChildren += "<Unknown/>";

    struct Case
    {
        const char* what;
        std::function<void(OrvAudioProcessor&)> take;
        juce::String host; // what the sender holds afterwards: at most 253 bytes of whole characters
    };
    const juce::String loopback = "127.0.0.1";
    const std::vector<Case> cases {
        { "a host of 9,000 '>' pasted into the form", withHost(angles), juce::String(angles.substr(0, 253)) },
        { "a host of 6,000 Cyrillic letters", withHost(cyrillic), juce::String::fromUTF8(cyrillic.data(), 252) },
        { "a host of 9,000 '>' in a state", fromElsewhere("<AtmosOsc host=\"" + angles + "\"/>"),
            juce::String(angles.substr(0, 253)) },
        { "a parameter with an unknown attribute of 9,000 '>'",
            fromElsewhere("<ORV><PARAM id=\"yaw\" value=\"10\" note=\"" + angles + "\"/></ORV>"), loopback },
        { "the parameter tree with an unknown attribute of 9,000 '>'",
            fromElsewhere("<ORV note=\"" + angles + "\"><PARAM id=\"yaw\" value=\"10\"/></ORV>"), loopback },
        // With the root, the tree and the manifold, the most elements the reader takes.
        { "2,045 unknown children in the parameter tree", fromElsewhere("<ORV>" + unknownChildren + "</ORV>"), loopback },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        OrvAudioProcessor first;
        loadDocument(first, document("<Manifold hubs=\"7\"/>"));
        ASSERT_EQ(first.manifoldConfig.hubs, 7);
        c.take(first);
        ASSERT_EQ(first.manifoldConfig.hubs, 7) << "the processor refused what it was given";
        const auto& host = first.oscSender.settings.host;
        EXPECT_TRUE(host == c.host) << host.getNumBytesAsUTF8() << " bytes: " << host.substring(0, 40);
        const auto saved = stateOf(first);

        OrvAudioProcessor next;
        loadState(next, saved);
        EXPECT_EQ(next.manifoldConfig.hubs, 7) << "the saved state was refused";
        EXPECT_EQ(stateOf(next), saved) << firstDifference(stateOf(next), saved);

        // The parameter tree keeps the processor's parameters alone, each with its id and value.
        const auto written = documentOf(first);
        ASSERT_NE(written, nullptr);
        const auto* tree = written->getChildByName("ORV");
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->getNumAttributes(), 0);
        EXPECT_EQ(tree->getNumChildElements(), first.getParameters().size());
        juce::StringArray ids;
        int others = 0;
        for (const auto* param : tree->getChildIterator())
        {
            if (param->getTagName() != "PARAM" || attributeNames(*param) != juce::StringArray({ "id", "value" }))
                ++others;
            ids.add(param->getStringAttribute("id"));
        }
        EXPECT_EQ(others, 0) << "elements that are not a parameter's id and value";
        for (auto* parameter : first.getParameters())
            EXPECT_TRUE(ids.contains(dynamic_cast<juce::RangedAudioParameter&>(*parameter).getParameterID()));
    }
}

namespace
{

// Every output sample of a few blocks of a sine at the stereo input, the source being "Input".
std::vector<float> renderSine(OrvAudioProcessor& processor)
{
    processor.prepareToPlay(48000.0, 512);
    const int channels = juce::jmax(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, 512);
    juce::MidiBuffer midi;
    std::vector<float> rendered;
    for (int block = 0; block < 12; ++block)
    {
        buffer.clear();
        for (int c = 0; c < processor.getTotalNumInputChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(c, i, 0.5f * std::sin(0.05f * static_cast<float>(block * 512 + i)));
        processor.processBlock(buffer, midi);
        for (int c = 0; c < processor.getTotalNumOutputChannels(); ++c)
            rendered.insert(
                rendered.end(), buffer.getReadPointer(c), buffer.getReadPointer(c) + buffer.getNumSamples());
    }
    processor.releaseResources();
    return rendered;
}

bool isAudible(const std::vector<float>& samples)
{
    return std::any_of(samples.begin(), samples.end(), [](float v) { return std::abs(v) > 1.0e-4f; });
}

// The same signal up to the order in which the worker threads' mixes were summed.
void expectSameSignal(const std::vector<float>& a, const std::vector<float>& b)
{
    ASSERT_EQ(a.size(), b.size());
    float peak = 0.0f, difference = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = std::max(peak, std::abs(a[i]));
        difference = std::max(difference, std::abs(a[i] - b[i]));
    }
    EXPECT_LE(difference, 1.0e-5f * peak) << "peak " << peak;
}

} // namespace

// A state from a fresh processor sounds the same in every processor that loads it. Restored
// slots take fresh ids, and the per-voice seeds of the seeded effects (the shimmer of the first
// preset among them) follow the slot ids, so the writer itself differs there; a chain without
// seeded effects sounds exactly like its writer.
TEST(ProcessorState, AStateRendersTheSameWhereverItIsLoaded)
{
    OrvAudioProcessor writer;
    const auto state = stateOf(writer);
    OrvAudioProcessor first, second;
    loadState(first, state);
    loadState(second, state);
    const auto a = renderSine(first);
    EXPECT_TRUE(isAudible(a));
    expectSameSignal(a, renderSine(second));

    OrvAudioProcessor plainWriter;
    juce::Random random(8);
    fillChain(
        plainWriter, { "filter", "tilt", "tremolo", "ringmod", "delay", "distortion", "compressor", "gain" }, random);
    OrvAudioProcessor plainReader;
    loadState(plainReader, stateOf(plainWriter));
    const auto written = renderSine(plainWriter);
    EXPECT_TRUE(isAudible(written));
    expectSameSignal(written, renderSine(plainReader));
}

TEST(ProcessorState, RestoringBeforePrepareBuildsNoGraphUntilPrepare)
{
    OrvAudioProcessor processor;
    loadDocument(processor, document("<Manifold hubs=\"20\" pointsPerHub=\"2\"/>"));
    EXPECT_EQ(processor.engine.currentGraph.load(), nullptr);
    EXPECT_EQ(processor.engine.pendingGraph.load(), nullptr);

    processor.prepareToPlay(48000.0, 512);
    auto* graph = processor.engine.currentGraph.load();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->voices.size(), 40u);
    processor.releaseResources();
}

namespace
{

// A source file restored from a state, with a deadline: a reader that blocks on a FIFO is
// released by opening the FIFO's other end, so a fault fails the test instead of hanging it.
class SourceFileRestore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder
            = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getNonexistentChildFile("orv-state-source-" + juce::String(::getpid()), ""); // one per test process
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    struct Restore
    {
        double cpuMs = 0.0;            // processor time of the restoring thread
        double wallMs = 0.0;           // real time, only to tell a restore that never ends
        bool waitedOnTheFifo = false;  // a reader had `fifo` open while the restore ran
    };

    // Restores a state naming `path` with "source" stored as `storedSource`. Meanwhile a writer
    // keeps trying `fifo` without blocking: its open succeeds only while a reader has the FIFO
    // open (or waits in open for a writer), and then releases that reader, so a restore that
    // opens the FIFO is both seen and let go however slowly the machine runs.
    Restore restore(OrvAudioProcessor& processor, const juce::String& path, int storedSource, const juce::File& fifo = {})
    {
        Restore result;
        std::atomic<bool> done { false };
        std::thread writer(
            [&]
            {
                if (fifo == juce::File())
                    return;
                while (! done.load())
                {
                    const int handle = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                    if (handle >= 0)
                    {
                        result.waitedOnTheFifo = true;
                        ::close(handle);
                    }
                    juce::Thread::sleep(1);
                }
            });
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStart = orv::test::threadCpuMs();
        loadDocument(processor,
            document("<ORV><PARAM id=\"source\" value=\"" + juce::String(storedSource) + "\"/></ORV>"
                + sourceFileElement(path)));
        result.cpuMs = orv::test::threadCpuMs() - cpuStart;
        result.wallMs = juce::Time::getMillisecondCounterHiRes() - wallStart;
        done.store(true);
        writer.join();
        return result;
    }

    static juce::String sourceFileElement(const juce::String& path)
    {
        juce::XmlElement element("SourceFile");
        element.setAttribute("path", path);
        return element.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
    }

    // A half-second stereo tone written by sox, folders made as needed.
    static void writeTone(const juce::File& file)
    {
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_EQ(
            std::system(
                ("sox -n -r 48000 -c 2 -b 16 '" + file.getFullPathName() + "' synth 0.5 sine 440 gain -6").toRawUTF8()),
            0);
    }

    juce::File folder;
};

// The "path" a saved state names, or nothing when it has no "SourceFile".
std::optional<juce::String> savedSourcePath(const juce::MemoryBlock& state)
{
    const auto root = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (root == nullptr)
        return juce::String("(the saved state does not parse)");
    if (const auto* element = root->getChildByName("SourceFile"))
        return element->getStringAttribute("path");
    return std::nullopt;
}

} // namespace

TEST_F(SourceFileRestore, LoadsAPlainFileAndKeepsTheStoredSourceChoice)
{
    const auto wav = folder.getChildFile("tone.wav");
    ASSERT_NO_FATAL_FAILURE(writeTone(wav));

    OrvAudioProcessor processor;
    restore(processor, wav.getFullPathName(), 0);
    ASSERT_NE(processor.fileSource, nullptr);
    EXPECT_EQ(processor.fileSource->fileName, "tone.wav");
    EXPECT_EQ(processor.sourceFile, wav);
    EXPECT_EQ(processor.rawParameters[OrvAudioProcessor::rawSource]->load(), 0.0f) << "\"Input\" stays";

    // Written back as it was read.
    const auto root = documentOf(processor);
    ASSERT_NE(root->getChildByName("SourceFile"), nullptr);
    EXPECT_EQ(root->getChildByName("SourceFile")->getStringAttribute("path"), wav.getFullPathName());
}

// A source file whose folders are named in any script, as deep as Linux takes a path: the state
// the processor writes (where every character at or above 128 is a character reference) brings
// it back, byte for byte.
TEST_F(SourceFileRestore, LongPathsInAnyScriptComeBack)
{
    const auto wav = folder.getChildFile("tone.wav");
    ASSERT_EQ(
        std::system(("sox -n -r 48000 -c 1 -b 16 '" + wav.getFullPathName() + "' synth 0.1 sine 440").toRawUTF8()), 0);
    const juce::String fileName = "/x.wav";
    for (const auto& script : orv::test::scripts())
        for (const size_t bytes : { size_t { 3200 }, orv::test::longestPathBytes })
        {
            const auto place = juce::File(orv::test::longPath(
                folder.getFullPathName(), script.letters, bytes - static_cast<size_t>(fileName.length())));
            const juce::File file(place.getFullPathName() + fileName);
            SCOPED_TRACE(testing::Message() << script.name << ", " << file.getFullPathName().getNumBytesAsUTF8() << " bytes");
            ASSERT_LE(file.getFullPathName().getNumBytesAsUTF8(), bytes);
            ASSERT_TRUE(place.createDirectory());
            ASSERT_TRUE(wav.copyFileTo(file));

            OrvAudioProcessor saving;
            ASSERT_TRUE(saving.loadAudioFile(file)) << saving.sourceFileRefusal;
            const auto state = stateOf(saving);
            OrvAudioProcessor restoring;
            loadState(restoring, state);
            EXPECT_EQ(restoring.sourceFile.getFullPathName(), file.getFullPathName());
            ASSERT_NE(restoring.fileSource, nullptr);
            EXPECT_EQ(stateOf(restoring), state);
        }
}

// A folder whose name's bytes are not UTF-8 reaches JUCE, listed, as those bytes, which JUCE
// decodes into what is no Unicode character (an unpaired surrogate from the bytes of one, a code
// point beyond U+10FFFF) or into ordinary characters that are not what the bytes are (a Latin-1
// E9 before a 't' as a tab, an overlong C1 81 as an 'A'). The state would write the decoded text:
// a character reference its reader refuses, and the next start would lose the whole state for it,
// or another path, and the next start would lose the file. Such a file is refused when it is
// loaded, with a reason, and the state goes on naming what plays. Every character on the other
// side of those edges is a name the state holds, and the file loads and comes back.
TEST_F(SourceFileRestore, AFileWhoseFolderNameNoStateCanHoldIsRefused)
{
    const auto playing = folder.getChildFile("playing.wav");
    ASSERT_NO_FATAL_FAILURE(writeTone(playing));
    struct Case
    {
        const char* what;
        std::string bytes;      // the folder's name
        juce::juce_wchar shows; // the character JUCE makes of its first bytes
        bool loads;
    };
    const Case cases[] = {
        { "the first surrogate", "\xed\xa0\x80", 0xd800, false },
        { "the last surrogate", "\xed\xbf\xbf", 0xdfff, false },
        { "just beyond Unicode", "\xf4\x90\x80\x80", 0x110000, false },
        { "far beyond Unicode", "\xf7\xbf\xbf\xbf", 0x1fffff, false },
        { "Latin-1", "latin1-\xe9t\xe9", 'l', false },
        { "Latin-1 first", "\xe9t\xe9", '\t', false },
        { "an overlong letter", "\xc1\x81", 'A', false },
        { "an overlong zero", "Caf\xc0\x80", 'C', false },
        { "a lone continuation byte (a Latin-1 copyright sign)", "\xa9", 0x29, false },
        { "a character cut short", "\xe2\x82", 0x82, false },
        { "a byte that starts no character", "\xff", 0x0f, false },
        { "the character before the surrogates", "\xed\x9f\xbf", 0xd7ff, true },
        { "the character after them", "\xee\x80\x80", 0xe000, true },
        { "the last character of Unicode", "\xf4\x8f\xbf\xbf", 0x10ffff, true },
        { "a control character", "\x01", 0x01, true },
        { "a noncharacter", "\xef\xbf\xbf", 0xffff, true },
        { "Cyrillic", "\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c", 0x0417, true },
        { "an emoji of four bytes", "\xf0\x9f\x8e\xa7", 0x1f3a7, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto raw = folder.getFullPathName().toStdString() + "/" + c.bytes + " take";
        ASSERT_EQ(::mkdir(raw.c_str(), 0700), 0);
        ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + raw + "/tone.wav' synth 0.1 sine 440").c_str()), 0);
        // The folder as JUCE lists it, which is how a file dialog or a drop names it.
        juce::File listed;
        for (const auto& entry : folder.findChildFiles(juce::File::findDirectories, false))
            if (entry.getFileName().endsWith(" take"))
                listed = entry;
        ASSERT_EQ(listed.getFileName()[0], c.shows);
        const auto file = listed.getChildFile("tone.wav");

        OrvAudioProcessor processor;
        loadDocument(processor, document("<Manifold hubs=\"7\"/>"));
        ASSERT_TRUE(processor.loadAudioFile(playing)) << processor.sourceFileRefusal;
        EXPECT_EQ(processor.loadAudioFile(file), c.loads) << processor.sourceFileRefusal;
        if (! c.loads)
        {
            EXPECT_TRUE(processor.sourceFileRefusal.contains("UTF-8")) << processor.sourceFileRefusal;
            EXPECT_EQ(processor.sourceFile, playing);
            ASSERT_NE(processor.fileSource, nullptr);
            EXPECT_EQ(processor.fileSource->fileName, "playing.wav");
        }
        const auto saved = stateOf(processor);
        OrvAudioProcessor next;
        loadState(next, saved);
        EXPECT_EQ(next.manifoldConfig.hubs, 7) << "the saved state was refused";
        EXPECT_EQ(next.sourceFile, c.loads ? file : playing);
        EXPECT_EQ(stateOf(next), saved) << firstDifference(stateOf(next), saved);
        listed.deleteRecursively();
    }
}

TEST_F(SourceFileRestore, LeavesEverythingButPlainFilesAlone)
{
    const auto fifo = folder.getChildFile("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = folder.getChildFile("huge.wav");
    {
        juce::FileOutputStream out(huge);
        ASSERT_TRUE(out.openedOk());
    }
    ASSERT_EQ(::truncate(huge.getFullPathName().toRawUTF8(), static_cast<off_t>((juce::int64(2) << 30) + 1)), 0);
    const auto aFolder = folder.getChildFile("folder.wav");
    ASSERT_TRUE(aFolder.createDirectory());

    // The longest path Linux opens, and one byte more, in folders that are not there.
    const auto pathOfBytes = [this](int bytes)
    {
        auto path = folder.getChildFile("gone").getFullPathName();
        while (path.length() + 211 < bytes)
            path << "/" << juce::String::repeatedString("d", 200);
        return path + "/" + juce::String::repeatedString("f", bytes - path.length() - 5) + ".wav";
    };
    ASSERT_EQ(pathOfBytes(4096).getNumBytesAsUTF8(), 4096u);
    ASSERT_EQ(pathOfBytes(4097).getNumBytesAsUTF8(), 4097u);

    struct Case
    {
        const char* what;
        juce::String path;
        bool namedBySave = true; // the next save names the path as stored
    };
    for (const auto& c : { Case { "a FIFO", fifo.getFullPathName() }, Case { "a device", "/dev/zero" },
             Case { "two gigabytes without audio", huge.getFullPathName() },
             Case { "a folder", aFolder.getFullPathName() },
             Case { "a missing file", folder.getChildFile("gone.wav").getFullPathName() },
             Case { "a relative path", "tone.wav" }, Case { "the longest path", pathOfBytes(4096) },
             Case { "a path longer than any", pathOfBytes(4097), false }, Case { "nothing", "", false } })
    {
        SCOPED_TRACE(c.what);
        OrvAudioProcessor processor;
        const auto r = restore(processor, c.path, 1, fifo);
        EXPECT_FALSE(r.waitedOnTheFifo) << "the restore opened the FIFO";
        // Looking at the path costs microseconds; reading a device or two gigabytes costs seconds.
        EXPECT_LT(r.cpuMs, 1000.0);
        EXPECT_LT(r.wallMs, 60000.0); // a hang guard only
        EXPECT_EQ(processor.fileSource, nullptr);
        EXPECT_EQ(processor.sourceFile, juce::File());
        EXPECT_EQ(processor.rawParameters[OrvAudioProcessor::rawSource]->load(), 1.0f) << "\"Pink Noise\" stays";
        // Not loaded, but named again by the next save, exactly as stored.
        const auto saved = stateOf(processor);
        EXPECT_EQ(savedSourcePath(saved), c.namedBySave ? std::optional<juce::String>(c.path) : std::nullopt);
        OrvAudioProcessor next;
        restore(next, c.path, 1, fifo);
        EXPECT_EQ(stateOf(next), saved) << firstDifference(stateOf(next), saved);
    }
}

// A relative path names whatever lies where the program happens to be started: a state names
// its file by its full path, and one that does not is left alone, even with a file of that name
// in the working folder.
TEST_F(SourceFileRestore, ARelativePathIsLeftAloneWhereverTheProgramRuns)
{
    ASSERT_NO_FATAL_FAILURE(writeTone(folder.getChildFile("tone.wav")));
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(folder.setAsCurrentWorkingDirectory());
    OrvAudioProcessor processor;
    restore(processor, "tone.wav", 1);
    ASSERT_TRUE(workingFolder.setAsCurrentWorkingDirectory());
    EXPECT_EQ(processor.fileSource, nullptr);
    EXPECT_EQ(processor.sourceFile, juce::File());
}

TEST_F(SourceFileRestore, KeepsAStoredFileThatCannotBeLoadedUntilAnotherFileIsLoaded)
{
    struct Case
    {
        const char* what;
        juce::String path; // as the state stores it
        juce::File file; // where it is once it is back
        bool partlyCopied; // there at start, but only its first bytes
    };
    const auto drive = folder.getChildFile("drive");
    // Written as a user's tools may write it: a doubled separator, letters beyond ASCII, XML's
    // own characters.
    const auto take
        = drive.getChildFile(juce::String::fromUTF8("S\u00e9ance & \"Take\" <1>")).getChildFile("take 1.wav");
    const auto copying = folder.getChildFile("copying.wav");
    for (const auto& c :
        { Case { "a drive not mounted", drive.getFullPathName() + "//" + take.getRelativePathFrom(drive), take, false },
            Case { "a file still being copied", copying.getFullPathName(), copying, true } })
    {
        SCOPED_TRACE(c.what);
        if (c.partlyCopied)
        {
            ASSERT_NO_FATAL_FAILURE(writeTone(c.file));
            juce::MemoryBlock head;
            ASSERT_TRUE(c.file.loadFileAsData(head));
            ASSERT_TRUE(c.file.replaceWithData(head.getData(), 30));
        }

        // The start with the file away: nothing plays, "source" stays "Audio File" as stored,
        // and each save names the file as the state stored it.
        OrvAudioProcessor atStart;
        restore(atStart, c.path, 2);
        EXPECT_EQ(atStart.fileSource, nullptr);
        EXPECT_EQ(atStart.rawParameters[OrvAudioProcessor::rawSource]->load(), 2.0f);
        const auto saved = stateOf(atStart);
        EXPECT_EQ(savedSourcePath(saved), c.path);
        OrvAudioProcessor nextStart;
        loadState(nextStart, saved);
        EXPECT_EQ(stateOf(nextStart), saved) << firstDifference(stateOf(nextStart), saved);

        // The file is back: the next start plays it.
        ASSERT_NO_FATAL_FAILURE(writeTone(c.file));
        OrvAudioProcessor afterReturn;
        loadState(afterReturn, stateOf(nextStart));
        ASSERT_NE(afterReturn.fileSource, nullptr);
        EXPECT_EQ(afterReturn.fileSource->fileName, c.file.getFileName());
        EXPECT_EQ(afterReturn.activeSource.load(), afterReturn.fileSource.get());
        EXPECT_EQ(afterReturn.rawParameters[OrvAudioProcessor::rawSource]->load(), 2.0f);

        // A file the user tries that does not load changes nothing; one that loads replaces
        // the stored path.
        const auto notes = folder.getChildFile("notes.wav");
        ASSERT_TRUE(notes.replaceWithText("not audio"));
        EXPECT_FALSE(nextStart.loadAudioFile(notes));
        EXPECT_EQ(savedSourcePath(stateOf(nextStart)), c.path);
        const auto other = folder.getChildFile("other.wav");
        ASSERT_NO_FATAL_FAILURE(writeTone(other));
        ASSERT_TRUE(nextStart.loadAudioFile(other));
        EXPECT_EQ(savedSourcePath(stateOf(nextStart)), other.getFullPathName());

        drive.deleteRecursively();
        copying.deleteFile();
    }
}

TEST_F(SourceFileRestore, AnotherStateReplacesTheStoredPath)
{
    const auto playing = folder.getChildFile("playing.wav");
    ASSERT_NO_FATAL_FAILURE(writeTone(playing));
    const auto missing = folder.getChildFile("missing.wav").getFullPathName();

    OrvAudioProcessor processor;
    ASSERT_TRUE(processor.loadAudioFile(playing));
    // The state loaded wins over the file that played: nothing plays, and it is named.
    restore(processor, missing, 1);
    EXPECT_EQ(processor.fileSource, nullptr);
    EXPECT_EQ(processor.activeSource.load(), nullptr);
    EXPECT_EQ(processor.sourceFile, juce::File());
    EXPECT_EQ(savedSourcePath(stateOf(processor)), missing);

    // A block that is not a state changes nothing.
    const char garbage[] = "not a state at all";
    processor.setStateInformation(garbage, static_cast<int>(sizeof(garbage)));
    EXPECT_EQ(savedSourcePath(stateOf(processor)), missing);

    // A state that names no file, or an empty path, forgets it.
    loadDocument(processor, document(""));
    EXPECT_EQ(savedSourcePath(stateOf(processor)), std::nullopt);
    restore(processor, missing, 1);
    restore(processor, "", 1);
    EXPECT_EQ(savedSourcePath(stateOf(processor)), std::nullopt);

    // A state that names no file leaves the file that plays: it is the state's too.
    ASSERT_TRUE(processor.loadAudioFile(playing));
    loadDocument(processor, document(""));
    ASSERT_NE(processor.fileSource, nullptr);
    EXPECT_EQ(savedSourcePath(stateOf(processor)), playing.getFullPathName());

    // On a processor that has played nothing, no file at all.
    OrvAudioProcessor fresh;
    restore(fresh, missing, 1);
    loadDocument(fresh, document(""));
    EXPECT_EQ(savedSourcePath(stateOf(fresh)), std::nullopt);
}

// File A plays when the user loads a state that names file C, which is missing or cannot be
// read: A stops at the next block, retired as a replaced source is (freed once the audio thread
// has left it), and every save names C, so that the next start finds C once it is back.
TEST_F(SourceFileRestore, ALoadedStateStopsTheFileThatPlaysWhenItsOwnDoesNotLoad)
{
    const auto a = folder.getChildFile("a.wav");
    ASSERT_NO_FATAL_FAILURE(writeTone(a));
    const auto unreadable = folder.getChildFile("unreadable.wav");
    ASSERT_TRUE(unreadable.replaceWithText("not audio"));
    struct Case
    {
        const char* what;
        juce::String path;
    };
    for (const auto& c : { Case { "a missing file", folder.getChildFile("c.wav").getFullPathName() },
             Case { "a file that cannot be read", unreadable.getFullPathName() } })
    {
        SCOPED_TRACE(c.what);
        OrvAudioProcessor processor;
        // With the reference on, every loudspeaker plays the source itself.
        processor.apvts.getParameter("reference")->setValueNotifyingHost(1.0f);
        processor.prepareToPlay(48000.0, 512);
        const int channels = juce::jmax(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(channels, 512);
        juce::MidiBuffer midi;
        const auto peakOfBlocks = [&](int blocks)
        {
            float peak = 0.0f;
            for (int block = 0; block < blocks; ++block)
            {
                buffer.clear();
                processor.processBlock(buffer, midi);
                for (int ch = 0; ch < channels; ++ch)
                    peak = std::max(peak, buffer.getMagnitude(ch, 0, buffer.getNumSamples()));
            }
            return peak;
        };
        ASSERT_TRUE(processor.loadAudioFile(a)) << processor.sourceFileRefusal;
        EXPECT_GT(peakOfBlocks(4), 0.05f) << "A does not play";
        const auto* sourceA = processor.fileSource.get();

        // The same state, naming C.
        auto state = documentOf(processor);
        ASSERT_NE(state->getChildByName("SourceFile"), nullptr);
        state->getChildByName("SourceFile")->setAttribute("path", c.path);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*state, block);
        loadState(processor, block);

        EXPECT_EQ(peakOfBlocks(4), 0.0f) << "A plays on";
        EXPECT_EQ(processor.activeSource.load(), nullptr);
        EXPECT_EQ(processor.fileSource, nullptr);
        EXPECT_EQ(processor.sourceFile, juce::File());
        EXPECT_EQ(processor.rawParameters[OrvAudioProcessor::rawSource]->load(), 2.0f) << "\"Audio File\" stays";
        EXPECT_EQ(processor.unrestoredSourcePath, c.path);
        ASSERT_EQ(processor.retiredSources.size(), 1u);
        EXPECT_EQ(processor.retiredSources[0].first.get(), sourceA);
        processor.timerCallback();
        EXPECT_TRUE(processor.retiredSources.empty()) << "A is not freed once the audio thread has left it";
        EXPECT_EQ(savedSourcePath(stateOf(processor)), c.path);
        processor.releaseResources();
    }
}
