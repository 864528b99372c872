#include "effects/EffectRegistry.h"
#include "effects/LfoShapes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace orv::engine;

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

const EffectRegistryEntry& rowOf(const std::string& id)
{
    for (const auto& row : EffectRegistry::all())
        if (row.descriptor.id.toStdString() == id)
            return row;
    throw std::runtime_error("no effect " + id);
}

// One effect per voice at its default settings, as a chain slot of that many splats runs it:
// each voice has its own instance, seed and buffer, and the buffers are refilled with noise
// each block (the copy is part of the measured time, about 0.1 ns per sample).
void effectCost(benchmark::State& state, const std::string& id)
{
    const auto& row = rowOf(id);
    const auto voices = static_cast<size_t>(state.range(0));
    std::vector<std::unique_ptr<EffectProcessor>> instances;
    for (size_t v = 0; v < voices; ++v)
    {
        auto effect = row.factory();
        effect->prepare(sampleRate, blockSize);
        effect->setVoiceSeed(static_cast<uint32_t>(v * 2654435761u));
        const auto& parameters = row.descriptor.parameters;
        for (size_t i = 0; i < parameters.size(); ++i)
            effect->setParameter(static_cast<int>(i), parameters[i].defaultValue);
        // The oscillator effects' phase follows azimuth by default: spread it over the voices.
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i].id == "phase")
                effect->setParameter(static_cast<int>(i), static_cast<float>(v) / static_cast<float>(voices));
        effect->reset();
        instances.push_back(std::move(effect));
    }

    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> source(blockSize);
    for (auto& s : source)
        s = noise(random);
    std::vector<std::vector<float>> buffers(voices, std::vector<float>(blockSize));

    for (auto _ : state)
    {
        for (size_t v = 0; v < voices; ++v)
        {
            std::memcpy(buffers[v].data(), source.data(), sizeof(float) * blockSize);
            instances[v]->process(buffers[v].data(), blockSize);
        }
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * blockSize * static_cast<double>(voices);
    // Seconds per sample per voice (shown with an SI prefix: "7.5n" is 7.5 ns).
    state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Share of one core that this many voices take at 48 kHz (seconds of work per second of audio).
    state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / sampleRate,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void registerEffects()
{
    for (const char* id : { "decorrelate", "delay", "flanger", "chorus", "vibrato", "filter", "tilt", "wahwah",
                            "tremolo", "ringmod" })
        benchmark::RegisterBenchmark((std::string("BM_Effect/") + id).c_str(), effectCost, std::string(id))
            ->Arg(1)
            ->Arg(256)
            ->Unit(benchmark::kMicrosecond);
}

const int registered = (registerEffects(), 0);
} // namespace

// The oscillators' sine over a chunk of phases (as the swept delays and the tremolo evaluate
// it): the shared polynomial, which vectorises, against the library's single-precision sine.
static void BM_LfoSineChunk(benchmark::State& state)
{
    namespace detail = orv::engine::effects::detail;
    const bool library = state.range(0) == 1;
    alignas(32) float phases[detail::lfoChunk], values[detail::lfoChunk];
    for (int i = 0; i < detail::lfoChunk; ++i)
        phases[i] = 0.37f + static_cast<float>(i) * 0.011f;
    for (auto _ : state)
    {
        std::memcpy(values, phases, sizeof(values));
        if (library)
            for (float& v : values)
                v = std::sin(6.2831855f * v);
        else
            detail::sinesOfCycles(values);
        benchmark::DoNotOptimize(values);
        benchmark::ClobberMemory();
    }
    state.counters["per_sine"] = benchmark::Counter(static_cast<double>(state.iterations()) * detail::lfoChunk,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(library ? "std::sin" : "sinesOfCycles");
}
BENCHMARK(BM_LfoSineChunk)->Arg(0)->Arg(1);
