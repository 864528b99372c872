#include "engine/WorkerPool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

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
//
// Jobs back to back
// -----------------
// Offline rendering (a host's bounce, the benchmarks) and the double render of a cross-fade
// start the next job a few microseconds after the last one ended, and every wake-up latency of
// the tree then falls inside the rendering. The job-starting thread measures the gap since
// the previous job ended; while it is below `backToBackGapNs`, a worker that runs out of
// tasks watches the ticket for a new generation for up to `handOverSpinLimitNs` before it goes
// back to sleep, and so starts the next job at once. A device's blocks leave a gap of most of a
// period (hundreds of microseconds and more) between jobs: there no worker spins between
// blocks, and the wake-up tree does its work as before.
//
// The scheduling
// --------------
// The thread that renders is the one the block's deadline belongs to; the workers only help
// it. A host or audio server picks that thread's class (JACK: SCHED_FIFO at its client
// priority; a plain desktop player: an ordinary thread), so each parallel job reads it, one
// system call without a lock, and publishes it packed into one atomic word when it changed.
// Each worker compares the word with the one it last took when it wakes, before it claims, and
// sets its own class with one system call when they differ. The workers are then never above
// the rendering thread (they could pre-empt it on its own core) nor below it (anything ranked
// between them would delay the helpers the block waits for), and a device that restarts on a
// new thread of another class is followed from its first block on. A class the system refuses
// a worker (no rights to go real-time) leaves the worker where it is.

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

constexpr int64_t backToBackGapNs = 50000;
constexpr int64_t handOverSpinLimitNs = 100000;

int64_t steadyNowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Linux's sched_attr (first version, 48 bytes); glibc 2.36 has no wrapper for the calls.
struct SchedulingAttributes
{
    uint32_t size = sizeof(SchedulingAttributes);
    uint32_t policy = 0;
    uint64_t flags = 0;
    int32_t nice = 0;
    uint32_t priority = 0;
    uint64_t runtime = 0;
    uint64_t deadline = 0;
    uint64_t period = 0;
};

// Policy, priority and nice in one word: 8, 8 and 8 bits (nice offset by 20).
uint64_t pack(const ThreadScheduling& s) noexcept
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(s.policy) & 0xffu) << 16)
         | (static_cast<uint64_t>(static_cast<uint32_t>(s.priority) & 0xffu) << 8)
         | static_cast<uint64_t>(static_cast<uint32_t>(s.nice + 20) & 0xffu);
}

ThreadScheduling unpack(uint64_t word) noexcept
{
    ThreadScheduling s;
    s.policy = static_cast<int>((word >> 16) & 0xffu);
    s.priority = static_cast<int>((word >> 8) & 0xffu);
    s.nice = static_cast<int>(word & 0xffu) - 20;
    return s;
}

bool followable(int policy) noexcept
{
    // SCHED_DEADLINE needs a budget of its own that the workers cannot share.
    return policy == SCHED_OTHER || policy == SCHED_FIFO || policy == SCHED_RR || policy == SCHED_BATCH
        || policy == SCHED_IDLE;
}
} // namespace

//==============================================================================
bool ThreadScheduling::ofCallingThread(ThreadScheduling& result) noexcept
{
    SchedulingAttributes attributes;
    if (syscall(SYS_sched_getattr, 0, &attributes, static_cast<unsigned>(sizeof(attributes)), 0u) != 0)
        return false;
    result.policy = static_cast<int>(attributes.policy);
    result.priority = static_cast<int>(attributes.priority);
    result.nice = attributes.nice;
    return true;
}

bool ThreadScheduling::applyToCallingThread() const noexcept
{
    SchedulingAttributes attributes;
    attributes.policy = static_cast<uint32_t>(policy);
    attributes.priority = static_cast<uint32_t>(priority);
    attributes.nice = nice;
    return syscall(SYS_sched_setattr, 0, &attributes, 0u) == 0;
}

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

        pool->followCallerScheduling(*this);
        const uint32_t job = generationOf(pool->ticket.load(std::memory_order_acquire));
        pool->claimTasks(job, index);
        pool->watchForNextJob(*this, job);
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
void WorkerPool::followCallerScheduling(Worker& worker) noexcept
{
    const uint64_t wanted = callerScheduling.load(std::memory_order_relaxed);
    if (wanted == worker.followedScheduling || wanted == noScheduling)
        return;
    // Tried once per change: a class the system refuses stays refused until the caller's changes.
    worker.followedScheduling = wanted;
    unpack(wanted).applyToCallingThread();
}

void WorkerPool::watchForNextJob(Worker& worker, uint32_t finishedJob) noexcept
{
    int64_t budget = handOverSpinNs.load(std::memory_order_relaxed);
    if (budget <= 0)
        return;
    uint32_t seenGeneration = finishedJob;
    int64_t deadline = steadyNowNs() + budget;
    while (! worker.threadShouldExit())
    {
        for (int turn = 0; turn < spinTurnsBeforeYield; ++turn)
            spinPause();
        const uint32_t now = generationOf(ticket.load(std::memory_order_acquire));
        if (now != seenGeneration)
        {
            claimTasks(now, worker.index);
            seenGeneration = now;
            budget = handOverSpinNs.load(std::memory_order_relaxed);
            if (budget <= 0)
                return;
            deadline = steadyNowNs() + budget;
        }
        else if (steadyNowNs() >= deadline)
        {
            return;
        }
        // A thread of the same class waiting for this core (the audio thread itself on a small
        // machine) gets it.
        std::this_thread::yield();
    }
}

void WorkerPool::wakeHelpersOf(int threadIndex, uint32_t stillUnclaimed) noexcept
{
    // A worker wakes both its children while tasks are left, not only as many as are left: a
    // worker that watched for the job may have claimed one already, and a task left for a child
    // that nobody woke would wait for the idle wake-up. Each worker has one parent, so no more
    // than the job's workers to wake are woken either way.
    const int firstChild = threadIndex == 0 ? 1 : 2 * threadIndex + callerWakes - 1;
    const int lastChild = threadIndex == 0
        ? std::min({ callerWakes, workersToWake, static_cast<int>(stillUnclaimed) })
        : (stillUnclaimed > 0 ? std::min(firstChild + 1, workersToWake) : firstChild - 1);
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

    // The workers take this thread's scheduling class when they wake for the job.
    ThreadScheduling caller;
    if (ThreadScheduling::ofCallingThread(caller) && followable(caller.policy))
    {
        const uint64_t word = pack(caller);
        if (callerScheduling.load(std::memory_order_relaxed) != word)
            callerScheduling.store(word, std::memory_order_relaxed);
    }

    // Watching for the next job pays only while jobs follow each other closely.
    const int64_t startNs = steadyNowNs();
    const int64_t gapNs = startNs - lastJobEndNs;
    const int64_t spin = gapNs >= 0 && gapNs < backToBackGapNs ? handOverSpinLimitNs : 0;
    if (handOverSpinNs.load(std::memory_order_relaxed) != spin)
        handOverSpinNs.store(spin, std::memory_order_relaxed);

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
    lastJobEndNs = steadyNowNs();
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
