#pragma once

#include "engine/WorkerPool.h"

namespace orv::test
{

// Runs one task per thread of the pool, each waiting until all threads have arrived: on
// return every worker has started and been through its loop, so the allocations of thread
// start-up are behind us. False when some thread did not arrive within ten seconds.
bool gatherEveryThread(engine::WorkerPool& pool);

// The same rendezvous, running `function(context, threadIndex)` once on every thread of the
// pool (index 0 the calling thread, k worker k) as each arrives: the way to reach a worker's
// own thread-local state. False when some thread did not arrive within ten seconds.
bool runOnEveryThread(engine::WorkerPool& pool, void (*function)(void* context, int threadIndex), void* context);

// The same, and `afterAll(context, threadIndex)` on every thread once all have arrived, before
// its task ends: the way to hold some threads in the job while others leave it.
bool runOnEveryThread(engine::WorkerPool& pool, void (*function)(void* context, int threadIndex),
    void (*afterAll)(void* context, int threadIndex), void* context);

} // namespace orv::test
