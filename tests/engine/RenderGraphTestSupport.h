#pragma once

// Test-only effect and helpers for the render graph suites: an effect that records what the
// graph does to it (call order, seed, parameters, resets) and can be told to blow up.

#include "engine/EffectChainModel.h"
#include "engine/RenderGraph.h"
#include "manifold/GaussianManifold.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace orv::test
{

// Records the graph's calls. Multiplies the signal by its "gain" parameter. Once poisoned it
// adds a non-finite value to every sample of every block until it is reset, like an unstable
// filter whose state has blown up.
class ProbeEffect : public engine::EffectProcessor
{
public:
    static constexpr int numParameters = 3;

    // Global order of recorded events, so tests can compare "happened before" across calls.
    static int nextEvent()
    {
        static std::atomic<int> counter { 0 };
        return ++counter;
    }

    explicit ProbeEffect(int latencyToReport) : latency(latencyToReport) { createdAt = nextEvent(); }

    static engine::EffectDescriptor describe()
    {
        engine::EffectDescriptor d;
        d.id = "probe";
        d.name = "Probe";
        d.category = "Test";
        d.description = "Records what the render graph does to it.";
        d.parameters = {
            { "gain", "Gain", 0.0f, 2.0f, 1.0f, 1.0f, "", {}, {} },
            { "cutoff", "Cutoff", 20.0f, 20000.0f, 1000.0f, 0.25f, "Hz", {}, {} },
            { "mode", "Mode", 0.0f, 2.0f, 1.0f, 1.0f, "", juce::StringArray { "A", "B", "C" }, {} },
        };
        return d;
    }

    void prepare(double rate, int maxBlock) override
    {
        ++prepareCount;
        preparedAt = nextEvent();
        sampleRate = rate;
        maxBlockSize = maxBlock;
    }

    void reset() override
    {
        ++resetCount;
        resetAt = nextEvent();
        poison = 0.0f;
    }

    void setVoiceSeed(uint32_t newSeed) override
    {
        seed = newSeed;
        seededAt = nextEvent();
    }

    void setParameter(int index, float value) override
    {
        ++setCount;
        if (firstSetAt == 0)
            firstSetAt = nextEvent();
        lastSetAt = nextEvent();
        if (index >= 0 && index < numParameters)
            values[index] = value;
    }

    void process(float* samples, int numSamples) override
    {
        ++processCount;
        if (poisonNextBlock)
        {
            poison = poisonValue;
            poisonNextBlock = false;
        }
        for (int i = 0; i < numSamples; ++i)
            samples[i] = samples[i] * values[0] + poison;
    }

    int getLatencySamples() const override { return latency; }

    int latency = 0;
    int createdAt = 0, preparedAt = 0, seededAt = 0, firstSetAt = 0, lastSetAt = 0, resetAt = 0;
    int prepareCount = 0, resetCount = 0, setCount = 0, processCount = 0;
    double sampleRate = 0.0;
    int maxBlockSize = 0;
    uint32_t seed = 0;
    float values[numParameters] = { 1.0f, 1000.0f, 1.0f };

    bool poisonNextBlock = false;
    float poisonValue = std::numeric_limits<float>::quiet_NaN();
    float poison = 0.0f;
};

// A catalogue-like row for the probe; it must outlive every slot and graph using it.
inline engine::EffectRegistryEntry probeEntry(int latency = 0)
{
    return { ProbeEffect::describe(), [latency] { return std::unique_ptr<engine::EffectProcessor>(new ProbeEffect(latency)); } };
}

// A slot on any entry, with the descriptor's default values and bindings (as a new chain slot).
inline std::shared_ptr<engine::EffectSlot> makeSlot(const engine::EffectRegistryEntry& entry, int32_t slotId)
{
    auto slot = std::make_shared<engine::EffectSlot>();
    slot->entry = &entry;
    slot->slotId = slotId;
    for (const auto& parameter : entry.descriptor.parameters)
    {
        auto control = std::make_unique<engine::ParameterControl>();
        control->value = parameter.range().convertTo0to1(parameter.defaultValue);
        control->attribute = parameter.defaultBinding.attribute;
        control->invert = parameter.defaultBinding.invert;
        control->low = parameter.defaultBinding.low;
        control->high = parameter.defaultBinding.high;
        slot->controls.push_back(std::move(control));
    }
    return slot;
}

inline ProbeEffect& probeOf(const engine::RenderGraph& graph, size_t voice, size_t slot)
{
    return dynamic_cast<ProbeEffect&>(*graph.voices[voice]->processors[slot]);
}

// Fibonacci-sphere (or dome) manifold with one splat per hub.
inline std::shared_ptr<const manifold::GaussianManifold> hubManifold(int hubs, bool dome = false)
{
    manifold::GeneratorConfig config;
    config.shape = dome ? 1u : 0u;
    config.hubs = hubs;
    config.pointsPerHub = 1;
    return std::make_shared<const manifold::GaussianManifold>(manifold::ManifoldGenerator::generate(config));
}

// One splat per entry at the given position and normal, each on its own hub.
struct SplatPlacement
{
    glm::vec3 position { 0.0f, 0.0f, -1.0f };
    glm::vec3 normal { 0.0f, 0.0f, -1.0f };
    int32_t hubIndex = -1; // -1: the splat's own index
};

inline std::shared_ptr<const manifold::GaussianManifold> placedManifold(const std::vector<SplatPlacement>& placements,
                                                                      int hubCount = -1)
{
    manifold::GaussianManifold m;
    for (size_t i = 0; i < placements.size(); ++i)
    {
        manifold::GaussianSplat s;
        s.position = placements[i].position;
        s.normal = placements[i].normal;
        s.hubIndex = placements[i].hubIndex >= 0 ? placements[i].hubIndex : static_cast<int32_t>(i);
        s.density = s.eccentricity = s.shColor = s.curvature = s.random = 0.5f;
        s.scale = glm::vec3(0.1f);
        m.splats.push_back(s);
    }
    const int hubs = hubCount >= 0 ? hubCount : static_cast<int>(placements.size());
    for (int h = 0; h < hubs; ++h)
        m.hubCentres.push_back(h < static_cast<int>(placements.size()) ? placements[static_cast<size_t>(h)].position
                                                                       : glm::vec3(0.0f, 0.0f, -1.0f));
    return std::make_shared<const manifold::GaussianManifold>(std::move(m));
}

// Renders `input` through the graph in blocks of `blockSize`; one output vector per channel.
inline std::vector<std::vector<float>> renderSignal(engine::RenderGraph& graph, const std::vector<float>& input,
                                                    int blockSize, const engine::BlockControls& controls = {})
{
    const int channels = std::max(graph.numOutputs, 0);
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(input.size(), 0.0f));
    std::vector<float*> pointers(static_cast<size_t>(channels) + 1, nullptr);
    const int total = static_cast<int>(input.size());
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min(blockSize, total - start);
        for (int c = 0; c < channels; ++c)
            pointers[static_cast<size_t>(c)] = out[static_cast<size_t>(c)].data() + start;
        graph.render(input.data() + start, pointers.data(), n, controls);
    }
    return out;
}

} // namespace orv::test
