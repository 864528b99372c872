#pragma once

// An allocation guard on every thread of a worker pool and on no other: each worker arms a
// guard of its own thread, so what JUCE's timer thread or the message queue do meanwhile is
// never counted against the workers. Arming, reading and disarming each run one rendezvous
// job on the pool, which costs every worker one wake-up.

#include "engine/WorkerPool.h"
#include "support/AllocationGuard.h"

#include <optional>
#include <vector>

namespace orv::test
{

class PoolAllocationGuard
{
public:
    explicit PoolAllocationGuard(engine::WorkerPool& pool);
    ~PoolAllocationGuard();

    PoolAllocationGuard(const PoolAllocationGuard&) = delete;
    PoolAllocationGuard& operator=(const PoolAllocationGuard&) = delete;

    // False when some thread did not take part in arming (the counts would be incomplete).
    bool armedOnEveryThread() const { return armed; }

    // What each worker did since arming, read on the worker itself: entry k - 1 is worker k.
    // The reading job's own wake-up is counted on each worker: one lock, to go back to waiting
    // after the arming job, and one for each worker it wakes in turn.
    std::vector<RealtimeViolations> workerViolations();

private:
    engine::WorkerPool& pool;
    std::vector<std::optional<AllocationGuard>> guards; // index: pool thread index
    std::vector<RealtimeViolations> readings;
    bool armed = false;
};

} // namespace orv::test
