// When and how render graphs are rebuilt. A graph is built for one fixed configuration
// (manifold, chain, output rendering, speakers, channel count), always on the message thread
// and outside the chain lock, and handed to the audio thread through the engine host. Edits
// only raise a request; the 33 ms timer serves it once it is 80 ms old, so that a burst of
// edits (a slider drag, a device reconfiguring its channels) builds one graph, not one per event.

#include "plugin/OrvAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace
{
// How long a timed request waits for further edits before the graph is built.
constexpr uint32_t debounceMs = 80;

// The output channels that carry the dry signal in the reference (A/B) condition: every
// loudspeaker except the LFE ones, the W channel alone in Ambisonics, every channel of direct
// and object output. Bits are set one at a time: a 64-channel mask is never formed by a shift
// of 64, which C++ leaves undefined.
uint64_t referenceChannelsOf(const orv::engine::GraphSpec& spec)
{
    uint64_t mask = 0;
    if (spec.numOutputs < 1)
        return mask;

    const auto addChannel = [&mask](int channel) { mask |= uint64_t { 1 } << channel; };
    switch (spec.renderMode)
    {
        case orv::engine::Spatializer::speakerMode:
        {
            const int speakers = std::min(spec.numOutputs, static_cast<int32_t>(spec.speakers.size()));
            for (int k = 0; k < speakers; ++k)
                if (! spec.speakers[static_cast<size_t>(k)].lfe)
                    addChannel(k);
            break;
        }
        case orv::engine::Spatializer::ambisonicMode:
            addChannel(0); // W
            break;
        default:
            for (int k = 0; k < spec.numOutputs; ++k)
                addChannel(k);
            break;
    }
    return mask;
}

bool sameConfiguration(const orv::manifold::GeneratorConfig& a, const orv::manifold::GeneratorConfig& b)
{
    return a.shape == b.shape && a.hubs == b.hubs && a.pointsPerHub == b.pointsPerHub
           && std::abs(a.spread - b.spread) < 1.0e-6f && a.seed == b.seed;
}
} // namespace

void OrvAudioProcessor::rebuildGraph(bool immediate)
{
    // Before the first prepare there is no rate or block size to build for.
    if (! prepared)
        return;

    orv::engine::GraphSpec spec;
    uint32_t shape = orv::manifold::GeneratorConfig::sphere;
    {
        const juce::ScopedLock lock(chainLock);
        spec.manifold = manifold;
        spec.chain = chain.slots;
        shape = manifoldConfig.shape;
    }

    // Dolby Atmos objects are direct channels whose hubs are grouped over the upper hemisphere.
    const auto mode = outputMode();
    spec.renderMode = mode == OutputMode::speakers     ? orv::engine::Spatializer::speakerMode
                      : mode == OutputMode::ambisonics ? orv::engine::Spatializer::ambisonicMode
                                                       : orv::engine::Spatializer::directMode;
    spec.domeObjects = mode == OutputMode::dolbyAtmos || shape == orv::manifold::GeneratorConfig::dome;
    spec.speakers = getCurrentSpeakers();
    spec.ambisonicOrder = roundedParameter(rawAmbiOrder) + 1;
    spec.sampleRate = sampleRate;
    spec.maxBlockSize = maxBlock;
    spec.numOutputs = juce::jlimit(0, maxOutputs, juce::jmin(getTotalNumOutputChannels(), getRequestedOutputs()));
    spec.numThreads = engine.pool.numWorkers() + 1;

    std::unique_ptr<orv::engine::RenderGraph> graph;
    try
    {
        graph = orv::engine::RenderGraph::build(spec);
    }
    catch (const std::exception&)
    {
        // Out of memory, or a slot that cannot make its effect: the audio thread keeps the
        // graph it has, and the build is tried again after the debounce. Nothing of the new
        // configuration (reference channels, latency, built shape) has been published yet.
        requestGraphRebuild(false);
        return;
    }
    const int latency = graph->latencySamples;

    // The audio thread reads these every block; published before the graph, so a block may
    // briefly use the new reference channels with the old graph, never the reverse.
    referenceMask.store(referenceChannelsOf(spec), std::memory_order_release);

    if (immediate)
        engine.installNow(std::move(graph));
    else
        engine.publish(std::move(graph));

    setLatencySamples(latency);

    builtMode = static_cast<int32_t>(outputMode());
    builtLayout = roundedParameter(rawLayout);
    builtAmbiOrder = roundedParameter(rawAmbiOrder);
    builtChannels = roundedParameter(rawChannels);

    sendChangeMessage();
}

void OrvAudioProcessor::publishFileSource(std::unique_ptr<FileSource> source)
{
    // Sequentially consistent, paired with the audio thread's increment before its load of
    // activeSource: either that increment comes first and the count read here is odd (the
    // read may hold the old source), or the read comes later and loads the new source.
    activeSource.store(source.get(), std::memory_order_seq_cst);
    const auto reads = sourceReads.load(std::memory_order_seq_cst);
    if (fileSource != nullptr)
        retiredSources.emplace_back(std::move(fileSource), reads);
    fileSource = std::move(source);
}

void OrvAudioProcessor::timerCallback()
{
    engine.collectGarbage();

    const uint32_t now = millisecondCounter();

    // A retired source is free once no read that could have seen it is still going on: none
    // was when it was replaced (an even count), or that one has ended since (the count moved).
    // No fixed delay is long enough for an audio thread that a debugger, a paused machine or a
    // page fault under memory pressure holds in the middle of a read.
    const auto reads = sourceReads.load(std::memory_order_acquire);
    retiredSources.erase(std::remove_if(retiredSources.begin(), retiredSources.end(),
                                        [reads](const auto& retired) {
                                            return retired.second % 2 == 0 || retired.second != reads;
                                        }),
                         retiredSources.end());

    // A shape parameter moved away from what the current graph was built for. A request that
    // is already pending keeps its stamp, so a later edit cannot postpone it indefinitely.
    const bool shapeChanged = static_cast<int32_t>(outputMode()) != builtMode || roundedParameter(rawLayout) != builtLayout
                              || roundedParameter(rawAmbiOrder) != builtAmbiOrder
                              || roundedParameter(rawChannels) != builtChannels;
    if (shapeChanged && ! rebuildPending.load(std::memory_order_acquire))
        requestGraphRebuild(false);

    if (outputMode() == OutputMode::dolbyAtmos && oscSender.settings.enabled)
        sendObjectPositions();

    // No block when one was due: the device stopped, went away or lost its server, and JUCE does not
    // always say so (an ALSA device unplugged ends JUCE's audio thread without a word, a hung
    // server simply stops calling). What was playing is then shown as gone, once for each stop;
    // the first block that comes again brings the levels back.
    const uint32_t lastBlockMs = rotationStampMs.load(std::memory_order_relaxed);
    if (lastBlockMs != levelsClearedAfterStampMs && ! isRecentBlockStamp(lastBlockMs))
    {
        levelsClearedAfterStampMs = lastBlockMs;
        clearLevelReadouts();
        // The splats' own levels too; graphs are freed on this thread only, so this one stays.
        if (auto* graph = engine.currentGraph.load(std::memory_order_acquire))
            for (auto& voice : graph->voices)
                voice->level.store(0.0f, std::memory_order_relaxed);
    }

    if (rebuildPending.load(std::memory_order_acquire))
    {
        // A stamp taken after `now` (by the shape watch above, or by a layout change on another
        // thread) is not yet due: read as a signed difference it is negative, where the plain
        // unsigned one would wrap to a huge age and skip the debounce.
        const uint32_t stamp = rebuildRequestedMs.load();
        const bool due = stamp == 0 || static_cast<int32_t>(now - stamp) >= static_cast<int32_t>(debounceMs);
        if (due)
        {
            rebuildPending.store(false, std::memory_order_release);
            rebuildGraph(false);
        }
    }
}

void OrvAudioProcessor::processorLayoutsChanged()
{
    // May run on whichever thread changes the bus layout: only the request is left here.
    requestGraphRebuild(false);
}

void OrvAudioProcessor::setManifoldConfig(const orv::manifold::GeneratorConfig& config)
{
    // Generated before the lock is taken: a manifold of 256 splats is not instant.
    const auto sanitised = orv::manifold::ManifoldGenerator::sanitise(config);
    auto newManifold = std::make_shared<const orv::manifold::GaussianManifold>(
        orv::manifold::ManifoldGenerator::generate(sanitised));

    {
        const juce::ScopedLock lock(chainLock);
        if (manifold != nullptr && sameConfiguration(manifoldConfig, sanitised))
            return; // the unused manifold is dropped after the lock is released
        manifoldConfig = sanitised;
        std::swap(manifold, newManifold);
    }
    // newManifold now holds the replaced manifold; graphs that still render it keep it alive.
    newManifold.reset();

    requestGraphRebuild(false);
    sendChangeMessage();
}

std::vector<std::shared_ptr<orv::engine::EffectSlot>> OrvAudioProcessor::getSlots() const
{
    const juce::ScopedLock lock(chainLock);
    return chain.slots;
}
