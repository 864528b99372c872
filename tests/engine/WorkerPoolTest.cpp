#include "engine/WorkerPool.h"
#include "engine/JuceCompat.h"

#include "support/AllocationGuard.h"
#include "support/ProcThreads.h"
#include "support/WorkerRendezvous.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <iostream>

using orv::engine::AudioWorkgroup;
using orv::engine::WorkerPool;
using orv::engine::WorkerPoolOptions;
using orv::engine::WorkgroupToken;

namespace
{
constexpr int maxThreadIndices = 16;

// A short stretch of work whose length varies from task to task, so that claims interleave.
void busyWork(int turns)
{
    volatile int sink = 0;
    for (int i = 0; i < turns; ++i)
        sink = sink + i;
}

// What the tasks of one job did. Everything a task touches is atomic except the per-thread
// mix buffers, which, like a render graph's, rely on each thread index having one user at a time.
struct JobRecord
{
    static constexpr int maxTasks = 512;
    static constexpr int bufferLength = 32;

    int tag = 0;
    int count = 0;
    int numThreadIndices = 1;
    std::array<std::atomic<int>, maxTasks> runs {};
    std::atomic<int> outOfRange { 0 };
    std::atomic<int> badThreadIndex { 0 };
    std::atomic<int> wrongTag { 0 };
    std::atomic<int> inFlight { 0 };
    std::atomic<int> indexOverlaps { 0 };
    std::atomic<int> denormalsOn { 0 };
    std::array<std::atomic<int>, maxThreadIndices> indexBusy {};
    std::array<std::atomic<std::thread::id>, maxThreadIndices> indexOwner {};
    std::atomic<int> indexOwnerChanged { 0 };
    std::array<std::array<double, bufferLength>, maxThreadIndices> mix {};

    void startJob(int newCount)
    {
        count = newCount;
        for (auto& r : runs)
            r.store(0);
    }

    int runsOf(int task) const { return runs[static_cast<size_t>(task)].load(); }
};

template <int Tag> void recordingTask(void* context, int taskIndex, int threadIndex)
{
    auto& job = *static_cast<JobRecord*>(context);
    job.inFlight.fetch_add(1);
    if (job.tag != Tag)
        job.wrongTag.fetch_add(1);
    if (! juce::FloatVectorOperations::areDenormalsDisabled())
        job.denormalsOn.fetch_add(1);

    if (threadIndex < 0 || threadIndex >= job.numThreadIndices || threadIndex >= maxThreadIndices)
    {
        job.badThreadIndex.fetch_add(1);
        job.inFlight.fetch_sub(1);
        return;
    }
    const auto t = static_cast<size_t>(threadIndex);
    if (job.indexBusy[t].exchange(1) != 0)
        job.indexOverlaps.fetch_add(1);

    std::thread::id none;
    const auto me = std::this_thread::get_id();
    if (! job.indexOwner[t].compare_exchange_strong(none, me) && none != me)
        job.indexOwnerChanged.fetch_add(1);

    if (taskIndex < 0 || taskIndex >= job.count || taskIndex >= JobRecord::maxTasks)
        job.outOfRange.fetch_add(1);
    else
    {
        job.runs[static_cast<size_t>(taskIndex)].fetch_add(1);
        // Mix into the thread's own buffer without any synchronisation, as a voice does.
        auto& buffer = job.mix[t];
        for (int i = 0; i < JobRecord::bufferLength; ++i)
            buffer[static_cast<size_t>(i)] += static_cast<double>((taskIndex + 1) * (i + 1));
        busyWork((taskIndex * 7919) % 200);
    }

    job.indexBusy[t].store(0);
    job.inFlight.fetch_sub(1);
}

// Sum over every thread buffer, compared with the sum the tasks must have produced.
void expectMixOfAllTasks(const JobRecord& job, int64_t taskWeightSum)
{
    for (int i = 0; i < JobRecord::bufferLength; ++i)
    {
        double sum = 0.0;
        for (const auto& buffer : job.mix)
            sum += buffer[static_cast<size_t>(i)];
        ASSERT_EQ(sum, static_cast<double>(taskWeightSum * (i + 1))) << "sample " << i;
    }
}

void expectEachTaskOnce(const JobRecord& job, const std::string& where)
{
    for (int task = 0; task < JobRecord::maxTasks; ++task)
        ASSERT_EQ(job.runsOf(task), task < job.count ? 1 : 0) << where << ", task " << task;
}

void expectNoFaults(const JobRecord& job)
{
    EXPECT_EQ(job.outOfRange.load(), 0);
    EXPECT_EQ(job.badThreadIndex.load(), 0);
    EXPECT_EQ(job.wrongTag.load(), 0);
    EXPECT_EQ(job.indexOverlaps.load(), 0);
    EXPECT_EQ(job.indexOwnerChanged.load(), 0);
    EXPECT_EQ(job.denormalsOn.load(), 0);
}

// A job that leaves no trace: for the allocation and lock counts.
std::atomic<int> silentTaskRuns { 0 };
void silentTask(void*, int, int) { silentTaskRuns.fetch_add(1, std::memory_order_relaxed); }

struct PoolShape
{
    const char* name;
    int numWorkers; // negative: from the machine's cores
    bool realtime;
};

void PrintTo(const PoolShape& shape, std::ostream* out) { *out << shape.name; }

class WorkerPoolJobs : public ::testing::TestWithParam<PoolShape>
{
protected:
    WorkerPoolJobs()
    {
        WorkerPoolOptions options;
        options.numWorkers = GetParam().numWorkers;
        options.realtime = GetParam().realtime;
        pool = std::make_unique<WorkerPool>(options);
        for (auto* job : { &first, &second })
            job->numThreadIndices = pool->numWorkers() + 1;
        first.tag = 1;
        second.tag = 2;
    }

    std::unique_ptr<WorkerPool> pool;
    JobRecord first, second;
};

const PoolShape poolShapes[] = {
    { "NoWorkers", 0, true },
    { "OneWorker", 1, true },
    { "ThreeWorkers", 3, true },
    { "MachineDefault", -1, true },
    { "MachineDefaultOrdinaryStart", -1, false },
};
} // namespace

TEST_P(WorkerPoolJobs, EveryTaskRunsExactlyOnceForVaryingCounts)
{
    const int w = pool->numWorkers();
    const int counts[] = { 0, 1, 2, w, w + 1, 256, 3, 100, 0, 257 };
    int64_t weightSum = 0;
    for (int round = 0; round < 40; ++round)
    {
        for (const int count : counts)
        {
            first.startJob(count);
            pool->runTasks(count, &recordingTask<1>, &first);
            ASSERT_EQ(first.inFlight.load(), 0) << "runTasks returned with tasks still running";
            expectEachTaskOnce(first, "count " + std::to_string(count));
            weightSum += static_cast<int64_t>(count) * (count + 1) / 2;
        }
    }
    expectNoFaults(first);
    expectMixOfAllTasks(first, weightSum);
}

// Many thousands of back-to-back jobs of random size, alternating between two records and two
// task functions: a claim paired with the wrong job's count, function or context, a lost or
// doubled task, or a task still running after its job returned would all show up here.
TEST_P(WorkerPoolJobs, StressOfBackToBackJobsLosesAndDuplicatesNothing)
{
    std::mt19937 random(20240601u);
    std::uniform_int_distribution<int> anyCount(0, 300);
    std::uniform_int_distribution<int> smallCount(0, pool->numWorkers() + 2);

    JobRecord* previous = nullptr;
    int previousCount = 0;
    int64_t weightSums[2] = { 0, 0 };
    const int jobs = 6000;
    for (int j = 0; j < jobs; ++j)
    {
        const bool even = (j % 2) == 0;
        auto& job = even ? first : second;
        const int count = (j % 3 == 0) ? anyCount(random) : smallCount(random);
        job.startJob(count);
        pool->runTasks(count, even ? &recordingTask<1> : &recordingTask<2>, &job);
        weightSums[even ? 0 : 1] += static_cast<int64_t>(count) * (count + 1) / 2;

        ASSERT_EQ(job.inFlight.load(), 0) << "job " << j;
        expectEachTaskOnce(job, "job " + std::to_string(j));
        if (previous != nullptr)
        {
            // Nothing of the job before may have run while this one did.
            ASSERT_EQ(previous->inFlight.load(), 0);
            for (int task = 0; task < JobRecord::maxTasks; ++task)
                ASSERT_EQ(previous->runsOf(task), task < previousCount ? 1 : 0)
                    << "job " << j - 1 << " after job " << j;
        }
        previous = &job;
        previousCount = count;
    }
    expectNoFaults(first);
    expectNoFaults(second);
    expectMixOfAllTasks(first, weightSums[0]);
    expectMixOfAllTasks(second, weightSums[1]);
}

// The calling thread is thread index 0 and no other; each worker keeps its own index.
TEST_P(WorkerPoolJobs, CallingThreadIsIndexZeroAndIndicesKeepTheirThreads)
{
    for (int round = 0; round < 200; ++round)
    {
        first.startJob(256);
        pool->runTasks(256, &recordingTask<1>, &first);
    }
    expectNoFaults(first);
    const auto zeroOwner = first.indexOwner[0].load();
    EXPECT_TRUE(zeroOwner == std::this_thread::get_id() || zeroOwner == std::thread::id {});
    for (int t = 1; t < maxThreadIndices; ++t)
        EXPECT_NE(first.indexOwner[static_cast<size_t>(t)].load(), std::this_thread::get_id()) << "index " << t;
}

// Every thread that runs tasks flushes denormals, whatever the caller's own setting.
TEST_P(WorkerPoolJobs, TasksRunWithDenormalsFlushed)
{
    std::thread caller(
        [this]
        {
            ASSERT_FALSE(juce::FloatVectorOperations::areDenormalsDisabled());
            for (int round = 0; round < 50; ++round)
            {
                first.startJob(64);
                pool->runTasks(64, &recordingTask<1>, &first);
            }
            EXPECT_FALSE(juce::FloatVectorOperations::areDenormalsDisabled()) << "runTasks leaked its denormal mode";
        });
    caller.join();
    EXPECT_EQ(first.denormalsOn.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WorkerPoolJobs, ::testing::ValuesIn(poolShapes),
    [](const ::testing::TestParamInfo<PoolShape>& info) { return std::string(info.param.name); });

//==============================================================================
struct CoreCase
{
    int cores;
    int workers;
};

void PrintTo(const CoreCase& c, std::ostream* out) { *out << c.cores << " cores"; }

class WorkerCount : public ::testing::TestWithParam<CoreCase>
{
};

TEST_P(WorkerCount, FollowsPhysicalCoresLeavingOneForTheAudioThread)
{
    EXPECT_EQ(WorkerPool::workerCountForCores(GetParam().cores), GetParam().workers);
}

INSTANTIATE_TEST_SUITE_P(Cores, WorkerCount,
    ::testing::Values(CoreCase { -1, 0 }, CoreCase { 0, 0 }, CoreCase { 1, 0 }, CoreCase { 2, 1 }, CoreCase { 3, 2 },
        CoreCase { 8, 7 }, CoreCase { 10, 7 }, CoreCase { 64, 7 }),
    [](const ::testing::TestParamInfo<CoreCase>& info)
    {
        return (info.param.cores < 0 ? std::string("Minus") + std::to_string(-info.param.cores)
                                     : std::to_string(info.param.cores))
            + "Cores";
    });

TEST(WorkerPool, DefaultPoolNamesAndNumbersItsWorkersAfterTheMachine)
{
    WorkerPool pool;
    const int expected = WorkerPool::workerCountForCores(juce::SystemStats::getNumPhysicalCpus());
    ASSERT_EQ(pool.numWorkers(), expected);
    for (int i = 0; i < pool.numWorkers(); ++i)
    {
        const auto& worker = pool.getWorker(i);
        EXPECT_EQ(worker.getThreadName(), "ORV worker " + juce::String(i + 1));
        EXPECT_EQ(worker.index, i + 1);
        EXPECT_EQ(worker.pool, &pool);
        EXPECT_TRUE(worker.isThreadRunning());
    }
}

namespace
{
int schedulingPolicyOf(const juce::Thread& thread)
{
    int policy = -1;
    sched_param param {};
    pthread_getschedparam(reinterpret_cast<pthread_t>(thread.getThreadId()), &policy, &param);
    return policy;
}

// Whether this process may start real-time threads at all (root in CI, usually not a desktop user).
bool systemGrantsRealtimeThreads()
{
    struct Probe : juce::Thread
    {
        Probe()
            : juce::Thread("ORV rt probe")
        {
        }
        void run() override { }
    } probe;
    const bool granted = orv::engine::startRealtimeThread(probe, { 5 });
    probe.stopThread(2000);
    return granted;
}
} // namespace

TEST(WorkerPool, StartsRealtimeWorkersWhereTheSystemGrantsIt)
{
    WorkerPoolOptions options;
    options.numWorkers = 2;
    WorkerPool pool(options);
    const bool granted = systemGrantsRealtimeThreads();
    for (int i = 0; i < pool.numWorkers(); ++i)
    {
        const auto& worker = pool.getWorker(i);
        ASSERT_TRUE(worker.isThreadRunning());
        EXPECT_EQ(worker.isRealtime(), granted);
        EXPECT_EQ(schedulingPolicyOf(worker), granted ? SCHED_RR : SCHED_OTHER);
    }
}

// The path a desktop user without real-time rights takes: ordinary threads that still work.
TEST(WorkerPool, OrdinaryStartGivesWorkingNonRealtimeWorkers)
{
    WorkerPoolOptions options;
    options.numWorkers = 3;
    options.realtime = false;
    WorkerPool pool(options);
    ASSERT_EQ(pool.numWorkers(), 3);
    for (int i = 0; i < pool.numWorkers(); ++i)
    {
        const auto& worker = pool.getWorker(i);
        ASSERT_TRUE(worker.isThreadRunning());
        EXPECT_FALSE(worker.isRealtime());
        EXPECT_EQ(schedulingPolicyOf(worker), SCHED_OTHER);
    }

    // Tasks long enough that the woken workers surely take some of them.
    struct Seen
    {
        std::array<std::atomic<int>, 4> byIndex {};
    } seen;
    auto task = [](void* context, int, int threadIndex)
    {
        static_cast<Seen*>(context)->byIndex[static_cast<size_t>(threadIndex)].fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    for (int round = 0; round < 20; ++round)
        pool.runTasks(64, task, &seen);
    int total = 0, byWorkers = 0;
    for (int t = 0; t < 4; ++t)
    {
        total += seen.byIndex[static_cast<size_t>(t)].load();
        byWorkers += t > 0 ? seen.byIndex[static_cast<size_t>(t)].load() : 0;
    }
    EXPECT_EQ(total, 20 * 64);
    EXPECT_GT(byWorkers, 0);
}

//==============================================================================

// The audio-thread side takes exactly one lock per worker it wakes, the first three at most (their
// wake events; the workers wake each other), and no more than as many workers as there are tasks
// beyond the first are woken; nothing anywhere allocates or frees. With idle wake-ups far
// apart, every worker taking part in the rendezvous shows that the wake-ups reach them all.
TEST(WorkerPool, RunTasksOnlyLocksToWakeWorkersAndNeverAllocates)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    WorkerPoolOptions options;
    options.idleWaitMs = 60000; // no idle wake-ups to blur the lock count
    WorkerPool pool(options);
    const int w = pool.numWorkers();
    for (int round = 0; round < 20; ++round)
        ASSERT_TRUE(orv::test::gatherEveryThread(pool)) << "a worker never took part, round " << round;

    for (const int count : { 1, 2, 3, w, w + 1, 256 })
    {
        const int jobs = 50;
        const int64_t wakeUps = static_cast<int64_t>(jobs) * std::min(count - 1, w);
        const int64_t signalsByCaller = static_cast<int64_t>(jobs) * std::min({ count - 1, w, 3 });
        orv::test::AllocationGuard here;
        orv::test::AllocationGuard everywhere(orv::test::AllocationGuard::Scope::allThreads);
        for (int j = 0; j < jobs; ++j)
            pool.runTasks(count, &silentTask, nullptr);
        const auto onCaller = here.violations();
        const auto onAll = everywhere.violations();

        EXPECT_EQ(onCaller.allocations, 0) << count << " tasks";
        EXPECT_EQ(onCaller.frees, 0) << count << " tasks";
        EXPECT_EQ(onCaller.mutexLocks, signalsByCaller) << count << " tasks";
        EXPECT_EQ(onAll.allocations, 0) << count << " tasks";
        EXPECT_EQ(onAll.frees, 0) << count << " tasks";
        // Each signal, and each woken worker going back to wait on its event.
        EXPECT_LE(onAll.mutexLocks, 2 * wakeUps + w) << count << " tasks";
    }
}

//==============================================================================
// JUCE ends a thread that does not stop within its time-out by force, and says so in its log: a
// pool that failed to wake its workers would leave them in their idle sleep (a minute here) until
// the stop time-out ran out and they were killed. Whether that happened is read from the log, not
// from the clock, so a loaded machine that is merely slow to join the threads passes.
class ForcedThreadEnds : private juce::Logger
{
public:
    ForcedThreadEnds() { juce::Logger::setCurrentLogger(this); }
    ~ForcedThreadEnds() override { juce::Logger::setCurrentLogger(nullptr); }

    int count() const { return forced; }

private:
    void logMessage(const juce::String& message) override
    {
        if (message.contains("killing thread"))
            ++forced;
    }

    int forced = 0;
};

// Stopping idle workers signals them rather than waiting out their idle sleep.
TEST(WorkerPool, DestructionWithIdleWorkersIsPromptAndClean)
{
    for (const int workers : { 0, 1, 3, -1 })
    {
        WorkerPoolOptions options;
        options.numWorkers = workers;
        options.idleWaitMs = 60000;
        auto pool = std::make_unique<WorkerPool>(options);
        pool->runTasks(32, &silentTask, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        const ForcedThreadEnds forcedEnds;
        pool.reset();
        EXPECT_EQ(forcedEnds.count(), 0) << workers;
    }
}

// Destroying a pool at once, while its workers may not have reached their first wait, loses
// no wake-up either.
TEST(WorkerPool, ImmediateDestructionAfterConstructionDoesNotHang)
{
    WorkerPoolOptions options;
    options.idleWaitMs = 60000;
    const ForcedThreadEnds forcedEnds;
    for (int i = 0; i < 10; ++i)
        WorkerPool pool(options);
    EXPECT_EQ(forcedEnds.count(), 0);
}

//==============================================================================
namespace
{
// Waits for a condition, yielding the core between looks (threads held in a job leave it the
// moment they are let go), with a hang guard far beyond anything a loaded machine takes.
bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

bool asleep(int tid) { return orv::test::procThread(0, tid).state == 'S'; }

// Holds one thread where it stands, as the system does when it gives the thread's core to
// another, but for as long as the test wants: a signal whose handler waits until released. Sent
// to a worker asleep on its wake event, it holds the worker there, the event's lock released.
std::atomic<bool> threadHeld { false };
std::atomic<bool> heldThreadReleased { true };

extern "C" void waitUntilReleased(int)
{
    const int savedErrno = errno;
    threadHeld.store(true);
    while (! heldThreadReleased.load())
    {
        timespec pause { 0, 100000 };
        nanosleep(&pause, nullptr);
    }
    threadHeld.store(false);
    errno = savedErrno;
}

class ThreadHolder
{
public:
    static constexpr int holdSignal = SIGUSR2;

    ThreadHolder()
    {
        struct sigaction action
        {
        };
        action.sa_handler = waitUntilReleased;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(holdSignal, &action, &previous);
    }

    ~ThreadHolder()
    {
        release();
        waitUntil([] { return ! threadHeld.load(); });
        sigaction(holdSignal, &previous, nullptr);
    }

    // True once the thread is inside the handler.
    bool hold(int tid)
    {
        if (! waitUntil([] { return ! threadHeld.load(); }))
            return false;
        heldThreadReleased.store(false);
        if (syscall(SYS_tgkill, getpid(), tid, holdSignal) != 0)
            return false;
        return waitUntil([] { return threadHeld.load(); });
    }

    void release() { heldThreadReleased.store(true); }

private:
    struct sigaction previous
    {
    };
};

// Five workers: the caller wakes workers 1 to 3, worker 1 wakes workers 4 and 5.
//  - The job before: workers 2, 3 and 4 leave it last, so they watch for the next job; workers 1
//    and 5 leave it first and are back asleep; worker 1 is then held asleep.
//  - The job: the caller and workers 2 and 3 claim a task, and so does worker 4 if it is still
//    watching. Only then is worker 1 let go: it claims the fifth of six tasks with one left,
//    and worker 5, asleep, is the only thread to take it.
struct HandOverScene
{
    std::array<int, 6> tids {};
    ThreadHolder* holder = nullptr;
    std::array<std::atomic<bool>, 6> started {};
    std::atomic<bool> jobBeforeLeft { false };
    std::atomic<bool> workersInPlace { false };
    std::atomic<bool> workerFourClaimedFirst { false };
    std::atomic<bool> helpersClaimed { false };

    void startRound()
    {
        for (auto& s : started)
            s.store(false);
        jobBeforeLeft.store(false);
        workersInPlace.store(false);
        workerFourClaimedFirst.store(false);
        helpersClaimed.store(false);
    }

    static void noteThread(void* context, int threadIndex)
    {
        static_cast<HandOverScene*>(context)->tids[static_cast<size_t>(threadIndex)] = orv::test::callingThreadId();
    }

    // The job before, once every thread has its task.
    static void leaveJobBefore(void* context, int threadIndex)
    {
        auto& scene = *static_cast<HandOverScene*>(context);
        if (threadIndex == 1 || threadIndex == 5)
            return;
        if (threadIndex == 0)
        {
            scene.workersInPlace.store(waitUntil([&] { return asleep(scene.tids[1]) && asleep(scene.tids[5]); })
                                       && scene.holder->hold(scene.tids[1]));
            scene.jobBeforeLeft.store(true);
            return;
        }
        waitUntil([&] { return scene.jobBeforeLeft.load(); });
    }

    // The job, as each thread starts its task.
    static void startJob(void* context, int threadIndex)
    {
        auto& scene = *static_cast<HandOverScene*>(context);
        scene.started[static_cast<size_t>(threadIndex)].store(true);
        if (threadIndex != 0)
            return;
        const auto hasStarted = [&](int t) { return scene.started[static_cast<size_t>(t)].load(); };
        // Worker 4 either watched and claims, or went back to sleep, where nothing but worker 1 wakes it.
        scene.helpersClaimed.store(waitUntil([&]
            { return hasStarted(2) && hasStarted(3) && (hasStarted(4) || asleep(scene.tids[4])); }));
        scene.workerFourClaimedFirst.store(hasStarted(4) && ! hasStarted(1));
        scene.holder->release();
    }
};
} // namespace

// A worker that watches for the next job can claim one of its tasks before the worker that is to
// wake it has claimed its own, which then finds fewer tasks left than it has children: it must
// wake both all the same, or the task its sleeping child was to take waits for the idle wake-up
// (here a minute, beyond the rendezvous' hang guard). The hand-over needs jobs back to back
// within microseconds: on a loaded machine a round may miss it and then proves nothing, but
// never fails.
TEST(WorkerPool, AWorkerThatClaimsDuringTheHandOverLeavesNoTaskToTheIdleWakeUp)
{
    WorkerPoolOptions options;
    options.numWorkers = 5;
    options.realtime = false;
    options.idleWaitMs = 60000;
    WorkerPool pool(options);
    ThreadHolder holder;
    HandOverScene scene;
    scene.holder = &holder;
    ASSERT_TRUE(orv::test::runOnEveryThread(pool, &HandOverScene::noteThread, &scene));

    int handOvers = 0;
    int rounds = 0;
    for (; rounds < 200 && handOvers < 20; ++rounds)
    {
        scene.startRound();
        pool.runTasks(2, &silentTask, nullptr); // so that the next job follows back to back
        ASSERT_TRUE(orv::test::runOnEveryThread(pool, nullptr, &HandOverScene::leaveJobBefore, &scene))
            << "round " << rounds;
        ASSERT_TRUE(scene.workersInPlace.load()) << "workers 1 and 5 never went back to sleep, round " << rounds;
        ASSERT_TRUE(orv::test::runOnEveryThread(pool, &HandOverScene::startJob, &scene))
            << "a task waited for a worker nobody woke, round " << rounds
            << (scene.workerFourClaimedFirst.load() ? " (worker 4 claimed during the hand-over)" : "");
        ASSERT_TRUE(scene.helpersClaimed.load()) << "round " << rounds;
        if (scene.workerFourClaimedFirst.load())
            ++handOvers;
    }
    std::cout << "[   NOTE   ] worker 4 claimed during the hand-over in " << handOvers << " of " << rounds << " rounds"
              << std::endl;
}

//==============================================================================
TEST(AudioWorkgroup, JoinLeaveAndEqualityFollowTheHandOverRules)
{
    const AudioWorkgroup none;
    const AudioWorkgroup a(0xa1), alsoA(0xa1), b(0xb2);
    EXPECT_FALSE(static_cast<bool>(none));
    EXPECT_TRUE(static_cast<bool>(a));
    EXPECT_TRUE(a == alsoA);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(none == AudioWorkgroup {});

    WorkgroupToken token;
    EXPECT_FALSE(static_cast<bool>(token));
    none.join(token);
    EXPECT_FALSE(static_cast<bool>(token));
    a.join(token);
    EXPECT_TRUE(token.isAttachedTo(a));
    EXPECT_TRUE(token.isAttachedTo(alsoA));
    alsoA.join(token);
    EXPECT_TRUE(token.isAttachedTo(a));
    b.join(token);
    EXPECT_FALSE(token.isAttachedTo(a));
    EXPECT_TRUE(token.isAttachedTo(b));
    EXPECT_FALSE(token.isAttachedTo(none));
    none.join(token); // an empty workgroup leaves the one joined
    EXPECT_FALSE(static_cast<bool>(token));
    EXPECT_FALSE(token.isAttachedTo(b));

    AudioWorkgroup erased = a;
    erased.erase();
    EXPECT_TRUE(erased == none);
}

// Sleeping workers pick a handed-over workgroup up at their next (idle) wake-up, move to a new
// one, and leave when an empty one is handed over.
TEST(WorkerPool, SleepingWorkersJoinTheHandedOverWorkgroup)
{
    WorkerPoolOptions options;
    options.numWorkers = 3;
    WorkerPool pool(options);
    const AudioWorkgroup first(0x1001), second(0x2002);
    EXPECT_EQ(pool.numWorkersJoinedTo(first), 0);

    pool.setWorkgroup(first);
    EXPECT_TRUE(waitUntil([&] { return pool.numWorkersJoinedTo(first) == 3; }));

    pool.setWorkgroup(second);
    EXPECT_TRUE(waitUntil([&] { return pool.numWorkersJoinedTo(second) == 3; }));
    EXPECT_EQ(pool.numWorkersJoinedTo(first), 0);

    pool.setWorkgroup(AudioWorkgroup {});
    EXPECT_TRUE(waitUntil([&] { return pool.numWorkersJoinedTo(second) == 0; }));
}

//==============================================================================
namespace
{
struct CallerClass
{
    const char* what;
    int policy;
    int priority;
    int nice;
};

bool realtimeClass(const CallerClass& c) { return c.policy == SCHED_FIFO || c.policy == SCHED_RR; }
} // namespace

// The workers take the scheduling class of the thread that starts the jobs: never above it,
// where they could pre-empt the thread the block waits for, nor below it. Each class is set on
// a new calling thread, the way a restarted audio device brings a thread of its own. Real-time
// classes need the rights to use them; without, only the ordinary classes are checked.
TEST(WorkerPool, WorkersTakeTheSchedulingClassOfTheCallingThread)
{
    const CallerClass classes[] = {
        { "a JACK client's process thread", SCHED_FIFO, 5, 0 },
        { "a round-robin thread", SCHED_RR, 30, 0 },
        { "an ordinary thread", SCHED_OTHER, 0, 0 },
        { "a thread above the pool's start priority", SCHED_FIFO, 70, 0 },
        { "an ordinary thread of nice 4", SCHED_OTHER, 0, 4 },
        { "a real-time thread after an ordinary one", SCHED_RR, 20, 0 },
    };
    WorkerPoolOptions options;
    options.numWorkers = 3;
    WorkerPool pool(options);
    ASSERT_TRUE(orv::test::gatherEveryThread(pool));

    int checked = 0;
    for (const auto& c : classes)
    {
        bool classSet = false;
        bool gathered = false;
        std::thread device(
            [&]
            {
                classSet = orv::test::setCallingThreadScheduling(c.policy, c.priority, c.nice);
                // Every worker takes part in the rendezvous, so each has woken for a job of this thread.
                gathered = classSet && orv::test::gatherEveryThread(pool);
            });
        device.join();
        if (! classSet)
        {
            EXPECT_TRUE(realtimeClass(c)) << "an ordinary class was refused: " << c.what;
            continue;
        }
        ASSERT_TRUE(gathered) << c.what;
        ++checked;

        const auto workers = orv::test::threadsNamed(orv::test::threadsOfProcess(), "ORV worker ", true);
        ASSERT_EQ(static_cast<int>(workers.size()), 3) << c.what;
        for (const auto& worker : workers)
        {
            EXPECT_EQ(worker.policy, c.policy) << c.what << ": " << orv::test::describe(worker);
            EXPECT_EQ(worker.priority, c.priority) << c.what << ": " << orv::test::describe(worker);
            if (! realtimeClass(c)) // the nice value counts for ordinary threads only
            {
                EXPECT_EQ(worker.nice, c.nice) << c.what << ": " << orv::test::describe(worker);
            }
        }
    }
    EXPECT_GE(checked, 2);
}
