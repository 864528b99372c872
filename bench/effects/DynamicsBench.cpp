#include "effects/EffectRegistry.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace orv::engine;

// Gain, compressor, gate and distortion at their defaults on one voice, and on 256 voices (one
// instance and buffer each, as a render graph holds them), in blocks of 512 at 48 kHz.
// "per_sample" is the time per sample per instance.
namespace
{
constexpr int blockSize = 512;

const EffectRegistryEntry& row(const char* id)
{
    for (const auto& r : EffectRegistry::all())
        if (r.descriptor.id == id)
            return r;
    return EffectRegistry::all().front();
}

void runEffect(benchmark::State& state, const char* id)
{
    const int instances = static_cast<int>(state.range(0));
    const auto& entry = row(id);
    std::vector<std::unique_ptr<EffectProcessor>> effects;
    std::vector<std::vector<float>> buffers;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int i = 0; i < instances; ++i)
    {
        auto effect = entry.factory();
        effect->prepare(48000.0, blockSize);
        const auto& ps = entry.descriptor.parameters;
        for (size_t p = 0; p < ps.size(); ++p)
            effect->setParameter(static_cast<int>(p), ps[p].defaultValue);
        effect->reset();
        effects.push_back(std::move(effect));
        std::vector<float> buffer(blockSize);
        for (auto& s : buffer)
            s = noise(random);
        buffers.push_back(std::move(buffer));
    }
    std::vector<float> source = buffers.front();

    for (auto _ : state)
    {
        for (int i = 0; i < instances; ++i)
        {
            auto& buffer = buffers[size_t(i)];
            // Fresh input every block, so that the gain stages do not drive the buffer to zero.
            std::copy(source.begin(), source.end(), buffer.begin());
            effects[size_t(i)]->process(buffer.data(), blockSize);
        }
        benchmark::ClobberMemory();
    }
    const double samples = double(state.iterations()) * blockSize * instances;
    state.counters["per_sample"]
        = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

static void BM_GainEffect(benchmark::State& state) { runEffect(state, "gain"); }
static void BM_CompressorEffect(benchmark::State& state) { runEffect(state, "compressor"); }
static void BM_GateEffect(benchmark::State& state) { runEffect(state, "gate"); }
static void BM_DistortionEffect(benchmark::State& state) { runEffect(state, "distortion"); }

BENCHMARK(BM_GainEffect)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompressorEffect)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GateEffect)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DistortionEffect)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
