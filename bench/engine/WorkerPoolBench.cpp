#include "engine/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>

using orv::engine::WorkerPool;
using orv::engine::WorkerPoolOptions;

namespace
{
std::atomic<int> tinyRuns { 0 };

// Next to nothing: what is left is the cost of sharing the tasks out.
void tinyTask(void*, int, int) { tinyRuns.fetch_add(1, std::memory_order_relaxed); }

// About 2 us of work, roughly a light voice: busy until the time has passed.
void twoMicrosecondTask(void*, int, int)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
    while (std::chrono::steady_clock::now() < end)
    {
    }
}

// Arguments: 0 for tiny tasks, 1 for 2 us tasks; the worker count (-1: the machine's default).
void BM_RunTasks256(benchmark::State& state)
{
    const bool twoMicroseconds = state.range(0) == 1;
    WorkerPoolOptions options;
    options.numWorkers = static_cast<int>(state.range(1));
    WorkerPool pool(options);
    const auto task = twoMicroseconds ? &twoMicrosecondTask : &tinyTask;
    constexpr int tasks = 256;

    for (auto _ : state)
        pool.runTasks(tasks, task, nullptr);

    const int threads = pool.numWorkers() + 1;
    state.counters["workers"] = pool.numWorkers();
    if (twoMicroseconds)
        state.counters["idealUs"] = tasks * 2.0 / threads; // the work alone, perfectly shared
}
} // namespace

BENCHMARK(BM_RunTasks256)
    ->ArgNames({ "2us", "workers" })
    ->Args({ 0, 0 })
    ->Args({ 0, 1 })
    ->Args({ 0, -1 })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Args({ 1, -1 })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
