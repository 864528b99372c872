/*
 * Arms, reads and disarms one AllocationGuard per pool thread by running captureless callbacks on
 * every thread, with this object passed as the context pointer; slot k of guards and readings
 * belongs to pool thread k.
 */
#include "support/PoolAllocationGuard.h"

#include "support/WorkerRendezvous.h"

namespace orv::test
{

PoolAllocationGuard::PoolAllocationGuard(engine::WorkerPool& workerPool)
    : pool(workerPool), guards(static_cast<size_t>(workerPool.numWorkers() + 1)), readings(guards.size())
{
    armed = runOnEveryThread(
        pool, [](void* context, int thread) { static_cast<PoolAllocationGuard*>(context)->guards[(size_t) thread].emplace(); },
        this);
}

PoolAllocationGuard::~PoolAllocationGuard()
{
    // A guard counts through thread-local state: each is taken down on its own thread.
    runOnEveryThread(
        pool, [](void* context, int thread) { static_cast<PoolAllocationGuard*>(context)->guards[(size_t) thread].reset(); },
        this);
}

std::vector<RealtimeViolations> PoolAllocationGuard::workerViolations()
{
    runOnEveryThread(
        pool,
        [](void* context, int thread) {
            auto& self = *static_cast<PoolAllocationGuard*>(context);
            // A thread that never armed keeps its previous reading, which is zero counts unless an
            // earlier call filled it.
            if (self.guards[(size_t) thread].has_value())
                self.readings[(size_t) thread] = self.guards[(size_t) thread]->violations();
        },
        this);
    // Slot 0 is dropped, so the result holds only the workers.
    return std::vector<RealtimeViolations>(readings.begin() + 1, readings.end());
}

} // namespace orv::test
