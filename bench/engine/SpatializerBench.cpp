#include "engine/Spatializer.h"
#include "engine/SpeakerLayouts.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace orv::engine;

namespace
{

Spatializer makeSpatializer(const SpeakerList& speakers)
{
    Spatializer spatializer;
    spatializer.configureSpeakers(speakers, static_cast<int>(speakers.size()));
    return spatializer;
}

// 256 voice directions spread over the whole sphere, as a rotated manifold would give.
std::vector<glm::vec3> voiceDirections()
{
    std::mt19937 engine(7);
    std::normal_distribution<float> normal;
    std::vector<glm::vec3> result;
    while (result.size() < 256)
    {
        const glm::vec3 p { normal(engine), normal(engine), normal(engine) };
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        if (length > 1e-3f)
            result.push_back(p / length);
    }
    return result;
}

SpeakerList layoutFor(int64_t which)
{
    switch (which)
    {
        case 0:  return SpeakerLayouts::create(LayoutPreset::surround916, 16);
        case 1:  return SpeakerLayouts::create(LayoutPreset::dome, 64);
        case 2:  return SpeakerLayouts::create(LayoutPreset::surround71, 8);
        default: return SpeakerLayouts::create(LayoutPreset::ring, 64);
    }
}

const char* layoutName(int64_t which)
{
    switch (which)
    {
        case 0:  return "9.1.6";
        case 1:  return "dome64";
        case 2:  return "7.1";
        default: return "ring64";
    }
}

} // namespace

// What the render graph spends on speaker gains per block: one call per voice, 256 voices.
// Budget: a small fraction of a 512-sample block at 48 kHz (10.7 ms).
static void BM_SpreadGains256Voices(benchmark::State& state)
{
    const Spatializer spatializer = makeSpatializer(layoutFor(state.range(0)));
    const float spread = static_cast<float>(state.range(1)) * 0.017453292f;
    const auto voices = voiceDirections();
    float gains[Spatializer::maxDirections];
    for (auto _ : state)
    {
        for (const auto& direction : voices)
        {
            spatializer.computeSpreadGains(direction, spread, gains);
            benchmark::DoNotOptimize(gains);
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(layoutName(state.range(0))) + ", spread " + std::to_string(state.range(1)) + " deg");
}
BENCHMARK(BM_SpreadGains256Voices)
    ->ArgNames({ "layout", "spreadDeg" })
    ->Args({ 0, 0 })
    ->Args({ 0, 30 })
    ->Args({ 1, 0 })
    ->Args({ 1, 30 })
    ->Args({ 2, 0 })
    ->Args({ 2, 30 })
    ->Args({ 3, 30 })
    ->Unit(benchmark::kMicrosecond);

// Building the tables runs on the message thread whenever a render graph is built; the
// candidate search is cubic in the number of speakers, 70 being the most that take part.
static void BM_ConfigureSpeakers(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const SpeakerList speakers = SpeakerLayouts::create(LayoutPreset::dome, count);
    for (auto _ : state)
    {
        Spatializer spatializer;
        spatializer.configureSpeakers(speakers, count);
        benchmark::DoNotOptimize(spatializer.triangles.data());
    }
}
BENCHMARK(BM_ConfigureSpeakers)->ArgName("domeSpeakers")->Arg(16)->Arg(64)->Arg(70)->Unit(benchmark::kMillisecond);
