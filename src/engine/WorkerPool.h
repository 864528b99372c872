#pragma once

// Worker threads that share one audio block's voices with the audio thread. The audio
// thread publishes a job (a task count and a task function) through one 64-bit ticket,
// wakes the first three workers, claims tasks itself and spins until every task has completed;
// woken workers wake further ones, up to as many as there are tasks beyond the first.
// Each thread passes its own thread index to the tasks (0 for the calling thread, k for
// worker k), so a task can write a per-thread buffer without locking.
//
// The workers run at the scheduling class of the thread that starts the jobs: each job reads
// the caller's policy and priority, and a worker takes them over when it wakes. A worker above
// the audio thread could pre-empt the very thread that has to finish the block; one below a
// real-time audio thread would be pre-empted by everything between them.

#include "engine/JuceCompat.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orv::engine
{

// A thread's scheduling as Linux keeps it: the policy (SCHED_OTHER, SCHED_FIFO, ...), the
// real-time priority (0 for the ordinary policies) and the nice value.
struct ThreadScheduling
{
    int policy = 0;
    int priority = 0;
    int nice = 0;

    bool operator==(const ThreadScheduling& other) const noexcept
    {
        return policy == other.policy && priority == other.priority && nice == other.nice;
    }
    bool operator!=(const ThreadScheduling& other) const noexcept { return ! (*this == other); }

    // The calling thread's own, in one system call; nothing when the system does not tell.
    static bool ofCallingThread(ThreadScheduling& result) noexcept;
    // Gives the calling thread this scheduling; false when the system refuses.
    bool applyToCallingThread() const noexcept;
};

// How a pool starts its threads. The default is what the application uses.
struct WorkerPoolOptions
{
    int numWorkers = -1; // negative: WorkerPool::workerCountForCores of the physical cores
    bool realtime = true; // false skips the real-time start and uses the ordinary one
    int idleWaitMs = 200; // how long an idle worker sleeps before it looks again
};

class WorkerPool
{
public:
    using TaskFunction = void (*)(void* context, int taskIndex, int threadIndex);

    class Worker : public juce::Thread
    {
    public:
        Worker(WorkerPool& owner, int workerIndex);
        ~Worker() override;

        void run() override;

        WorkerPool* pool;
        int index;
        juce::WaitableEvent wake;

    private:
        friend class WorkerPool;
        WorkgroupToken token; // touched only under the pool's workgroupLock
        uint64_t followedScheduling = noScheduling; // the caller's scheduling this thread last took
    };

    WorkerPool();
    explicit WorkerPool(const WorkerPoolOptions& options);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs tasks 0 .. count-1, the calling thread taking part as thread index 0, and returns
    // when all are done. Audio thread only, never re-entered. Allocates nothing and takes no
    // lock beyond signalling the first three workers' events (the workers signal each other's).
    void runTasks(int count, TaskFunction function, void* context) noexcept;

    // Hands over the host's audio workgroup; the workers join it at their next wake-up.
    void setWorkgroup(const AudioWorkgroup& newWorkgroup);

    int numWorkers() const noexcept { return static_cast<int>(workers.size()); }
    const Worker& getWorker(int i) const { return *workers[static_cast<size_t>(i)]; }

    // How many workers are currently attached to the given workgroup (message thread).
    int numWorkersJoinedTo(const AudioWorkgroup& group) const;

    // min(cores, 8) - 1 workers, none below 2 cores: the audio thread is the eighth.
    static int workerCountForCores(int physicalCores) noexcept;

    static constexpr int maxWorkers = 7;
    static constexpr RealtimeThreadOptions workerRealtimeOptions { 5 };

private:
    // Claims and runs tasks of the given job until none of it is left unclaimed.
    void claimTasks(uint32_t jobGeneration, int threadIndex) noexcept;

    // After its part of a job, a worker watches for the next job for as long as the pool's
    // current hand-over spin allows, instead of going back to sleep at once (worker side).
    void watchForNextJob(Worker& worker, uint32_t finishedJob) noexcept;

    // Takes the scheduling of the thread that starts jobs, when it changed (worker side).
    void followCallerScheduling(Worker& worker) noexcept;

    // Signals the workers that thread `threadIndex` (0 the audio thread) wakes in the job's
    // wake-up tree: 1 to 3 for the audio thread, 2t + 2 and 2t + 3 for worker t, as far as the
    // job wants workers and tasks are left.
    void wakeHelpersOf(int threadIndex, uint32_t stillUnclaimed) noexcept;

    std::vector<std::unique_ptr<Worker>> workers;

    // Upper 32 bits: job generation. Lower 32 bits: number of tasks of that job not yet
    // claimed. See WorkerPool.cpp for why the count of unclaimed tasks lives here.
    std::atomic<uint64_t> ticket { 0 };
    std::atomic<int32_t> completed { 0 };
    uint32_t generation = 0; // only the job-starting thread touches it
    int32_t numTasks = 0;
    int workersToWake = 0; // how many workers the current job wants awake
    TaskFunction taskFunction = nullptr;
    void* taskContext = nullptr;

    // The job-starting thread's scheduling, packed (see WorkerPool.cpp); noScheduling before
    // the first parallel job. Written by that thread, read by the workers when they wake.
    static constexpr uint64_t noScheduling = ~uint64_t { 0 };
    std::atomic<uint64_t> callerScheduling { noScheduling };

    // How long a worker that ran out of tasks watches for the next job before it sleeps:
    // non-zero only while jobs follow each other with (almost) no gap (see WorkerPool.cpp).
    std::atomic<int64_t> handOverSpinNs { 0 };
    int64_t lastJobEndNs = 0; // job-starting thread only

    mutable juce::SpinLock workgroupLock;
    AudioWorkgroup workgroup;
    std::atomic<int32_t> workgroupGeneration { 0 };

    int idleWaitMs = 200;
};

} // namespace orv::engine
