#include "plugin/OrvAudioProcessor.h"

// Members not named in the initialiser list take their declared initial values, in declaration
// order: the parameter tree first, then the engine host, whose worker threads start at once and
// wait for jobs, then the chain, the manifold configuration, the OSC sender (no connection until
// it is enabled) and the audio-path state. Nothing here builds a render graph or sends a change
// message: the first graph is built by prepareToPlay.
OrvAudioProcessor::OrvAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::create7point1point4(), true)),
      apvts(*this, nullptr, "ORV", createParameterLayout())
{
    // WAV (the default), AIFF, FLAC and Ogg Vorbis, in this order; on macOS JUCE adds the
    // system's Core Audio reader after them.
    formatManager.registerBasicFormats();

    // "channels" comes last here although it is the 13th parameter of the layout.
    static const char* const rawIds[numRawParameters] = { "inputGain", "outputGain", "yaw", "pitch", "roll",
        "yawRate", "pitchRate", "occlusion", "spread", "mode", "layout", "ambiOrder", "reference", "source",
        "channels" };
    for (size_t i = 0; i < rawParameters.size(); ++i)
    {
        rawParameters[i] = apvts.getRawParameterValue(rawIds[i]);
        jassert(rawParameters[i] != nullptr);
    }

    manifold = std::make_shared<const orv::manifold::GaussianManifold>(
        orv::manifold::ManifoldGenerator::generate(manifoldConfig));

    // The chain is not shared with anyone yet, so no lock is needed.
    getPresets().front().build(chain);

    for (auto& meter : outputMeters)
        meter.store(0.0f);

    startTimer(33);
}

// The timer goes first so that no tick runs while members go away. The members then go in
// reverse order; the engine, destroyed near the end, deletes its retired, pending and current
// graphs and only then stops its workers. Those graphs hold their own references to the slots
// and the manifold, so they stay valid although the chain and the manifold pointer are gone.
OrvAudioProcessor::~OrvAudioProcessor()
{
    stopTimer();
}

const juce::String OrvAudioProcessor::getName() const { return "Orvanel"; }
double OrvAudioProcessor::getTailLengthSeconds() const { return 1.0; }
bool OrvAudioProcessor::acceptsMidi() const { return false; }
bool OrvAudioProcessor::producesMidi() const { return false; }
namespace
{
std::atomic<OrvAudioProcessor::EditorMaker> editorMaker { nullptr };
} // namespace

void OrvAudioProcessor::setEditorMaker(EditorMaker maker) noexcept { editorMaker.store(maker); }
bool OrvAudioProcessor::hasEditor() const { return editorMaker.load() != nullptr; }

juce::AudioProcessorEditor* OrvAudioProcessor::createEditor()
{
    const auto maker = editorMaker.load();
    return maker != nullptr ? maker(*this) : nullptr;
}
int OrvAudioProcessor::getNumPrograms() { return 1; }
int OrvAudioProcessor::getCurrentProgram() { return 0; }
void OrvAudioProcessor::setCurrentProgram(int) {}
const juce::String OrvAudioProcessor::getProgramName(int) { return {}; }
void OrvAudioProcessor::changeProgramName(int, const juce::String&) {}

void OrvAudioProcessor::audioWorkgroupContextChanged(const orv::engine::AudioWorkgroup& workgroup)
{
    engine.pool.setWorkgroup(workgroup);
}
