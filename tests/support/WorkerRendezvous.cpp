#include "support/WorkerRendezvous.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace orv::test
{

bool gatherEveryThread(engine::WorkerPool& pool)
{
    struct Rendezvous
    {
        std::atomic<int> arrived { 0 };
        std::atomic<int> gaveUp { 0 };
        int threads = 0;
    } rendezvous;
    rendezvous.threads = pool.numWorkers() + 1;
    auto task = [](void* context, int, int) {
        auto& r = *static_cast<Rendezvous*>(context);
        r.arrived.fetch_add(1);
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
    };
    pool.runTasks(rendezvous.threads, task, &rendezvous);
    return rendezvous.gaveUp.load() == 0;
}

} // namespace orv::test
