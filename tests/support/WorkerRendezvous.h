#pragma once

#include "engine/WorkerPool.h"

namespace orv::test
{

// Runs one task per thread of the pool, each waiting until all threads have arrived: on
// return every worker has started and been through its loop, so the allocations of thread
// start-up are behind us. False when some thread did not arrive within ten seconds.
bool gatherEveryThread(engine::WorkerPool& pool);

} // namespace orv::test
