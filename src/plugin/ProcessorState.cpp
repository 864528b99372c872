#include "plugin/OrvAudioProcessor.h"
#include "plugin/XmlTextCheck.h"

#include <cmath>

// The saved state: an "ORVState" XML document in JUCE's standard processor-state block. It comes
// back from the settings file at every start and from any file the user picks, so the reader
// treats every byte as untrusted: it clamps what it reads, skips what it does not know, and
// refuses blocks that would crash or stall the parser.

namespace
{

constexpr juce::uint32 stateMagic = 0x21324356; // JUCE's copyXmlToBinary / getXmlFromBinary magic
constexpr int headerBytes = 8;
constexpr int stateVersion = 2;
const char* const parameterTreeType = "ORV";
// Linux's PATH_MAX: no longer path names a file. A stored source path that cannot be restored
// is kept for the next save only up to this length, so that whatever a damaged state holds there,
// what the program writes back stays a path's size.
constexpr size_t maxSourcePathBytes = 4096;

// The block's header, its text and the root element. Null when any of it is
// missing or wrong, in which case the caller changes nothing.
std::unique_ptr<juce::XmlElement> parseStateBlock(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < headerBytes + 1)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != stateMagic)
        return {};
    const auto storedLength = juce::ByteOrder::littleEndianInt(bytes + 4);
    if (storedLength < 1)
        return {};
    const auto available = static_cast<size_t>(sizeInBytes - headerBytes);
    const auto length = juce::jmin(static_cast<size_t>(storedLength), available);
    // A damaged block must neither make the parser read past the text nor stall or overflow
    // the message thread's stack: see checkXmlText.
    const auto checked = checkXmlText(bytes + headerBytes, length, XmlTextLimits::processorState());
    if (! checked.accepted)
        return {};

    auto root = juce::parseXML(checked.text);
    if (root == nullptr || ! root->hasTagName("ORVState"))
        return {};
    return root;
}

// An integer attribute as JUCE's getIntAttribute reads it (leading blanks, an optional minus,
// then decimal digits; 0 when there are none), but with the wrap-around defined: JUCE negates a
// parsed INT_MIN, which the sanitizer builds report as overflow.
int readInt(const juce::XmlElement& element, juce::StringRef name, int fallback)
{
    if (! element.hasAttribute(name))
        return fallback;
    auto text = element.getStringAttribute(name).getCharPointer().findEndOfWhitespace();
    const bool negative = *text == '-';
    if (negative)
        ++text;
    juce::uint32 magnitude = 0;
    for (auto c = *text; c >= '0' && c <= '9'; c = *++text)
        magnitude = magnitude * 10u + static_cast<juce::uint32>(c - '0');
    return static_cast<int>(negative ? 0u - magnitude : magnitude);
}

// A real attribute as getDoubleAttribute reads it, narrowed to float. "nan" is text that is not
// a number like any other and reads as 0, so no non-finite value reaches a parameter or the
// manifold; infinities stay and are limited to their range by the caller.
float readReal(const juce::XmlElement& element, juce::StringRef name, float fallback)
{
    if (! element.hasAttribute(name))
        return fallback;
    const auto value = static_cast<float>(element.getDoubleAttribute(name));
    return std::isnan(value) ? 0.0f : value;
}

void writeManifold(juce::XmlElement& root, const orv::manifold::GeneratorConfig& config)
{
    auto* element = root.createNewChildElement("Manifold");
    element->setAttribute("shape", config.shape == orv::manifold::GeneratorConfig::dome ? "dome" : "sphere");
    element->setAttribute("hubs", config.hubs);
    element->setAttribute("pointsPerHub", config.pointsPerHub);
    element->setAttribute("spread", static_cast<double>(config.spread));
    element->setAttribute("seed", static_cast<int>(config.seed));
}

void writeChain(juce::XmlElement& root, const orv::engine::EffectChainModel& chain)
{
    auto* chainElement = root.createNewChildElement("EffectChain");
    for (const auto& slot : chain.slots)
    {
        auto* effect = chainElement->createNewChildElement("Effect");
        const auto& parameters = slot->entry->descriptor.parameters;
        effect->setAttribute("type", slot->entry->descriptor.id);
        effect->setAttribute("bypassed", slot->bypassed.load() ? 1 : 0);

        const auto count = juce::jmin(parameters.size(), slot->controls.size());
        for (size_t i = 0; i < count; ++i)
        {
            const auto& control = *slot->controls[i];
            const auto attribute = control.attribute.load();
            const bool invert = control.invert.load();
            const float low = control.low.load();
            const float high = control.high.load();

            // The manual value in real units, also while the parameter is bound. A choice is
            // written as it comes out of the range, not rounded.
            const float plain = parameters[i].range().convertFrom0to1(control.value.load());

            auto* param = effect->createNewChildElement("Param");
            param->setAttribute("id", parameters[i].id);
            param->setAttribute("value", static_cast<double>(plain));
            param->setAttribute("attribute", orv::params::attributeName(attribute));
            param->setAttribute("invert", invert ? 1 : 0);
            param->setAttribute("low", static_cast<double>(low));
            param->setAttribute("high", static_cast<double>(high));
        }
    }
}

void writeOsc(juce::XmlElement& root, const AtmosOscSender::Settings& settings)
{
    auto* element = root.createNewChildElement("AtmosOsc");
    element->setAttribute("enabled", settings.enabled ? 1 : 0);
    element->setAttribute("host", settings.host);
    element->setAttribute("port", settings.port);
    element->setAttribute("format", settings.format);
    element->setAttribute("firstObject", settings.firstObject);
    element->setAttribute("firstTrack", settings.firstTrack);
    element->setAttribute("fxIndex", settings.fxIndex);
    element->setAttribute("xParam", settings.xParam);
    element->setAttribute("yParam", settings.yParam);
    element->setAttribute("zParam", settings.zParam);
}

orv::manifold::GeneratorConfig readManifoldConfig(const juce::XmlElement* element)
{
    orv::manifold::GeneratorConfig config; // sphere, 64 hubs, 1 splat each, spread 0.2, seed 1
    if (element != nullptr)
    {
        config.shape = element->getStringAttribute("shape") == "dome" ? orv::manifold::GeneratorConfig::dome
                                                                       : orv::manifold::GeneratorConfig::sphere;
        config.hubs = readInt(*element, "hubs", config.hubs);
        config.pointsPerHub = readInt(*element, "pointsPerHub", config.pointsPerHub);
        // Limited here so that an infinity takes the range's end like any other large value.
        config.spread = juce::jlimit(0.01f, 1.0f, readReal(*element, "spread", config.spread));
        config.seed = static_cast<juce::uint32>(readInt(*element, "seed", static_cast<int>(config.seed)));
    }
    return orv::manifold::ManifoldGenerator::sanitise(config);
}

// A stored real value as a control's normalised value. Snapping rounds a choice to the nearest
// index (floor(v + 0.5)) and limits every value to its range before the range's skew applies.
// Written back, that normalised value can land a float step or three beside the stored text, so
// that every save and load (the standalone application does both at every launch) would move
// the value a little: the neighbour that writes back exactly as stored is taken when one lies
// within a few steps, so a saved state reads and writes back byte for byte.
float normalisedFromStored(const orv::params::ParameterRange& range, float stored)
{
    const float x = range.convertTo0to1(range.snapToLegalValue(stored));
    if (range.convertFrom0to1(x) == stored)
        return x;
    float above = x, below = x;
    for (int step = 0; step < 4; ++step)
    {
        above = std::nextafter(above, 1.0f);
        below = std::nextafter(below, 0.0f);
        if (range.convertFrom0to1(above) == stored)
            return above;
        if (range.convertFrom0to1(below) == stored)
            return below;
    }
    return x;
}

// One "Param" element into the control of the parameter it names. Message thread, chain lock held.
void readParam(const juce::XmlElement& element, orv::engine::EffectSlot& slot)
{
    const int index = slot.findParameter(element.getStringAttribute("id"));
    if (index < 0)
        return;
    const auto i = static_cast<size_t>(index);
    const auto& parameter = slot.entry->descriptor.parameters[i];

    const float value = normalisedFromStored(parameter.range(), readReal(element, "value", parameter.defaultValue));

    orv::params::ParamBinding binding;
    binding.attribute = orv::params::attributeFromName(element.getStringAttribute("attribute", "none").toRawUTF8());
    binding.invert = element.getBoolAttribute("invert", false);
    binding.low = orv::params::clamp01(readReal(element, "low", 0.0f));
    binding.high = orv::params::clamp01(readReal(element, "high", 1.0f));

    auto& control = *slot.controls[i];
    control.value.store(value);
    control.storeBinding(binding);
}

// Refills the chain from an "EffectChain" element. Message thread, chain lock held.
void readChain(const juce::XmlElement& chainElement, orv::engine::EffectChainModel& chain)
{
    chain.slots.clear(); // the id counter keeps counting, so the new slots get fresh ids
    for (auto* effect : chainElement.getChildWithTagNameIterator("Effect"))
    {
        auto slot = chain.addEffect(effect->getStringAttribute("type"));
        if (slot == nullptr)
            continue; // unknown type, or a thirteenth effect
        slot->bypassed.store(effect->getBoolAttribute("bypassed", false));
        for (auto* param : effect->getChildWithTagNameIterator("Param"))
            readParam(*param, *slot);
    }
}

AtmosOscSender::Settings readOscSettings(const juce::XmlElement& element)
{
    AtmosOscSender::Settings settings; // every field at its default
    settings.enabled = element.getBoolAttribute("enabled", settings.enabled);
    settings.host = element.getStringAttribute("host", settings.host);
    settings.port = juce::jlimit(1, 65535, readInt(element, "port", settings.port));
    settings.format = juce::jlimit(0, 2, readInt(element, "format", settings.format));
    settings.firstObject = readInt(element, "firstObject", settings.firstObject);
    settings.firstTrack = readInt(element, "firstTrack", settings.firstTrack);
    settings.fxIndex = readInt(element, "fxIndex", settings.fxIndex);
    settings.xParam = readInt(element, "xParam", settings.xParam);
    settings.yParam = readInt(element, "yParam", settings.yParam);
    settings.zParam = readInt(element, "zParam", settings.zParam);
    return settings;
}

// The parameter tree as the parameters take it: one "PARAM" with "id" and "value" for each of
// the processor's parameters and nothing else, under the tree's own type whatever the case of the
// stored element's name. JUCE's tree would keep whatever else a state from elsewhere holds there
// (unknown attributes and children, a parameter twice) and every save would write it back, grown
// by the parameters the state lacked, past what the reader takes. Stored parameters keep their
// order, the first of two alike elements or attributes counting (as JUCE's tree reads them), and
// the parameters the state lacks follow with their current values. Each value is the one the
// parameter takes from the tree: limited to its range and snapped to its steps, "nan" read as 0
// like any other text that is not a number (JUCE's parameters would otherwise take NaN), the
// default for an element without a value. JUCE's tree keeps a stored value that differs from the
// parameter's own until the parameter next changes: the next save would write that, not what the
// parameters hold.
juce::ValueTree readParameterTree(
    const juce::XmlElement& element, const juce::Identifier& treeType, juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier parameterType("PARAM");
    static const juce::Identifier idId("id");
    static const juce::Identifier valueId("value");
    juce::ValueTree tree(treeType);
    const auto append = [&tree](const juce::String& id, float value)
    {
        juce::ValueTree child(parameterType);
        child.setProperty(idId, id, nullptr);
        child.setProperty(valueId, value, nullptr);
        tree.appendChild(child, nullptr);
    };

    for (const auto& stored : juce::ValueTree::fromXml(element))
    {
        const auto id = stored.getProperty(idId).toString();
        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr || tree.getChildWithProperty(idId, id).isValid())
            continue;
        float value = stored.hasProperty(valueId) ? static_cast<float>(static_cast<double>(stored.getProperty(valueId)))
                                                  : parameter->convertFrom0to1(parameter->getDefaultValue());
        if (std::isnan(value))
            value = 0.0f;
        const auto& range = parameter->getNormalisableRange();
        append(id, parameter->convertFrom0to1(parameter->convertTo0to1(juce::jlimit(range.start, range.end, value))));
    }
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ! tree.getChildWithProperty(idId, ranged->getParameterID()).isValid())
            append(ranged->getParameterID(), ranged->convertFrom0to1(ranged->getValue()));
    return tree;
}

// The state names its source file by path, and the standalone application restores its state at
// every start: a FIFO or a device node under that path would block the message thread in the
// read for ever, at every launch. loadAudioFile reads plain files only (and no more of them than
// their bytes can hold), so the path goes to it only when it is a full path to something that
// exists; anything else keeps the current source file, and the "source" choice stays as stored.
// Whatever is there, a folder too, is found: the header then says that it cannot be read, not
// that it is missing while the user sees it in its place.
bool isRestorableSourceFile(const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath(path) && juce::File(path).exists();
}

} // namespace

void OrvAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::XmlElement root("ORVState");
    root.setAttribute("version", stateVersion);
    root.addChildElement(apvts.copyState().createXml().release());
    {
        const juce::ScopedLock lock(chainLock);
        writeManifold(root, manifoldConfig);
        writeChain(root, chain);
    }
    writeOsc(root, oscSender.settings);
    const auto sourcePath = unrestoredSourcePath.isNotEmpty() ? unrestoredSourcePath : sourceFile.getFullPathName();
    if (sourcePath.isNotEmpty())
        root.createNewChildElement("SourceFile")->setAttribute("path", sourcePath);

    copyXmlToBinary(root, destData);
}

void OrvAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto root = parseStateBlock(data, sizeInBytes);
    if (root == nullptr)
        return;

    if (auto* parameters = root->getChildByName(parameterTreeType))
        apvts.replaceState(readParameterTree(*parameters, parameterTreeType, apvts));

    // A state without a manifold returns to the default one. Generated before the lock is
    // taken: render graphs keep the previous manifold alive for as long as they use it.
    const auto config = readManifoldConfig(root->getChildByName("Manifold"));
    auto newManifold
        = std::make_shared<const orv::manifold::GaussianManifold>(orv::manifold::ManifoldGenerator::generate(config));
    {
        const juce::ScopedLock lock(chainLock);
        manifoldConfig = config;
        manifold = std::move(newManifold);
        if (auto* chainElement = root->getChildByName("EffectChain"))
            readChain(*chainElement, chain);
    }

    if (auto* osc = root->getChildByName("AtmosOsc"))
        oscSender.setSettings(readOscSettings(*osc));

    // The file the state names is the one that plays. When it does not load, the file that
    // played before stops: the session would otherwise go on with a file that the header named
    // but no save did. The state's file stays named until a file or another state is loaded: a
    // drive not mounted at start must not make the next save forget the session's file. A
    // refused file is kept like a missing one, since from here a file still being copied or on a
    // failing mount looks just like a damaged one. A state without a path was saved while no
    // file was loaded, and leaves the current one.
    unrestoredSourcePath.clear();
    unrestoredSourceFound = false;
    const auto* source = root->getChildByName("SourceFile");
    if (const auto path = source != nullptr ? source->getStringAttribute("path") : juce::String(); path.isNotEmpty())
    {
        const bool found = isRestorableSourceFile(path);
        bool restored = false;
        if (found)
        {
            // Loading switches "source" to "Audio File"; the stored choice wins.
            auto* sourceParameter = apvts.getParameter("source");
            const float storedSource = rawParameters[rawSource]->load();
            restored = loadAudioFile(juce::File(path));
            sourceParameter->setValueNotifyingHost(sourceParameter->convertTo0to1(storedSource));
        }
        if (! restored)
        {
            publishFileSource(nullptr);
            sourceFile = juce::File();
            if (path.getNumBytesAsUTF8() <= maxSourcePathBytes)
            {
                unrestoredSourcePath = path;
                unrestoredSourceFound = found;
            }
        }
    }

    rebuildPending.store(false, std::memory_order_release);
    rebuildGraph(false);
    sendChangeMessage();
}
