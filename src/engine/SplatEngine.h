#pragma once

// The engine host: where render graphs built on the message thread meet the audio thread.
// It owns the worker pool, the graph the audio thread renders, a slot for the newest graph
// the audio thread has not taken yet, and a lock-free queue of graphs the audio thread has
// stopped using. The audio thread never frees a graph and never waits for the message
// thread: it takes a pending graph with one atomic exchange, cross-fades to it over one
// sub-block and pushes the old graph into the queue, which the message thread empties.
//
// Ownership: every graph belongs to exactly one of the builder (before publication),
// `pendingGraph`, the audio thread during one renderBlock, `currentGraph`, or a queued
// entry of `retiredGraphs`.

#include "engine/RenderGraph.h"
#include "engine/WorkerPool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace orv::engine
{

class SplatEngine
{
public:
    static constexpr int retireQueueSize = 64; // juce::AbstractFifo keeps one entry free: 63 usable

    SplatEngine();
    explicit SplatEngine(const WorkerPoolOptions& poolOptions);
    ~SplatEngine();

    SplatEngine(const SplatEngine&) = delete;
    SplatEngine& operator=(const SplatEngine&) = delete;

    // Makes the graph current at once, deleting any current and pending graph and every
    // retired one; the next block fades it in. Message thread, only while no block is being
    // rendered (audio stopped).
    void installNow(std::unique_ptr<RenderGraph> graph);

    // Offers the graph to the audio thread, which takes it at its next block with room in
    // the retire queue. A pending graph the audio thread never took is deleted here.
    // Message thread, any time.
    void publish(std::unique_ptr<RenderGraph> graph);

    // Deletes the graphs the audio thread has retired. Message thread only.
    void collectGarbage();

    // Renders one sub-block of n samples into output channels 0 .. numChannels-1, taking
    // over a pending graph when the retire queue has room. Audio thread only; allocates,
    // frees and locks nothing (beyond the workers' wake-up signals).
    void renderBlock(const float* input, float* const* outputs, int numChannels, int n,
                     const BlockControls& controls) noexcept;

    // Sizes the cross-fade scratch to max(totalOutputs, 1) channels by blockSize samples,
    // reallocating only when either dimension changes; its contents are not kept. Called
    // while audio is stopped (prepare time).
    void prepareFadeBuffer(int totalOutputs, int blockSize);

    // Fields in the order the host is built and torn down: the pool is constructed first
    // and destroyed last, after every graph it might render is gone.
    WorkerPool pool;
    std::atomic<RenderGraph*> currentGraph { nullptr }; // owning; written only by the audio thread while audio runs
    std::atomic<RenderGraph*> pendingGraph { nullptr }; // owning; handed over by exchange only
    juce::AbstractFifo retiredFifo { retireQueueSize }; // audio thread writes, message thread reads
    std::array<RenderGraph*, retireQueueSize> retiredGraphs {}; // owning while queued
    juce::AudioBuffer<float> fadeBuffer;                // the old graph's output during a cross-fade
    bool fadeIn = true;                                 // the next rendered block fades the current graph in

private:
    void retire(RenderGraph* graph) noexcept;
};

} // namespace orv::engine
