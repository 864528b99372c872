#include "engine/RenderGraph.h"

#include "engine/AmbisonicEncoder.h"
#include "engine/AtmosObjects.h"
#include "engine/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace orv::engine
{

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float silenceThreshold = 1.0e-6f;

bool allFinite(const glm::mat3& m)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (! std::isfinite(m[c][r]))
                return false;
    return true;
}

// The processor builds the controls from host parameters, which are always finite; still, a
// non-finite rotation or spread would turn every voice's gains into NaN, so such values fall
// back to their neutral settings instead.
BlockControls sanitised(const BlockControls& controls)
{
    BlockControls result = controls;
    if (! allFinite(result.rotation))
        result.rotation = glm::mat3(1.0f);
    if (! std::isfinite(result.occlusion))
        result.occlusion = 0.0f;
    if (! std::isfinite(result.spreadRadians))
        result.spreadRadians = 0.0f;
    return result;
}

glm::vec3 rotate(const glm::mat3& m, const glm::vec3& p)
{
    glm::vec3 r;
    for (int row = 0; row < 3; ++row)
        r[row] = std::fma(m[2][row], p.z, std::fma(m[0][row], p.x, m[1][row] * p.y));
    return r;
}

// Gain ramps are evaluated in closed form, g(i) = target + step * (i + 1 - n): a straight line
// from the previous block's gain that lands exactly on the target at the last sample and,
// unlike a running sum, neither drifts nor carries a dependency from sample to sample, so the
// loops vectorise. The loops below step the whole-number positions i + 1 - n by eight, which
// is exact in single precision.
inline float rampGain(float target, float step, int i, int n)
{
    return std::fma(step, static_cast<float>(i + 1 - n), target);
}

// The occlusion low-pass, state += c (x - state), in place; returns the final state. A serial
// recurrence costs a full multiply-add latency per sample, which dominates a voice's cost, so
// it runs eight samples at a time: within a group every output is a fixed weighted sum of the
// group's inputs plus (1 - c)^(k + 1) times the state before the group. Only that last
// multiply-add depends on the previous group.
float lowpassInPlace(float* samples, int n, float c, float state)
{
    constexpr int lanes = 8;
    const float a = 1.0f - c;
    float carry[lanes];       // a^(k + 1)
    float taps[lanes][lanes]; // taps[j][k] = c a^(k - j) for k >= j, else 0
    float power = 1.0f;
    for (int k = 0; k < lanes; ++k)
    {
        for (int j = 0; j < lanes; ++j)
            taps[j][k] = 0.0f;
        power *= a;
        carry[k] = power;
    }
    for (int j = 0; j < lanes; ++j)
    {
        float weight = c;
        for (int k = j; k < lanes; ++k)
        {
            taps[j][k] = weight;
            weight *= a;
        }
    }

    int i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        float acc[lanes] = {};
#pragma GCC unroll 8
        for (int j = 0; j < lanes; ++j)
        {
            const float x = samples[i + j];
            for (int k = 0; k < lanes; ++k)
                acc[k] = std::fma(taps[j][k], x, acc[k]);
        }
        for (int k = 0; k < lanes; ++k)
            samples[i + k] = std::fma(carry[k], state, acc[k]);
        state = samples[i + lanes - 1];
    }
    for (; i < n; ++i)
    {
        state = std::fma(c, samples[i] - state, state);
        samples[i] = state;
    }
    return state;
}

// Multiplies the block by the ramp in place and returns its peak magnitude; clears `finite`
// when any resulting sample is NaN or infinite.
float applyRamp(float* samples, int n, float target, float step, bool& finite)
{
    constexpr int lanes = 8;
    constexpr float largest = std::numeric_limits<float>::max();
    float peaks[lanes] = {};
    int nonFinite[lanes] = {};
    float position[lanes];
    for (int j = 0; j < lanes; ++j)
        position[j] = static_cast<float>(j + 1 - n);
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int j = 0; j < lanes; ++j)
        {
            const float y = std::fma(step, position[j], target) * samples[i + j];
            position[j] += static_cast<float>(lanes);
            samples[i + j] = y;
            const float magnitude = std::fabs(y);
            peaks[j] = magnitude > peaks[j] ? magnitude : peaks[j];
            nonFinite[j] |= ! (magnitude <= largest);
        }
    for (; i < n; ++i)
    {
        const float y = rampGain(target, step, i, n) * samples[i];
        samples[i] = y;
        const float magnitude = std::fabs(y);
        peaks[0] = magnitude > peaks[0] ? magnitude : peaks[0];
        nonFinite[0] |= ! (magnitude <= largest);
    }
    float peak = 0.0f;
    for (int j = 0; j < lanes; ++j)
    {
        peak = std::max(peak, peaks[j]);
        if (nonFinite[j] != 0)
            finite = false;
    }
    return peak;
}

// out += samples * ramp, one fused multiply-add per sample, in groups of eight that the
// compiler turns into vector operations.
void mixRamp(const float* __restrict samples, float* __restrict out, int n, float target, float step)
{
    constexpr int lanes = 8;
    float position[lanes];
    for (int j = 0; j < lanes; ++j)
        position[j] = static_cast<float>(j + 1 - n);
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int j = 0; j < lanes; ++j)
        {
            out[i + j] = std::fma(samples[i + j], std::fma(step, position[j], target), out[i + j]);
            position[j] += static_cast<float>(lanes);
        }
    for (; i < n; ++i)
        out[i] = std::fma(samples[i], rampGain(target, step, i, n), out[i]);
}

const EffectRegistryEntry& entryWithFactory(const EffectSlot& slot)
{
    if (slot.entry == nullptr || ! slot.entry->factory)
        throw std::bad_function_call();
    return *slot.entry;
}

std::unique_ptr<EffectProcessor> newInstance(const EffectSlot& slot)
{
    auto instance = entryWithFactory(slot).factory();
    if (instance == nullptr)
        throw std::logic_error("effect factory returned no instance");
    return instance;
}
} // namespace

uint32_t RenderGraph::voiceSeed(uint32_t slotId, uint32_t voiceIndex)
{
    uint32_t h = slotId * 0x85EBCA6Bu;
    h ^= voiceIndex * 0x9E3779B1u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    return h ^ (h >> 15);
}

std::unique_ptr<RenderGraph> RenderGraph::build(const GraphSpec& spec)
{
    auto graph = std::make_unique<RenderGraph>();

    graph->manifold = spec.manifold != nullptr ? spec.manifold : std::make_shared<const manifold::GaussianManifold>();
    const auto& manifold = *graph->manifold;

    // A hole in the slot list has nothing to render; dropping it keeps the voices' processor
    // lists and the ranges index-aligned with `chain`.
    graph->chain.reserve(spec.chain.size());
    for (const auto& slot : spec.chain)
        if (slot != nullptr)
            graph->chain.push_back(slot);

    graph->sampleRate = spec.sampleRate > 0.0 && std::isfinite(spec.sampleRate) ? spec.sampleRate : 48000.0;
    graph->blockSize = std::max(spec.maxBlockSize, 1);
    graph->numOutputs = std::max(spec.numOutputs, 0);
    graph->numHubs = std::max(static_cast<int32_t>(manifold.hubCentres.size()), 1);

    auto& spatializer = graph->spatializer;
    switch (spec.renderMode)
    {
        case Spatializer::directMode:
            spatializer.hubChannels = AtmosObjects::groupHubs(manifold, graph->numOutputs, spec.domeObjects);
            spatializer.renderMode = Spatializer::directMode;
            spatializer.numOutputs = graph->numOutputs;
            spatializer.is3D = false;
            break;
        case Spatializer::ambisonicMode:
            spatializer.renderMode = Spatializer::ambisonicMode;
            spatializer.numOutputs = graph->numOutputs;
            spatializer.ambisonicOrder = std::clamp(spec.ambisonicOrder, 1, AmbisonicEncoder::maxOrder);
            break;
        case Spatializer::speakerMode:
            spatializer.renderMode = Spatializer::speakerMode;
            spatializer.configureSpeakers(spec.speakers, graph->numOutputs); // keeps a copy of the layout
            break;
        default:
            break; // unconfigured: no output count, so every voice stays silent
    }

    size_t totalParameters = 0;
    graph->ranges.reserve(graph->chain.size());
    for (const auto& slot : graph->chain)
    {
        const auto& parameters = entryWithFactory(*slot).descriptor.parameters;
        std::vector<params::ParameterRange> slotRanges;
        slotRanges.reserve(parameters.size());
        for (const auto& parameter : parameters)
            slotRanges.push_back(parameter.range());
        totalParameters += slotRanges.size();
        graph->ranges.push_back(std::move(slotRanges));
    }

    const size_t numSplats = manifold.splats.size();
    graph->voiceNorm = numSplats > 0 ? 1.0f / std::sqrt(static_cast<float>(numSplats)) : 1.0f;
    graph->levelDecay = static_cast<float>(
        std::pow(0.1, static_cast<double>(graph->blockSize) / (graph->sampleRate * 0.3)));

    const auto blockLength = static_cast<size_t>(graph->blockSize);
    const auto outputCount = static_cast<size_t>(graph->numOutputs);
    graph->voices.reserve(numSplats);
    for (size_t i = 0; i < numSplats; ++i)
    {
        auto voice = std::make_unique<Voice>();
        voice->splat = manifold.splats[i];
        voice->buffer.assign(blockLength, 0.0f);
        voice->gains.assign(outputCount, 0.0f);
        voice->targetGains.assign(outputCount, 0.0f);
        voice->lastValues.assign(totalParameters, 0.0f);
        params::computeAttributes(voice->splat, glm::mat3(1.0f), graph->numHubs, voice->attributes);

        voice->processors.reserve(graph->chain.size());
        for (const auto& slot : graph->chain)
        {
            auto processor = newInstance(*slot);
            processor->prepare(graph->sampleRate, graph->blockSize);
            processor->setVoiceSeed(voiceSeed(static_cast<uint32_t>(slot->slotId), static_cast<uint32_t>(i)));
            // Every other voice finishes a frame that ends a block at the start of the next one.
            processor->setFrameWorkDeferred(i % 2 == 1);
            voice->processors.push_back(std::move(processor));
        }

        graph->updateParameters(*voice);
        for (auto& processor : voice->processors)
            processor->reset();
        graph->voices.push_back(std::move(voice));
    }

    // The first slot of every voice is fed the graph's input: where its type can share its
    // analysis of that input, it is done once per block for all voices.
    if (spec.shareFirstEffectAnalysis && ! graph->voices.empty() && ! graph->chain.empty())
    {
        graph->firstEffectAnalysis = graph->voices.front()->processors.front()->createSharedInputAnalysis();
        if (graph->firstEffectAnalysis != nullptr)
            for (auto& voice : graph->voices)
                if (! voice->processors.front()->shareInputAnalysis(*graph->firstEffectAnalysis))
                    throw std::logic_error("an effect instance refused its own type's shared analysis");
    }
    graph->slotActive.assign(graph->chain.size(), 1);

    // Every slot's delay counts, bypassed ones too, so the reported latency does not jump
    // when the user toggles a bypass.
    for (const auto& slot : graph->chain)
    {
        auto probe = newInstance(*slot);
        probe->prepare(graph->sampleRate, graph->blockSize);
        graph->latencySamples += probe->getLatencySamples();
    }

    const int bufferCount = std::max(spec.numThreads, 1);
    graph->threadBuffers.reserve(static_cast<size_t>(bufferCount));
    for (int t = 0; t < bufferCount; ++t)
    {
        graph->threadBuffers.emplace_back(std::max(graph->numOutputs, 1), graph->blockSize);
        graph->threadBuffers.back().clear();
    }

    return graph;
}

void RenderGraph::updateParameters(Voice& voice)
{
    size_t k = 0;
    for (size_t s = 0; s < chain.size(); ++s)
    {
        const auto& controls = chain[s]->controls;
        const auto& slotRanges = ranges[s];
        EffectProcessor& processor = *voice.processors[s];
        for (size_t p = 0; p < slotRanges.size(); ++p, ++k)
        {
            const ParameterControl* control = p < controls.size() ? controls[p].get() : nullptr;
            if (control == nullptr)
                continue;
            const float x = params::boundValue(control->value.load(std::memory_order_relaxed), control->loadBinding(),
                                               voice.attributes);
            const float v = slotRanges[p].convertFrom0to1(x);
            if (voice.firstBlock || v != voice.lastValues[k])
            {
                voice.lastValues[k] = v;
                processor.setParameter(static_cast<int>(p), v);
            }
        }
    }
}

void RenderGraph::voiceTask(void* context, int taskIndex, int threadIndex)
{
    auto& graph = *static_cast<RenderGraph*>(context);
    graph.renderVoice(*graph.voices[static_cast<size_t>(taskIndex)], threadIndex);
}

void RenderGraph::renderVoice(Voice& voice, int threadIndex)
{
    const int n = numSamples;
    const glm::mat3& rotation = blockControls.rotation;
    float* samples = voice.buffer.data();

    if (input != nullptr)
        std::memcpy(samples, input, static_cast<size_t>(n) * sizeof(float));
    else
        std::fill(samples, samples + n, 0.0f);

    params::computeAttributes(voice.splat, rotation, numHubs, voice.attributes);
    updateParameters(voice);

    for (size_t s = 0; s < chain.size(); ++s)
        if (slotActive[s] != 0)
            voice.processors[s]->process(samples, n);

    // Occlusion: a splat turned away from the front is muffled and attenuated.
    const float facing = voice.attributes[static_cast<size_t>(params::SplatAttribute::facing)];
    const float occlusion = blockControls.occlusion;
    const float amount = params::clamp01(occlusion) * (1.0f - facing);
    const float targetOcclusionGain = std::fma(amount, -0.7f, 1.0f);
    float coefficient = 1.0f;
    if (! (occlusion * (1.0f - facing) < 0.001f))
    {
        const float cutoff = std::min(std::pow(0.06f, amount) * 20000.0f, static_cast<float>(sampleRate * 0.45));
        coefficient = 1.0f - std::exp((cutoff * -twoPi) / static_cast<float>(sampleRate));
    }

    float state = voice.lowpassState;
    if (coefficient < 1.0f)
    {
        state = lowpassInPlace(samples, n, coefficient, state);
    }
    else if (n > 0)
    {
        state = samples[n - 1]; // no filtering: the filter follows its input
    }

    const float startOcclusionGain = voice.firstBlock ? targetOcclusionGain : voice.occlusionGain;
    const float occlusionStep = (targetOcclusionGain - startOcclusionGain) / static_cast<float>(n);
    bool blockFinite = true;
    const float peak = applyRamp(samples, n, targetOcclusionGain, occlusionStep, blockFinite);
    voice.occlusionGain = targetOcclusionGain;
    voice.lowpassState = std::isfinite(state) ? state : 0.0f;

    const float previousLevel = voice.level.load(std::memory_order_relaxed);

    const int outputs = numOutputs;
    float* targets = voice.targetGains.data();
    if (spatializer.numOutputs >= 1)
    {
        std::fill(targets, targets + outputs, 0.0f);
        const glm::vec3 position = rotate(rotation, voice.splat.position);
        switch (spatializer.renderMode)
        {
            case Spatializer::speakerMode:
            {
                float directionGains[Spatializer::maxDirections];
                spatializer.computeSpreadGains(position, blockControls.spreadRadians, directionGains);
                const size_t numDirections =
                    std::min(spatializer.directions.size(), static_cast<size_t>(Spatializer::maxDirections));
                for (size_t d = 0; d < numDirections; ++d)
                {
                    const int channel = spatializer.directionChannels[d];
                    if (channel >= 0 && channel < outputs)
                        targets[channel] = directionGains[d];
                }
                break;
            }
            case Spatializer::ambisonicMode:
                AmbisonicEncoder::encode(position, spatializer.ambisonicOrder, blockControls.spreadRadians, targets,
                                         outputs);
                break;
            case Spatializer::directMode:
            {
                const int hub = std::max(voice.splat.hubIndex, 0);
                const auto& table = spatializer.hubChannels;
                int channel = static_cast<size_t>(hub) < table.size() ? table[static_cast<size_t>(hub)] : hub;
                channel %= outputs;
                if (channel < 0)
                    channel += outputs;
                targets[channel] = 1.0f;
                break;
            }
            default:
                break;
        }
    }
    for (int o = 0; o < outputs && blockFinite; ++o)
        blockFinite = std::isfinite(targets[o]);

    if (! blockFinite)
    {
        // One effect blowing up must not reach the speakers, nor stay stuck in the voice:
        // this block is silent, the effects start afresh, and the next block fades the
        // voice back in from silence.
        for (auto& processor : voice.processors)
            processor->reset();
        std::fill(voice.gains.begin(), voice.gains.end(), 0.0f);
        voice.level.store(levelDecay * previousLevel, std::memory_order_relaxed);
        voice.firstBlock = false;
        return;
    }

    voice.level.store(std::max(peak, levelDecay * previousLevel), std::memory_order_relaxed);

    auto& mix = threadBuffers[static_cast<size_t>(threadIndex)];
    for (int o = 0; o < outputs; ++o)
    {
        const float target = targets[o] * voiceNorm;
        const float start = voice.firstBlock ? target : voice.gains[static_cast<size_t>(o)];
        voice.gains[static_cast<size_t>(o)] = target;
        if (std::fabs(start) < silenceThreshold && std::fabs(target) < silenceThreshold)
            continue;

        const float step = (target - start) / static_cast<float>(n);
        mixRamp(samples, mix.getWritePointer(o), n, target, step);
    }

    voice.firstBlock = false;
}

int RenderGraph::beginBlock(const float* monoInput, float* const* outputs, int numSamplesRequested,
                            const BlockControls& controls)
{
    const int n = std::min(blockSize, numSamplesRequested);
    for (int o = 0; o < numOutputs && n > 0; ++o)
        juce::FloatVectorOperations::clear(outputs[o], n);
    if (n < 1 || voices.empty())
        return 0;

    input = monoInput;
    numSamples = n;
    blockControls = sanitised(controls);
    for (size_t s = 0; s < chain.size(); ++s)
        slotActive[s] = chain[s]->bypassed.load(std::memory_order_relaxed) ? 0 : 1;
    // Before any voice runs: the voices' first effects read what this takes.
    if (firstEffectAnalysis != nullptr && slotActive.front() != 0)
        firstEffectAnalysis->analyse(monoInput, n);
    return n;
}

void RenderGraph::clearThreadBuffers(int usedBuffers, int n)
{
    for (int t = 0; t < usedBuffers; ++t)
        threadBuffers[static_cast<size_t>(t)].clear(0, n);
}

void RenderGraph::sumThreadBuffers(float* const* outputs, int usedBuffers, int n) const
{
    for (int t = 0; t < usedBuffers; ++t)
    {
        const auto& mix = threadBuffers[static_cast<size_t>(t)];
        if (mix.hasBeenCleared())
            continue; // no voice mixed into it: all zeros
        for (int o = 0; o < numOutputs; ++o)
            juce::FloatVectorOperations::add(outputs[o], mix.getReadPointer(o), n);
    }
}

void RenderGraph::renderSerially()
{
    for (size_t v = 0; v < voices.size(); ++v)
        voiceTask(this, static_cast<int>(v), 0);
}

void RenderGraph::render(const float* monoInput, float* const* outputs, int numSamplesRequested,
                         const BlockControls& controls)
{
    const int n = beginBlock(monoInput, outputs, numSamplesRequested, controls);
    if (n < 1)
        return;

    constexpr int usedBuffers = 1;
    clearThreadBuffers(usedBuffers, n);
    renderSerially();
    sumThreadBuffers(outputs, usedBuffers, n);
}

void RenderGraph::render(const float* monoInput, float* const* outputs, int numSamplesRequested,
                         const BlockControls& controls, WorkerPool& pool)
{
    const int n = beginBlock(monoInput, outputs, numSamplesRequested, controls);
    if (n < 1)
        return;

    const int workers = pool.numWorkers();
    const int buffers = static_cast<int>(threadBuffers.size());
    const int usedBuffers = std::min(buffers, workers + 1);
    clearThreadBuffers(usedBuffers, n);
    // Every thread of the pool needs a buffer of its own; a graph built for fewer threads
    // than the pool has is rendered on this thread alone.
    if (workers < buffers)
        pool.runTasks(static_cast<int>(voices.size()), &RenderGraph::voiceTask, this);
    else
        renderSerially();
    sumThreadBuffers(outputs, usedBuffers, n);
}

} // namespace orv::engine
