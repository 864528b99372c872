#pragma once

#include "engine/EffectChainModel.h"
#include "engine/JuceCompat.h"
#include "engine/SpeakerLayouts.h"
#include "engine/SplatEngine.h"
#include "manifold/GaussianManifold.h"
#include "plugin/AtmosOscSender.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The one object that owns everything the running program holds: parameters, the engine host,
// the user's chain and manifold, the OSC sender, the source file and the meters.
// Members marked "editor" are read or written by the editor directly.
class OrvAudioProcessor : public juce::AudioProcessor,
                          public juce::ChangeBroadcaster,
                          private juce::Timer
{
public:
    // One loaded source file, complete before it is published and never changed afterwards.
    struct FileSource
    {
        juce::AudioBuffer<float> audio; // one channel, all channels of the file averaged; >= 2 samples
        double sampleRate = 0.0;        // the file's own rate
        juce::String fileName;          // name with extension, no folders
    };

    struct Preset
    {
        juce::String name;
        juce::String description;
        std::function<void(orv::engine::EffectChainModel&)> build;
    };

    // Indices into rawParameters (the order differs from the layout: "channels" comes last).
    enum RawParameter
    {
        rawInputGain = 0, rawOutputGain, rawYaw, rawPitch, rawRoll, rawYawRate, rawPitchRate,
        rawOcclusion, rawSpread, rawMode, rawLayout, rawAmbiOrder, rawReference, rawSource,
        rawChannels, numRawParameters
    };

    // The most output channels any bus, graph or meter row carries.
    static constexpr int maxOutputs = 64;

    // The "mode" choices; each value is the choice's index, as the parameter stores it.
    enum class OutputMode
    {
        speakers = 0, ambisonics, direct, dolbyAtmos
    };
    // The "source" choices; each value is the choice's index.
    enum class SourceKind
    {
        input = 0, pinkNoise, audioFile
    };

    // A discrete parameter's current value, rounded to its step.
    int roundedParameter(RawParameter which) const noexcept
    {
        return juce::roundToInt(rawParameters[static_cast<size_t>(which)]->load());
    }
    OutputMode outputMode() const noexcept
    {
        return static_cast<OutputMode>(juce::jlimit(0, 3, roundedParameter(rawMode)));
    }
    SourceKind sourceKind() const noexcept
    {
        return static_cast<SourceKind>(juce::jlimit(0, 2, roundedParameter(rawSource)));
    }

    OrvAudioProcessor();
    ~OrvAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    // The editor lives in the layer above (src/ui), which hands the processor its maker at
    // start-up (orv::ui::installEditor): the processor links without it, and has an editor
    // exactly when a maker has been set.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    using EditorMaker = juce::AudioProcessorEditor* (*)(OrvAudioProcessor&);
    static void setEditorMaker(EditorMaker maker) noexcept;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void processorLayoutsChanged() override;
    // JUCE 7 has no such hook; the standalone holder calls it when the device's workgroup changes.
    void audioWorkgroupContextChanged(const orv::engine::AudioWorkgroup& workgroup);
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    // The "layout" choices; a choice's index is its orv::engine::LayoutPreset.
    static const juce::StringArray& layoutChoices();
    static const std::vector<Preset>& getPresets();

    // Reads the first ten minutes of a sound file as the new source and plays it; false, with
    // nothing changed but sourceFileRefusal, when the file is refused. Message thread only.
    bool loadAudioFile(const juce::File& file);
    // Makes a complete source the one the audio thread plays and retires the one it replaces,
    // which the timer frees once the audio thread has shown it no longer reads it (sourceReads).
    // Message thread only.
    void publishFileSource(std::unique_ptr<FileSource> source);

    void rebuildGraph(bool immediate);
    void requestGraphRebuild(bool immediate)
    {
        rebuildRequestedMs.store(immediate ? 0u : millisecondCounter());
        rebuildPending.store(true, std::memory_order_release);
        if (immediate)
            if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
                timerCallback();
    }
    void setManifoldConfig(const orv::manifold::GeneratorConfig& config);
    std::vector<std::shared_ptr<orv::engine::EffectSlot>> getSlots() const;

    int getRequestedOutputs() const;
    orv::engine::SpeakerList getCurrentSpeakers() const;
    juce::String describeOutput() const;
    std::vector<std::array<float, 3>> getObjectDirections() const;

    // Every sub-block stamps rotationStampMs. The next block is due one device period after the
    // latest (a period is the longer of the prepared block and the latest host block: a device
    // may deliver other sizes than it announced), and a busy machine may wake the audio thread
    // up to this much later still. A stamp older than both (or one ahead of the counter) means
    // no block is coming: the device stopped, went away or lost its server, whether or not
    // anyone told the processor. Any thread.
    static constexpr uint32_t lateBlockGraceMs = 299;
    double devicePeriodMs() const noexcept;
    bool isRecentBlockStamp(uint32_t stampMs) const noexcept
    {
        return static_cast<double>(millisecondCounter() - stampMs) <= lateBlockGraceMs + devicePeriodMs();
    }

    // The rotation a viewer should show, in degrees: what the audio thread used for its latest
    // sub-block while audio runs, otherwise the "yaw", "pitch" and "roll" parameters themselves.
    struct RotationDegrees
    {
        float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    };
    RotationDegrees getShownRotation() const
    {
        if (isRecentBlockStamp(rotationStampMs.load()))
            return { currentRotation.yaw.load(), currentRotation.pitch.load(), currentRotation.roll.load() };
        return { rawParameters[rawYaw]->load(), rawParameters[rawPitch]->load(), rawParameters[rawRoll]->load() };
    }
    // The shown rotation as the matrix that turns a splat position into the listener's frame.
    glm::mat3 getShownRotationMatrix() const
    {
        const auto shown = getShownRotation();
        return orv::manifold::ManifoldRotator::matrix(
            orv::manifold::RotationAngles::fromDegrees(shown.yaw, shown.pitch, shown.roll));
    }

    void timerCallback() override;
    // Sets the meters and the load to nothing: no sound plays once the device has stopped. Safe
    // on any thread (JUCE stops a device on its own threads too), even beside a late block,
    // which only puts its own levels back, or beside a prepareToPlay: it reads only atomics.
    void clearLevelReadouts() noexcept;
    // The timer's period as JUCE runs it (the object positions' send rate); read-only.
    using juce::Timer::getTimerInterval;
    // The timer's sending step: object positions over OSC, in Dolby Atmos mode only.
    void sendObjectPositions();

    // ---- data members, in construction order ----
    // The millisecond counter behind the rebuild stamp, the published rotation's stamp and its
    // age: JUCE's, unless a test drives the clock itself. Replaced only before audio runs, as the
    // audio thread reads it.
    using MillisecondClock = juce::uint32 (*)();
    MillisecondClock millisecondCounter = &juce::Time::getMillisecondCounter;
    juce::AudioProcessorValueTreeState apvts;                 // editor
    orv::engine::SplatEngine engine;                          // editor: currentGraph
    juce::CriticalSection chainLock;                          // editor; message thread only
    orv::engine::EffectChainModel chain;                      // editor, under chainLock
    orv::manifold::GeneratorConfig manifoldConfig;            // editor, under chainLock
    std::shared_ptr<const orv::manifold::GaussianManifold> manifold; // editor, copied under chainLock

    double sampleRate = 0.0;
    int32_t maxBlock = 0;
    bool prepared = false;
    // sampleRate and maxBlock as prepareToPlay last set them, for the threads beside the audio
    // thread, and the length of the latest host block (0 until one came after the prepare).
    // Each may be read in a different prepare's state from the others for a moment: what they
    // decide (how late a block is, the load measurer's scale) only has to be right afterwards.
    std::atomic<double> preparedSampleRate { 0.0 };
    std::atomic<int32_t> preparedBlockSize { 0 };
    std::atomic<int32_t> latestHostBlockSize { 0 };
    std::atomic<bool> rebuildPending { false };               // editor
    std::atomic<uint32_t> rebuildRequestedMs { 0 };           // editor; any thread may request
    int32_t builtMode = -1;
    int32_t builtLayout = -1;
    int32_t builtAmbiOrder = -1;
    int32_t builtChannels = -1;

    AtmosOscSender oscSender;                                 // editor
    // Set by the standalone application while it has no audio device open (a plug-in's host
    // always has one), so the editor can say so.
    bool audioDeviceMissing = false;                          // editor; message thread only

    std::vector<float> monoBuffer;
    std::vector<float> rampBuffer;
    double yawSpinDeg = 0.0;
    double pitchSpinDeg = 0.0;
    std::atomic<bool> recentreRequested { false };            // editor: "Stop Spin"
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGainSmoother { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoother { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> referenceSmoother { 0.0f };
    // The reference channels, published as one value: the dry level 1/sqrt(n) follows from the
    // number of bits set, so a sub-block can never pair a new set of channels with an old count.
    std::atomic<uint64_t> referenceMask { 0 };
    struct Rotation
    {
        std::atomic<float> yaw { 0.0f }, pitch { 0.0f }, roll { 0.0f };
    };
    Rotation currentRotation;                                 // editor
    std::atomic<uint32_t> rotationStampMs { 0 };              // editor
    // The stamp of the latest block after which the timer found audio stopped and cleared the
    // levels; equal to the stamp before any block has run, as there is nothing to clear then.
    uint32_t levelsClearedAfterStampMs = 0;                   // message thread only
    std::array<std::atomic<float>, maxOutputs> outputMeters {}; // editor
    std::atomic<float> inputMeter { 0.0f };
    juce::AudioProcessLoadMeasurer loadMeasurer;              // editor
    juce::Random noiseRandom;
    float pinkState[3] = { 0.0f, 0.0f, 0.0f };
    juce::AudioFormatManager formatManager;                   // editor
    std::unique_ptr<FileSource> fileSource;                   // editor: fileName
    // Replaced sources, each with the value of sourceReads just after it was replaced.
    std::vector<std::pair<std::unique_ptr<FileSource>, uint64_t>> retiredSources;
    std::atomic<FileSource*> activeSource { nullptr };
    // The audio thread's hand-back: incremented before it loads activeSource and again when it
    // is done with the source, so the count is odd exactly while a read is going on.
    std::atomic<uint64_t> sourceReads { 0 };
    double filePosition = 0.0;
    juce::File sourceFile;
    // The source file a loaded state named but that could not be restored (a drive not mounted,
    // a folder renamed, a file refused), exactly as the state stored it. Nothing plays in its
    // place, the header names it, and it is saved in place of sourceFile, so that the session
    // finds its file again once it is back, until the user loads a file or another state.
    // Message thread only.
    juce::String unrestoredSourcePath;                        // editor
    // While unrestoredSourcePath is set: whether a file was there (which could not be read) or
    // nothing was. Message thread only.
    bool unrestoredSourceFound = false;                       // editor
    juce::String sourceFileRefusal; // why the last loadAudioFile call refused its file; empty after a load
    std::array<std::atomic<float>*, numRawParameters> rawParameters {}; // editor

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvAudioProcessor)
};
