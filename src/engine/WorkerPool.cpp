#include "engine/WorkerPool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The ticket
// ----------
// A job is published as one 64-bit value: the job's generation in the upper half and the
// number of its tasks nobody has claimed yet in the lower half. A claim is a compare-and-
// swap from (g, r) to (g, r - 1) and runs task numTasks - r. Nothing about the job is read
// before the claim succeeds, so a thread delayed between loading the ticket and claiming
// cannot pair a finished job's ticket with the next job's task count: the value (g, r)
// exists only while job g has r tasks left (within a job r only falls, and g never repeats
// until 2^32 jobs later), so a stale ticket makes the compare-and-swap fail.
//
// Once a claim of job g has succeeded, job g cannot end before this task completes, so the
// job fields (numTasks, taskFunction, taskContext) stay those of job g while they are read.
// They are visible because the successful compare-and-swap (acquire) reads a value in the
// release sequence headed by the ticket's publishing store (release), which the fields
// precede. Every claim therefore runs exactly one task below its own job's count, and
// counts exactly one completion into that job.
//
// The wake-up
// -----------
// Signalling a sleeping worker costs a system call, and the worker only runs some time after
// it. Were the audio thread to signal every worker before claiming, it would pay all those
// calls in a row before starting its own tasks, and the last worker would start last of all.
// Instead the audio thread signals workers 1 to 3 only and starts claiming at once; each
// worker k, after its first successful claim, signals workers 2k + 2 and 2k + 3 (as far as
// the job asked for workers and tasks are still unclaimed). The wake-ups spread as a tree
// rooted at the audio thread, two wake-up latencies deep for the seven workers of an
// eight-core machine, and all signals but three are paid by workers. (Rooting the tree at
// worker 1 alone, with one signal on the audio thread, measured slower: every other worker
// then waits for worker 1 to run. Two children of the audio thread, the last worker three
// latencies deep, measured 1-6 % slower than three.)
// The worker reads the job's wake count only after a successful claim, under the same rule
// as the other job fields above. A worker that is not woken (the tasks ran out, or its
// parent was late) leaves its tasks to the threads already claiming: every job's tasks are
// claimed until none is left, whoever claims them.

namespace orv::engine
{

namespace
{
constexpr uint64_t makeTicket(uint32_t jobGeneration, uint32_t unclaimed) noexcept
{
    return (static_cast<uint64_t>(jobGeneration) << 32) | unclaimed;
}

constexpr uint32_t generationOf(uint64_t ticket) noexcept { return static_cast<uint32_t>(ticket >> 32); }

constexpr uint32_t unclaimedOf(uint64_t ticket) noexcept { return static_cast<uint32_t>(ticket); }

inline void spinPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

constexpr int spinTurnsBeforeYield = 64;

// How many workers the audio thread itself signals: the root of the wake-up tree.
constexpr int callerWakes = 3;
} // namespace

//==============================================================================
WorkerPool::Worker::Worker(WorkerPool& owner, int workerIndex)
    : juce::Thread("ORV worker " + juce::String(workerIndex))
    , pool(&owner)
    , index(workerIndex)
    , wake(false)
{
}

WorkerPool::Worker::~Worker()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread(2000);
}

void WorkerPool::Worker::run()
{
    // Effects must never meet denormals, whichever thread renders them.
    const juce::ScopedNoDenormals noDenormals;
    int lastSeenWorkgroup = -1;

    while (! threadShouldExit())
    {
        wake.wait(pool->idleWaitMs); // a time-out goes through the same steps
        if (threadShouldExit())
            break;

        const int workgroupNow = pool->workgroupGeneration.load();
        if (workgroupNow != lastSeenWorkgroup)
        {
            const juce::SpinLock::ScopedLockType lock(pool->workgroupLock);
            pool->workgroup.join(token);
            lastSeenWorkgroup = workgroupNow;
        }

        pool->claimTasks(generationOf(pool->ticket.load(std::memory_order_acquire)), index);
    }

    const juce::SpinLock::ScopedLockType lock(pool->workgroupLock);
    token.reset();
}

//==============================================================================
WorkerPool::WorkerPool()
    : WorkerPool(WorkerPoolOptions {})
{
}

WorkerPool::WorkerPool(const WorkerPoolOptions& options)
    : idleWaitMs(std::max(1, options.idleWaitMs))
{
    const int count
        = options.numWorkers >= 0 ? options.numWorkers : workerCountForCores(juce::SystemStats::getNumPhysicalCpus());
    workers.reserve(static_cast<size_t>(count));

    for (int k = 1; k <= count; ++k)
    {
        auto worker = std::make_unique<Worker>(*this, k);
        // Real-time where the system grants it; a desktop user without real-time rights
        // gets ordinary threads of the highest priority instead.
        if (! (options.realtime && startRealtimeThread(*worker, workerRealtimeOptions)))
            worker->startThread(juce::Thread::Priority::highest);
        workers.push_back(std::move(worker));
    }
}

WorkerPool::~WorkerPool()
{
    // Last created first; each worker's destructor wakes it and waits for it to leave.
    while (! workers.empty())
        workers.pop_back();
}

int WorkerPool::workerCountForCores(int physicalCores) noexcept
{
    if (physicalCores < 2)
        return 0;
    return std::min(physicalCores, maxWorkers + 1) - 1;
}

//==============================================================================
void WorkerPool::wakeHelpersOf(int threadIndex, uint32_t stillUnclaimed) noexcept
{
    const int firstChild = threadIndex == 0 ? 1 : 2 * threadIndex + callerWakes - 1;
    const int lastChild = std::min({ threadIndex == 0 ? callerWakes : firstChild + 1, workersToWake,
                                     firstChild - 1 + static_cast<int>(stillUnclaimed) });
    for (int child = firstChild; child <= lastChild; ++child)
        workers[static_cast<size_t>(child - 1)]->wake.signal();
}

void WorkerPool::claimTasks(uint32_t jobGeneration, int threadIndex) noexcept
{
    bool helpersWoken = threadIndex == 0; // the audio thread wakes its own before it claims
    uint64_t seen = ticket.load(std::memory_order_acquire);
    for (;;)
    {
        if (generationOf(seen) != jobGeneration || unclaimedOf(seen) == 0)
            return;

        // On failure `seen` holds the current ticket and is checked again.
        if (! ticket.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;

        if (! helpersWoken)
        {
            wakeHelpersOf(threadIndex, unclaimedOf(seen) - 1);
            helpersWoken = true;
        }

        const int taskIndex = numTasks - static_cast<int>(unclaimedOf(seen));
        taskFunction(taskContext, taskIndex, threadIndex);
        completed.fetch_add(1, std::memory_order_acq_rel);

        seen = ticket.load(std::memory_order_acquire);
    }
}

void WorkerPool::runTasks(int count, TaskFunction function, void* context) noexcept
{
    if (count <= 0 || function == nullptr)
        return;

    const juce::ScopedNoDenormals noDenormals;

    if (count == 1 || workers.empty())
    {
        for (int task = 0; task < count; ++task)
            function(context, task, 0);
        return;
    }

    numTasks = count;
    taskFunction = function;
    taskContext = context;
    workersToWake = std::min(count - 1, numWorkers());
    completed.store(0, std::memory_order_relaxed);
    ++generation;
    ticket.store(makeTicket(generation, static_cast<uint32_t>(count)), std::memory_order_release);

    // Workers 1 to 3 wake the next ones (see the wake-up above).
    wakeHelpersOf(0, static_cast<uint32_t>(count - 1));

    claimTasks(generation, 0);

    // Only tasks already claimed by workers are left; wait for them to finish.
    for (int turn = 0; completed.load(std::memory_order_acquire) < count; ++turn)
    {
        if (turn < spinTurnsBeforeYield)
            spinPause();
        else
            std::this_thread::yield();
    }
}

//==============================================================================
void WorkerPool::setWorkgroup(const AudioWorkgroup& newWorkgroup)
{
    {
        const juce::SpinLock::ScopedLockType lock(workgroupLock);
        workgroup = newWorkgroup;
    }
    workgroupGeneration.fetch_add(1);
}

int WorkerPool::numWorkersJoinedTo(const AudioWorkgroup& group) const
{
    const juce::SpinLock::ScopedLockType lock(workgroupLock);
    int joined = 0;
    for (const auto& worker : workers)
        if (worker->token.isAttachedTo(group))
            ++joined;
    return joined;
}

} // namespace orv::engine
