#include "fuzz/FuzzTargetSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <netdb.h>
#include <unistd.h>

// A state may switch the OSC sender on towards any host name, which the sender resolves at once.
// A campaign must neither wait on name servers nor send datagrams to whatever address an input
// names (another program on this machine may be listening): every look-up fails here, as it does
// for a name without an address, so the sender stays unconnected. This definition takes the
// place of the C library's for the whole fuzz program.
extern "C" int getaddrinfo(const char*, const char*, const struct addrinfo*, struct addrinfo** result)
{
    if (result != nullptr)
        *result = nullptr;
    return EAI_NONAME;
}

namespace orv::fuzz
{

void ruleBroken(const char* rule, const std::string& detail)
{
    std::fprintf(stderr, "\n*** fuzz rule broken: %s%s%s\n", rule, detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace
{

constexpr int preparedBlockSize = 256;

// JUCE's message manager on this thread, made before the first processor and never destroyed
// (nor are the processors): libFuzzer may leave through exit() while an input is still inside
// a processor. Each is held by a pointer that stays readable until the exit, so the leak checker
// counts it as kept rather than lost.
void initialiseJuce()
{
    static juce::ScopedJuceInitialiser_GUI* volatile initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(initialiser);
}

bool within(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

// The manifold's spread is a float limited to 0.01f..1 (0.01f lies just below 0.01).
constexpr double minSpread = 0.01f;

std::string describe(const juce::String& what, double value) { return (what + " = " + juce::String(value)).toStdString(); }

// Whether a manifold of this many hubs and points per hub is one the program makes.
bool manifoldSizeFits(int hubs, int pointsPerHub)
{
    constexpr int maxSplats = orv::manifold::GeneratorConfig::maxSplats;
    return hubs >= 1 && hubs <= maxSplats && pointsPerHub >= 1 && pointsPerHub <= maxSplats / hubs;
}

} // namespace

OrvAudioProcessor& sharedProcessor()
{
    static auto* processor = []
    {
        initialiseJuce();
        auto* made = new OrvAudioProcessor();
        made->prepareToPlay(48000.0, preparedBlockSize);
        return made;
    }();
    return *processor;
}

OrvAudioProcessor& startupProcessor()
{
    static auto* processor = []
    {
        initialiseJuce();
        return new OrvAudioProcessor();
    }();
    return *processor;
}

const juce::MemoryBlock& defaultState()
{
    static const auto state = []
    {
        initialiseJuce();
        OrvAudioProcessor fresh;
        return stateOf(fresh);
    }();
    return state;
}

juce::MemoryBlock stateOf(OrvAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

void loadState(OrvAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

void requireValuesInRange(OrvAudioProcessor& processor)
{
    constexpr const char* rule = "values in range";
    for (auto* raw : processor.rawParameters)
        if (! std::isfinite(raw->load()))
            ruleBroken(rule, describe("a raw parameter value", raw->load()));
    for (auto* parameter : processor.getParameters())
        if (! within(parameter->getValue(), 0.0, 1.0))
            ruleBroken(rule, describe(parameter->getName(64), parameter->getValue()));

    const juce::ScopedLock lock(processor.chainLock);
    const auto& config = processor.manifoldConfig;
    if (! manifoldSizeFits(config.hubs, config.pointsPerHub))
        ruleBroken(rule, "manifold of " + std::to_string(config.hubs) + " hubs x " + std::to_string(config.pointsPerHub));
    if (! within(config.spread, minSpread, 1.0))
        ruleBroken(rule, describe("manifold spread", config.spread));
    if (config.shape > 1u)
        ruleBroken(rule, "manifold shape " + std::to_string(config.shape));
    if (processor.manifold->splats.size() != static_cast<size_t>(config.hubs * config.pointsPerHub))
        ruleBroken(rule, "the manifold has " + std::to_string(processor.manifold->splats.size()) + " splats");

    if (processor.chain.slots.size() > static_cast<size_t>(orv::engine::EffectChainModel::maxSlots))
        ruleBroken(rule, std::to_string(processor.chain.slots.size()) + " effects in the chain");
    for (const auto& slot : processor.chain.slots)
        for (const auto& control : slot->controls)
        {
            for (const float v : { control->value.load(), control->low.load(), control->high.load() })
                if (! within(v, 0.0, 1.0))
                    ruleBroken(rule, describe(slot->entry->descriptor.id + " control", v));
            const auto attribute = static_cast<int>(control->attribute.load());
            if (attribute < 0 || attribute >= orv::params::numSplatAttributes)
                ruleBroken(rule, "binding to attribute " + std::to_string(attribute));
        }

    const auto& osc = processor.oscSender.settings;
    if (osc.port < 1 || osc.port > 65535 || osc.format < 0 || osc.format > 2)
        ruleBroken(rule, "OSC port " + std::to_string(osc.port) + ", format " + std::to_string(osc.format));
}

void requireSavedValuesInRange(OrvAudioProcessor& processor, const juce::MemoryBlock& state)
{
    constexpr const char* rule = "a saved state holds values in range";
    const auto root = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (root == nullptr || ! root->hasTagName("ORVState"))
        ruleBroken(rule, "the saved block does not read back as a state");

    if (const auto* tree = root->getChildByName("ORV"))
        for (const auto* param : tree->getChildIterator())
        {
            const auto id = param->getStringAttribute("id");
            // A parameter the loaded tree did not hold is at its default, and its element has no
            // value until the tree is next brought up to date: a later load gives the default too.
            if (processor.apvts.getParameter(id) == nullptr || ! param->hasAttribute("value"))
                continue;
            const auto range = processor.apvts.getParameterRange(id);
            const double value = param->getDoubleAttribute("value");
            if (! within(value, range.start, range.end))
                ruleBroken(rule, describe("parameter " + id, value));
        }

    if (const auto* manifold = root->getChildByName("Manifold"))
    {
        const int hubs = manifold->getIntAttribute("hubs"), points = manifold->getIntAttribute("pointsPerHub");
        if (! manifoldSizeFits(hubs, points))
            ruleBroken(rule, "manifold of " + std::to_string(hubs) + " hubs x " + std::to_string(points));
        if (! within(manifold->getDoubleAttribute("spread"), minSpread, 1.0))
            ruleBroken(rule, describe("manifold spread", manifold->getDoubleAttribute("spread")));
    }

    if (const auto* chain = root->getChildByName("EffectChain"))
        for (const auto* effect : chain->getChildIterator())
            for (const auto* param : effect->getChildIterator())
                for (const auto* name : { "low", "high" })
                    if (! within(param->getDoubleAttribute(name), 0.0, 1.0))
                        ruleBroken(rule, describe(effect->getStringAttribute("type") + " " + name, param->getDoubleAttribute(name)));
}

void requireBoundedOutput(OrvAudioProcessor& processor, TestInput input, float maxMagnitude)
{
    const int inputs = processor.getTotalNumInputChannels(), outputs = processor.getTotalNumOutputChannels();
    // Short blocks: what is checked is every sample of the first ones after the load, and the
    // rendering is most of an input's time.
    juce::AudioBuffer<float> buffer(juce::jmax(inputs, outputs), 64);
    juce::MidiBuffer midi;
    juce::Random random(7);
    for (int block = 0; block < 3; ++block)
    {
        buffer.clear();
        if (input == TestInput::noise)
            for (int c = 0; c < inputs; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample(c, i, random.nextFloat() * 2.0f - 1.0f);
        processor.processBlock(buffer, midi);
        for (int c = 0; c < outputs; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float sample = buffer.getSample(c, i);
                if (! std::isfinite(sample) || std::abs(sample) > maxMagnitude)
                    ruleBroken("bounded output level",
                        "block " + std::to_string(block) + ", channel " + std::to_string(c) + ", sample "
                            + std::to_string(i) + " = " + std::to_string(sample));
            }
    }
}

void settle(OrvAudioProcessor& processor)
{
    processor.timerCallback();
}

namespace
{

// This process's own folder under $TMPDIR (or the working folder), removed when it exits.
struct ScratchFolder
{
    juce::File folder;

    ScratchFolder()
    {
        const auto* tmp = std::getenv("TMPDIR");
        const auto base = tmp != nullptr && *tmp != 0 ? juce::File(juce::CharPointer_UTF8(tmp))
                                                      : juce::File::getCurrentWorkingDirectory();
        folder = base.getChildFile("orv-fuzz-" + juce::String(static_cast<int>(::getpid())));
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }
};

} // namespace

juce::File scratchFile(const juce::String& name)
{
    static const ScratchFolder scratch;
    return scratch.folder.getChildFile(name);
}

} // namespace orv::fuzz
