#include "plugin/OrvAudioProcessor.h"

OrvAudioProcessor::OrvAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::create7point1point4(), true)),
      apvts(*this, nullptr, "ORV", createParameterLayout())
{
    formatManager.registerBasicFormats();

    static const char* const rawIds[numRawParameters] = { "inputGain", "outputGain", "yaw", "pitch", "roll",
        "yawRate", "pitchRate", "occlusion", "spread", "mode", "layout", "ambiOrder", "reference", "source",
        "channels" };
    for (int i = 0; i < numRawParameters; ++i)
        rawParameters[(size_t) i] = apvts.getRawParameterValue(rawIds[i]);

    manifold = std::make_shared<const orv::manifold::GaussianManifold>(
        orv::manifold::ManifoldGenerator::generate(manifoldConfig));
    getPresets().front().build(chain);
    for (auto& meter : outputMeters)
        meter.store(0.0f);
    startTimer(33);
}

OrvAudioProcessor::~OrvAudioProcessor()
{
    stopTimer();
}

const juce::String OrvAudioProcessor::getName() const { return "Orvanel"; }
void OrvAudioProcessor::releaseResources() {}
double OrvAudioProcessor::getTailLengthSeconds() const { return 1.0; }
bool OrvAudioProcessor::acceptsMidi() const { return false; }
bool OrvAudioProcessor::producesMidi() const { return false; }
bool OrvAudioProcessor::hasEditor() const { return true; }
int OrvAudioProcessor::getNumPrograms() { return 1; }
int OrvAudioProcessor::getCurrentProgram() { return 0; }
void OrvAudioProcessor::setCurrentProgram(int) {}
const juce::String OrvAudioProcessor::getProgramName(int) { return {}; }
void OrvAudioProcessor::changeProgramName(int, const juce::String&) {}

void OrvAudioProcessor::audioWorkgroupContextChanged(const orv::engine::AudioWorkgroup& workgroup)
{
    engine.pool.setWorkgroup(workgroup);
}
