// The engine host under concurrency: a message thread publishing graphs as fast as it can
// while an audio thread renders through the workers (checked by ThreadSanitizer in the tsan
// build), and the audio path checked for allocations, frees and locks on every thread.

#include "RenderGraphTestSupport.h"

#include "effects/EffectRegistry.h"
#include "engine/SpeakerLayouts.h"
#include "engine/SplatEngine.h"
#include "support/AllocationGuard.h"
#include "support/WorkerRendezvous.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orv::engine;

namespace
{
constexpr int maxBlock = 512;
constexpr int maxChannels = 16;

// Wraps a catalogue effect and keeps a count of live instances, so that a graph lost or freed
// twice anywhere in the hand-over shows up as a count that does not return to zero.
class CountedEffect : public EffectProcessor
{
public:
    CountedEffect(std::unique_ptr<EffectProcessor> wrapped, std::atomic<int>& liveCount)
        : inner(std::move(wrapped)), live(liveCount)
    {
        live.fetch_add(1);
    }
    ~CountedEffect() override { live.fetch_sub(1); }

    void prepare(double rate, int block) override { inner->prepare(rate, block); }
    void reset() override { inner->reset(); }
    void setVoiceSeed(uint32_t seed) override { inner->setVoiceSeed(seed); }
    void setParameter(int index, float value) override { inner->setParameter(index, value); }
    void process(float* samples, int n) override { inner->process(samples, n); }
    int getLatencySamples() const override { return inner->getLatencySamples(); }

private:
    std::unique_ptr<EffectProcessor> inner;
    std::atomic<int>& live;
};

// Catalogue rows whose instances are counted; indexes follow the catalogue.
struct CountedCatalogue
{
    std::atomic<int> live { 0 };
    std::vector<EffectRegistryEntry> rows;

    CountedCatalogue()
    {
        const auto& all = EffectRegistry::all();
        rows.reserve(all.size());
        for (const auto& row : all)
        {
            const auto* original = &row;
            rows.push_back({ row.descriptor, [original, this] {
                                return std::unique_ptr<EffectProcessor>(new CountedEffect(original->factory(), live));
                            } });
        }
    }

    const EffectRegistryEntry& row(const char* id) const
    {
        for (const auto& r : rows)
            if (r.descriptor.id == id)
                return r;
        throw std::invalid_argument(id);
    }
};

std::shared_ptr<EffectSlot> slotOf(const EffectRegistryEntry& entry, int32_t id) { return orv::test::makeSlot(entry, id); }

// The study's chain: spectral shimmer with its default bindings, tilt bound to SH colour.
std::vector<std::shared_ptr<EffectSlot>> defaultChain(const CountedCatalogue& catalogue, int32_t& nextId)
{
    auto shimmer = slotOf(catalogue.row("shimmer"), nextId++);
    auto tilt = slotOf(catalogue.row("tilt"), nextId++);
    auto& control = *tilt->controls[0];
    control.low = 0.3f;
    control.high = 0.7f;
    control.attribute = orv::params::SplatAttribute::shColor;
    return { shimmer, tilt };
}

std::shared_ptr<const orv::manifold::GaussianManifold> manifoldOf(int hubs, int pointsPerHub, uint32_t seed)
{
    orv::manifold::GeneratorConfig config;
    config.hubs = hubs;
    config.pointsPerHub = pointsPerHub;
    config.seed = seed;
    return std::make_shared<const orv::manifold::GaussianManifold>(orv::manifold::ManifoldGenerator::generate(config));
}

// A graph of one of the three output modes with the given channel count.
GraphSpec specFor(int mode, int outputs, int threads)
{
    GraphSpec spec;
    spec.renderMode = mode;
    spec.maxBlockSize = maxBlock;
    spec.numThreads = threads;
    spec.numOutputs = outputs;
    if (mode == 0)
    {
        const LayoutPreset preset = outputs == 12 ? LayoutPreset::surround714
                                   : outputs == 6 ? LayoutPreset::surround51
                                   : outputs == 2 ? LayoutPreset::stereo
                                                  : LayoutPreset::ring;
        spec.speakers = SpeakerLayouts::create(preset, outputs);
    }
    else if (mode == 1)
    {
        spec.ambisonicOrder = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(outputs)))) - 1;
    }
    return spec;
}

BlockControls spinning(int block)
{
    BlockControls controls;
    controls.rotation = orv::manifold::ManifoldRotator::matrix({ 0.03f * static_cast<float>(block), 0.2f, 0.0f });
    controls.occlusion = 0.4f;
    controls.spreadRadians = 0.17f;
    return controls;
}

WorkerPoolOptions poolWith(int workers, int idleWaitMs = 200)
{
    WorkerPoolOptions options;
    options.numWorkers = workers;
    options.realtime = false;
    options.idleWaitMs = idleWaitMs;
    return options;
}

struct PoolCase
{
    const char* name;
    int workers; // negative: as many as the machine's cores give
};

void PrintTo(const PoolCase& c, std::ostream* out) { *out << c.name; }

std::string nameOf(const ::testing::TestParamInfo<PoolCase>& info) { return info.param.name; }

const PoolCase poolCases[] = { { "NoWorkers", 0 }, { "ThreeWorkers", 3 }, { "MachineWorkers", -1 } };

// What the audio thread found wrong; written by the audio thread only, read after it joined.
struct AudioFindings
{
    int blocks = 0;
    int handOvers = 0;
    int queueFullBlocks = 0;
    int silentBlocks = 0;
    std::string firstFault;
    int faults = 0;

    void fault(const std::string& what)
    {
        if (faults++ == 0)
            firstFault = what;
    }
};
} // namespace

class SplatEngineStress : public ::testing::TestWithParam<PoolCase>
{
};

// One thread publishes graphs of varying size, mode, channel count and real effect chains as
// fast as it can and collects garbage (sometimes letting the retire queue fill), while another
// renders blocks of varying length through renderBlock. Every block must be finite, silent
// beyond the current graph's outputs, and silent altogether when the graph is wider than the
// block; afterwards no effect instance may be left alive or freed twice.
TEST_P(SplatEngineStress, PublishingWhileRenderingKeepsEveryBlockSound)
{
    CountedCatalogue catalogue;
    {
        auto engine = std::make_unique<SplatEngine>(poolWith(GetParam().workers));
        const int threads = engine->pool.numWorkers() + 1;
        engine->prepareFadeBuffer(maxChannels, maxBlock);

        int32_t nextSlotId = 1;
        {
            auto spec = specFor(0, 12, threads);
            spec.manifold = manifoldOf(16, 1, 1);
            spec.chain = defaultChain(catalogue, nextSlotId);
            engine->installNow(RenderGraph::build(spec));
        }

        const char* effectIds[] = { "gain", "filter", "tilt", "delay", "decorrelate", "chorus", "compressor",
                                    "distortion", "tremolo", "shimmer", "pitchshift", "wahwah", "ringmod" };
        const int shapes[][2] = { { 0, 12 }, { 0, 6 }, { 0, 2 }, { 0, 5 }, { 1, 4 },  { 1, 9 },
                                  { 1, 16 }, { 2, 1 }, { 2, 8 }, { 2, 16 }, { 2, 3 } };

        const auto input = orv::test::whiteNoise(maxBlock, 17, 0.5f);
        std::atomic<bool> stop { false };
        AudioFindings findings;

        std::thread audio([&] {
            std::mt19937 random(7u);
            std::uniform_int_distribution<int> anyLength(1, maxBlock);
            std::uniform_int_distribution<int> fewChannels(1, maxChannels - 1);
            std::vector<std::vector<float>> out(maxChannels, std::vector<float>(maxBlock));
            std::vector<float*> pointers;
            for (auto& channel : out)
                pointers.push_back(channel.data());
            const RenderGraph* previous = nullptr;

            while (! stop.load())
            {
                const int block = findings.blocks++;
                const int n = block % 3 == 0 ? maxBlock : anyLength(random);
                const int numCh = block % 5 == 4 ? fewChannels(random) : maxChannels;
                for (auto& channel : out)
                    std::fill(channel.begin(), channel.end(), 1.0e6f); // what a host may leave there
                if (engine->retiredFifo.getFreeSpace() == 0)
                    ++findings.queueFullBlocks;

                engine->renderBlock(input.data(), pointers.data(), numCh, n, spinning(block));

                // Only this thread changes the current graph, and graphs are freed only after
                // it retired them, so the graph is safe to read here.
                const RenderGraph* current = engine->currentGraph.load(std::memory_order_relaxed);
                if (current != previous)
                    ++findings.handOvers;
                previous = current;
                const int audible = current == nullptr || current->numOutputs > numCh ? 0 : current->numOutputs;
                if (audible == 0)
                    ++findings.silentBlocks;

                for (int c = 0; c < numCh; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        const float x = out[static_cast<size_t>(c)][static_cast<size_t>(i)];
                        if (! std::isfinite(x) || std::fabs(x) > 100.0f)
                            findings.fault("block " + std::to_string(block) + ": sample " + std::to_string(x)
                                           + " on channel " + std::to_string(c));
                        else if (c >= audible && x != 0.0f)
                            findings.fault("block " + std::to_string(block) + ": channel " + std::to_string(c)
                                           + " beyond the graph's " + std::to_string(audible) + " outputs not silent");
                    }
                for (int c = numCh; c < maxChannels; ++c)
                    if (out[static_cast<size_t>(c)][0] != 1.0e6f)
                        findings.fault("block " + std::to_string(block) + ": wrote channel " + std::to_string(c)
                                       + " beyond the " + std::to_string(numCh) + " usable");
            }
        });

        // This thread is the message thread.
        std::mt19937 random(11u);
        std::uniform_int_distribution<int> anyShape(0, static_cast<int>(std::size(shapes)) - 1);
        std::uniform_int_distribution<int> anyEffect(0, static_cast<int>(std::size(effectIds)) - 1);
        std::uniform_int_distribution<int> chainLength(0, 3);
        std::uniform_int_distribution<int> hubCount(1, 24);
        std::uniform_int_distribution<int> percent(0, 99);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        int published = 0;
        int holdCollection = 0;
        while (std::chrono::steady_clock::now() < deadline)
        {
            const auto& shape = shapes[anyShape(random)];
            auto spec = specFor(shape[0], shape[1], threads);
            spec.manifold = manifoldOf(hubCount(random), 1 + percent(random) % 2, static_cast<uint32_t>(published));
            if (percent(random) < 15)
                spec.chain = defaultChain(catalogue, nextSlotId);
            else
                for (int k = chainLength(random); k > 0; --k)
                    spec.chain.push_back(slotOf(catalogue.row(effectIds[anyEffect(random)]), nextSlotId++));
            engine->publish(RenderGraph::build(spec));
            ++published;

            // Now and then the timer stalls for a while and the retire queue fills up.
            if (holdCollection > 0)
                --holdCollection;
            else if (percent(random) < 3)
                holdCollection = 80;
            else
                engine->collectGarbage();
        }
        stop = true;
        audio.join();

        EXPECT_EQ(findings.faults, 0) << findings.firstFault;
        EXPECT_GT(published, 1);
        EXPECT_GT(findings.handOvers, 1) << "the audio thread never took a published graph";
        RecordProperty("blocks", findings.blocks);
        RecordProperty("published", published);
        RecordProperty("handOvers", findings.handOvers);
        RecordProperty("queueFullBlocks", findings.queueFullBlocks);
        RecordProperty("silentBlocks", findings.silentBlocks);
    }
    EXPECT_EQ(catalogue.live.load(), 0) << "effect instances left alive after the engine was destroyed";
}

INSTANTIATE_TEST_SUITE_P(Pools, SplatEngineStress, ::testing::ValuesIn(poolCases), nameOf);

//==============================================================================
class SplatEngineRealtime : public ::testing::TestWithParam<PoolCase>
{
};


// Blocks through renderBlock with real effects: steady blocks, cross-fades, fade-ins, a graph
// too wide for the block, and sub-blocks of every length. Nothing on the audio thread or inside
// the workers' task loop may allocate, free or lock; the only locks are the wake-up signals
// (on the audio thread one per render for each of workers 1 to 3 it wakes, exact; the workers
// wake each other) and each woken worker's return to its wait (bounded on all threads).
TEST_P(SplatEngineRealtime, RenderBlockNeitherAllocatesNorFreesNorLocks)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    CountedCatalogue catalogue;
    SplatEngine engine(poolWith(GetParam().workers, 60000)); // no idle wake-ups to blur the count
    ASSERT_TRUE(orv::test::gatherEveryThread(engine.pool)) << "a worker never took part";
    const int workers = engine.pool.numWorkers();
    const int threads = workers + 1;
    engine.prepareFadeBuffer(maxChannels, maxBlock);

    int32_t nextSlotId = 1;
    auto graphWith = [&](int mode, int outputs, std::vector<const char*> ids, bool studyChain) {
        auto spec = specFor(mode, outputs, threads);
        spec.manifold = manifoldOf(16, 2, 3);
        if (studyChain)
            spec.chain = defaultChain(catalogue, nextSlotId);
        for (const char* id : ids)
            spec.chain.push_back(slotOf(catalogue.row(id), nextSlotId++));
        return RenderGraph::build(spec);
    };
    auto first = graphWith(0, 12, {}, true);
    auto second = graphWith(1, 16, { "pitchshift", "delay", "chorus", "compressor", "wahwah" }, false);
    auto third = graphWith(2, 16, { "filter", "decorrelate", "flanger", "vibrato", "gate", "robot" }, false);
    auto fourth = graphWith(2, 8, { "whisper", "distortion", "ringmod", "tremolo", "gain" }, true);
    const int voices = static_cast<int>(first->voices.size());
    const int64_t wakesPerRender = std::min(voices - 1, workers);
    const int64_t audioThreadSignalsPerRender = std::min<int64_t>(wakesPerRender, 3);

    const auto input = orv::test::lowpassedNoise(maxBlock, 4000.0, 48000.0, 3, 0.5f);
    std::vector<std::vector<float>> out(maxChannels, std::vector<float>(maxBlock));
    std::vector<float*> pointers;
    for (auto& channel : out)
        pointers.push_back(channel.data());

    engine.installNow(std::move(first));

    // What each block does: hand a graph over first (publish), render with numCh channels
    // and n samples; `renders` is how many graph renders the block costs.
    struct Step
    {
        std::unique_ptr<RenderGraph>* publish;
        int numCh;
        int n;
        int renders;
    };
    const Step steps[] = {
        { nullptr, 16, 512, 1 },  // fade-in of the installed graph
        { nullptr, 16, 512, 1 },  { nullptr, 16, 1, 1 },  { nullptr, 16, 333, 1 },
        { &second, 16, 512, 2 },  // cross-fade 12 -> 16 channels
        { nullptr, 16, 512, 1 },  { nullptr, 16, 64, 1 },
        { &third, 12, 512, 0 },   // too wide for 12 channels: silent, taken over
        { nullptr, 16, 512, 1 },  { nullptr, 16, 7, 1 },
        { &fourth, 16, 1, 2 },    // one-sample cross-fade 16 -> 8 channels
        { nullptr, 16, 512, 1 },  { nullptr, 8, 512, 1 }, { nullptr, 16, 200, 1 },
    };

    orv::test::AllocationGuard everywhere(orv::test::AllocationGuard::Scope::allThreads);
    int64_t totalWakes = 0;
    for (size_t s = 0; s < std::size(steps); ++s)
    {
        const auto& step = steps[s];
        if (step.publish != nullptr)
            engine.publish(std::move(*step.publish)); // the pending slot is empty: nothing freed

        orv::test::AllocationGuard audioThread;
        engine.renderBlock(input.data(), pointers.data(), step.numCh, step.n, spinning(static_cast<int>(s)));
        const auto onAudio = audioThread.violations();
        const int64_t wakes = step.renders * wakesPerRender;
        totalWakes += wakes;
        EXPECT_EQ(onAudio.allocations, 0) << "step " << s;
        EXPECT_EQ(onAudio.frees, 0) << "step " << s;
        EXPECT_EQ(onAudio.mutexLocks, step.renders * audioThreadSignalsPerRender) << "step " << s;
    }
    const auto onAll = everywhere.violations();
    EXPECT_EQ(onAll.allocations, 0);
    EXPECT_EQ(onAll.frees, 0);
    EXPECT_LE(onAll.mutexLocks, 2 * totalWakes + workers);

    double energy = 0.0;
    for (int c = 0; c < 8; ++c)
        energy += orv::test::rms(out[static_cast<size_t>(c)].data(), 200);
    EXPECT_GT(energy, 1e-6) << "the last graph rendered nothing";

    engine.collectGarbage(); // the retired graphs are freed here, on the message thread
}

INSTANTIATE_TEST_SUITE_P(Pools, SplatEngineRealtime,
                         ::testing::Values(PoolCase { "NoWorkers", 0 }, PoolCase { "ThreeWorkers", 3 }), nameOf);
