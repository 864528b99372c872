/*
 * Runs one task per thread of the pool and holds each thread in a spin-wait until every task has
 * started, so no thread can finish early and pick up a second task. The Rendezvous shared through
 * the context pointer counts arrivals and timeouts and carries the caller's two callbacks. The
 * function callback runs before a thread arrives, and afterAll runs only once all have arrived.
 */
#include "support/WorkerRendezvous.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace orv::test
{

bool runOnEveryThread(engine::WorkerPool& pool, void (*function)(void* context, int threadIndex), void* context)
{
    return runOnEveryThread(pool, function, nullptr, context);
}

bool runOnEveryThread(engine::WorkerPool& pool, void (*function)(void* context, int threadIndex),
    void (*afterAll)(void* context, int threadIndex), void* context)
{
    struct Rendezvous
    {
        std::atomic<int> arrived { 0 };
        std::atomic<int> gaveUp { 0 };
        int threads = 0;
        void (*function)(void*, int) = nullptr;
        void (*afterAll)(void*, int) = nullptr;
        void* context = nullptr;
    } rendezvous;
    // One task per worker plus one for the calling thread.
    rendezvous.threads = pool.numWorkers() + 1;
    rendezvous.function = function;
    rendezvous.afterAll = afterAll;
    rendezvous.context = context;
    // Every thread holds on to its task until all have one, so no thread can take two.
    auto task = [](void* rendezvousContext, int, int threadIndex) {
        auto& r = *static_cast<Rendezvous*>(rendezvousContext);
        if (r.function != nullptr)
            r.function(r.context, threadIndex);
        r.arrived.fetch_add(1);
        // Each thread waits at most ten seconds. A thread that times out counts in gaveUp, skips
        // afterAll and makes the result false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (r.arrived.load() < r.threads)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                r.gaveUp.fetch_add(1);
                return;
            }
            std::this_thread::yield();
        }
        if (r.afterAll != nullptr)
            r.afterAll(r.context, threadIndex);
    };
    pool.runTasks(rendezvous.threads, task, &rendezvous);
    return rendezvous.gaveUp.load() == 0;
}

bool gatherEveryThread(engine::WorkerPool& pool)
{
    return runOnEveryThread(pool, nullptr, nullptr);
}

} // namespace orv::test
