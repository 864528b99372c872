#include "manifold/GaussianManifold.h"
#include "manifold/SplatAttributes.h"

#include <benchmark/benchmark.h>

using namespace orv::manifold;

// generate() is quadratic in the splat count and runs on the message thread.
static void BM_GenerateManifold(benchmark::State& state)
{
    GeneratorConfig config;
    config.hubs = static_cast<int>(state.range(0));
    config.pointsPerHub = static_cast<int>(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(ManifoldGenerator::generate(config));
    state.counters["splats"] = static_cast<double>(config.hubs * config.pointsPerHub);
}
BENCHMARK(BM_GenerateManifold)->Args({ 64, 1 })->Args({ 64, 4 })->Args({ 256, 1 })->Unit(benchmark::kMicrosecond);

// The attribute rule runs per voice per block on the audio path.
static void BM_ComputeAttributes256(benchmark::State& state)
{
    GeneratorConfig config;
    config.hubs = 64;
    config.pointsPerHub = 4;
    const auto manifold = ManifoldGenerator::generate(config);
    const auto rotation = ManifoldRotator::matrix({ 0.3f, 0.4f, 0.5f });
    orv::params::AttributeValues values {};
    for (auto _ : state)
    {
        for (const auto& splat : manifold.splats)
        {
            orv::params::computeAttributes(splat, rotation, 64, values);
            benchmark::DoNotOptimize(values);
        }
    }
}
BENCHMARK(BM_ComputeAttributes256)->Unit(benchmark::kMicrosecond);
