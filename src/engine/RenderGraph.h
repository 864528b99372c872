#pragma once

// A render graph is everything the audio thread needs to render the manifold for one
// configuration: one voice per splat with its own prepared, seeded instance of every effect
// of the chain, the parameter ranges, the panning tables of the output mode and one mix
// buffer per rendering thread. It is built complete on the message thread and never
// restructured; rendering touches only per-block state and allocates nothing.

#include "effects/EffectProcessor.h"
#include "engine/EffectChainModel.h"
#include "engine/Spatializer.h"
#include "engine/SpeakerLayouts.h"
#include "manifold/GaussianManifold.h"
#include "manifold/SplatAttributes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <glm/mat3x3.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orv::engine
{

class WorkerPool;

// What to build: filled by the processor on the message thread.
struct GraphSpec
{
    std::shared_ptr<const manifold::GaussianManifold> manifold;
    std::vector<std::shared_ptr<EffectSlot>> chain; // a copy of the chain's slot list
    int32_t renderMode = Spatializer::speakerMode; // Atmos objects: directMode with domeObjects
    std::vector<Speaker> speakers; // mode 0
    int32_t ambisonicOrder = 3;    // 1..3, mode 1
    bool domeObjects = false;      // mode 2: group hubs over the upper hemisphere
    double sampleRate = 48000.0;
    int32_t maxBlockSize = 512;
    int32_t numOutputs = 2;  // at most 64
    int32_t numThreads = 1;  // workers plus the audio thread
    // Lets the first effect's instances share one analysis of the input where the effect
    // offers it; the output is the same either way, only the work differs.
    bool shareFirstEffectAnalysis = true;
};

// The controls of one sub-block, built by the processor.
struct BlockControls
{
    glm::mat3 rotation { 1.0f };  // column-major; p' = rotation * p
    float occlusion = 0.5f;       // 0..1
    float spreadRadians = 0.0f;   // MDAP width in speaker mode, order weighting in Ambisonics
};

struct RenderGraph
{
    struct Voice
    {
        manifold::GaussianSplat splat;
        std::vector<std::unique_ptr<EffectProcessor>> processors; // one per slot of `chain`
        std::vector<float> lastValues;  // last real value given to each parameter, all slots in order
        std::vector<float> buffer;      // blockSize samples of mono work space
        std::vector<float> gains;       // numOutputs: gains reached at the end of the last block
        std::vector<float> targetGains; // numOutputs: scratch for the current block
        params::AttributeValues attributes {};
        float occlusionGain = 1.0f;
        float lowpassState = 0.0f;
        bool firstBlock = true;
        // Peak with decay; written by the rendering thread, read by the editor's manifold view.
        std::atomic<float> level { 0.0f };
    };

    std::shared_ptr<const manifold::GaussianManifold> manifold;
    std::vector<std::shared_ptr<EffectSlot>> chain;
    std::vector<std::vector<params::ParameterRange>> ranges; // per slot, per parameter
    std::vector<std::unique_ptr<Voice>> voices;              // one per splat, in splat order
    Spatializer spatializer;
    std::vector<juce::AudioBuffer<float>> threadBuffers; // one mix buffer per rendering thread
    // The first effect's analysis of the input, shared by all voices; null when not shared.
    std::unique_ptr<SharedInputAnalysis> firstEffectAnalysis;
    // Which slots run in this block: read once per block, so that every voice (and the
    // shared analysis) agrees even when a bypass is toggled mid-block.
    std::vector<uint8_t> slotActive;
    double sampleRate = 48000.0;
    int32_t blockSize = 512;
    int32_t numOutputs = 0;
    int32_t numHubs = 1;
    int32_t latencySamples = 0;
    float voiceNorm = 1.0f;
    float levelDecay = 0.9f;
    const float* input = nullptr;
    int32_t numSamples = 0;
    BlockControls blockControls;

    // Builds a complete graph. Message thread only; allocates freely; never returns null.
    // Throws std::bad_function_call for a slot without a factory (the partial graph is freed).
    static std::unique_ptr<RenderGraph> build(const GraphSpec& spec);

    // The seed an effect instance of voice `voiceIndex` in the slot with id `slotId` receives:
    // the same for the same slot and splat in every graph, different between slots.
    static uint32_t voiceSeed(uint32_t slotId, uint32_t voiceIndex);

    // Renders one block of min(numSamples, blockSize) samples into output channels
    // 0 .. numOutputs-1, every voice on the calling thread. The caller offers at least
    // numOutputs channels. Allocation-free.
    void render(const float* monoInput, float* const* outputs, int numSamples, const BlockControls& controls);

    // The same, with the pool's workers sharing the voices with the calling thread (thread 0).
    // A graph built with fewer thread buffers than the pool has threads renders serially.
    // Audio thread only.
    void render(const float* monoInput, float* const* outputs, int numSamples, const BlockControls& controls,
                WorkerPool& pool);

    // The task entry shared with the worker pool: renders voice `taskIndex` of the graph
    // `context` into the mix buffer of thread `threadIndex`.
    static void voiceTask(void* context, int taskIndex, int threadIndex);

    // One voice for the current block (`input`, `numSamples`, `blockControls` as render set them).
    void renderVoice(Voice& voice, int threadIndex);

    // Gives the voice's effects every parameter value that changed since it last gave them,
    // or every value on the voice's first block.
    void updateParameters(Voice& voice);

private:
    // Stores the block for the tasks and clears the outputs; returns the samples to render
    // (0 when there is nothing to render).
    int beginBlock(const float* monoInput, float* const* outputs, int numSamples, const BlockControls& controls);
    void renderSerially();
    void clearThreadBuffers(int usedBuffers, int n);
    void sumThreadBuffers(float* const* outputs, int usedBuffers, int n) const;
};

} // namespace orv::engine
