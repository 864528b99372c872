#include "engine/SplatEngine.h"

#include <algorithm>
#include <cmath>

namespace orv::engine
{

namespace
{
void clearChannels(float* const* outputs, int from, int to, int n) noexcept
{
    for (int c = from; c < to; ++c)
        juce::FloatVectorOperations::clear(outputs[c], n);
}

// A graph renders at most its own block size. The processor never hands it a longer
// sub-block, but should that ever happen the samples past the graph's block would keep
// whatever the caller left there; they are silenced instead.
void silenceBeyondGraphBlock(const RenderGraph& graph, float* const* outputs, int n) noexcept
{
    const int rendered = std::max(graph.blockSize, 0);
    if (n <= rendered)
        return;
    for (int c = 0; c < graph.numOutputs; ++c)
        juce::FloatVectorOperations::clear(outputs[c] + rendered, n - rendered);
}

void renderInto(RenderGraph& graph, const float* input, float* const* outputs, int n, const BlockControls& controls,
                WorkerPool& pool) noexcept
{
    graph.render(input, outputs, n, controls, pool);
    silenceBeyondGraphBlock(graph, outputs, n);
}
} // namespace

SplatEngine::SplatEngine()
    : SplatEngine(WorkerPoolOptions {})
{
}

SplatEngine::SplatEngine(const WorkerPoolOptions& poolOptions)
    : pool(poolOptions)
{
}

SplatEngine::~SplatEngine()
{
    collectGarbage();
    delete pendingGraph.exchange(nullptr);
    delete currentGraph.exchange(nullptr);
    // The members go next in reverse order: the fade buffer, then the pool, whose workers
    // stop only after no graph is left for them to render.
}

void SplatEngine::installNow(std::unique_ptr<RenderGraph> graph)
{
    delete pendingGraph.exchange(nullptr);
    delete currentGraph.exchange(graph.release());
    collectGarbage();
    fadeIn = true;
}

void SplatEngine::publish(std::unique_ptr<RenderGraph> graph)
{
    // The graph replaced here was never taken by the audio thread, so nobody renders it.
    delete pendingGraph.exchange(graph.release());
}

void SplatEngine::collectGarbage()
{
    const auto scope = retiredFifo.read(retiredFifo.getNumReady());
    scope.forEach([this](int index) { delete retiredGraphs[static_cast<size_t>(index)]; });
}

void SplatEngine::prepareFadeBuffer(int totalOutputs, int blockSize)
{
    const int channels = std::max(totalOutputs, 1);
    const int samples = std::max(blockSize, 0);
    if (fadeBuffer.getNumChannels() != channels || fadeBuffer.getNumSamples() != samples)
        fadeBuffer.setSize(channels, samples, false, true, false);
}

void SplatEngine::retire(RenderGraph* graph) noexcept
{
    // Room was checked before the graph that replaces this one was taken, and only this
    // thread writes to the queue, so the write always gets its entry.
    const auto scope = retiredFifo.write(1);
    jassert(scope.blockSize1 + scope.blockSize2 == 1);
    scope.forEach([this, graph](int index) { retiredGraphs[static_cast<size_t>(index)] = graph; });
}

void SplatEngine::renderBlock(const float* input, float* const* outputs, int numChannels, int n,
                              const BlockControls& controls) noexcept
{
    // Effects must never meet denormals, on this thread as on the workers.
    const juce::ScopedNoDenormals noDenormals;

    if (n < 1)
        return;
    numChannels = std::max(numChannels, 0);

    // Only this thread changes the current graph while audio runs.
    RenderGraph* const old = currentGraph.load(std::memory_order_relaxed);
    RenderGraph* taken = nullptr;
    if (pendingGraph.load(std::memory_order_relaxed) != nullptr && retiredFifo.getFreeSpace() >= 1)
        taken = pendingGraph.exchange(nullptr);

    if (old == nullptr && taken == nullptr)
    {
        clearChannels(outputs, 0, numChannels, n);
        return;
    }

    RenderGraph& graph = taken != nullptr ? *taken : *old;

    // A graph wider than the block cannot be rendered into it: silence, but the new graph
    // still becomes current so that it sounds once the channels are there.
    if (graph.numOutputs > numChannels || (old != nullptr && old->numOutputs > numChannels))
    {
        clearChannels(outputs, 0, numChannels, n);
        if (taken != nullptr)
        {
            currentGraph.store(taken, std::memory_order_release);
            if (old != nullptr)
                retire(old);
        }
        return;
    }

    renderInto(graph, input, outputs, n, controls, pool);
    clearChannels(outputs, graph.numOutputs, numChannels, n);

    bool crossFade = false;
    bool linearFadeIn = false;
    if (taken != nullptr && old != nullptr)
    {
        crossFade = fadeBuffer.getNumChannels() >= old->numOutputs && fadeBuffer.getNumSamples() >= n;
        linearFadeIn = ! crossFade;
    }
    else
    {
        linearFadeIn = taken != nullptr || fadeIn;
    }

    if (crossFade)
    {
        float* const* fade = fadeBuffer.getArrayOfWritePointers(); // also marks the buffer not clear
        renderInto(*old, input, fade, n, controls, pool);

        // Old channels beyond the new graph's outputs are dropped; new channels beyond the
        // old graph's outputs keep their full level.
        const int shared = std::min(old->numOutputs, graph.numOutputs);
        const float length = static_cast<float>(n);
        for (int i = 0; i < n; ++i)
        {
            const float t = (static_cast<float>(i) + 0.5f) / length * 3.1415927f;
            const float w = std::fma(std::cos(t), -0.5f, 0.5f); // raised cosine, 0 -> 1
            for (int c = 0; c < shared; ++c)
                outputs[c][i] = std::fma(w, outputs[c][i] - fade[c][i], fade[c][i]);
        }
    }
    else if (linearFadeIn)
    {
        const float length = static_cast<float>(n);
        for (int c = 0; c < graph.numOutputs; ++c)
        {
            float* out = outputs[c];
            for (int i = 0; i < n; ++i)
                out[i] *= (static_cast<float>(i) + 0.5f) / length;
        }
    }

    fadeIn = false;
    if (taken != nullptr)
    {
        currentGraph.store(taken, std::memory_order_release);
        if (old != nullptr)
            retire(old);
    }
}

} // namespace orv::engine
