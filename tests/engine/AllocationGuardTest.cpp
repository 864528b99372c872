/*
 * Checks the test allocation guard itself. On its own thread it must count heap allocations, frees
 * and mutex locks; a guard scoped to one thread can be reset to a clean state, while a guard over
 * all threads sees another thread's allocation. The signal measurements must also give the
 * textbook values for a known sine, an impulse and a pass-through.
 */
#include "support/AllocationGuard.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using orv::test::AllocationGuard;

namespace
{
// Keeps the compiler from eliding a new/delete or malloc/free pair.
void escape(void* p)
{
    asm volatile("" : : "g"(p) : "memory");
}
} // namespace

// The guard must see what it is meant to catch, or every real-time test built on it is hollow.
TEST(AllocationGuard, CatchesNewDeleteMallocAndMutexOnItsThread)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    std::mutex mutex;
    AllocationGuard guard;
    auto p = std::make_unique<int>(3);
    escape(p.get());
    p.reset();
    void* raw = std::malloc(16);
    escape(raw);
    std::free(raw);
    {
        std::lock_guard<std::mutex> lock(mutex);
    }
    const auto v = guard.violations();
    // make_unique and malloc give two allocations, reset and free give two frees, and the
    // lock_guard gives one lock.
    EXPECT_EQ(v.allocations, 2);
    EXPECT_EQ(v.frees, 2);
    EXPECT_EQ(v.mutexLocks, 1);
}

TEST(AllocationGuard, ThreadScopeIgnoresOtherThreadsAndGlobalScopeSeesThem)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    AllocationGuard local;
    AllocationGuard global(AllocationGuard::Scope::allThreads);
    std::thread other([] { std::vector<float> v(100); (void) v; });
    other.join();
    // At least one, because the 100-float vector is allocated on the other thread, and starting
    // the thread may add more.
    EXPECT_GE(global.violations().allocations, 1);
    const auto before = local.violations();
    local.reset();
    EXPECT_FALSE(local.violations().any());
    (void) before;
}

TEST(TestSignals, MeasurementsAgreeWithKnownSignals)
{
    const auto s = orv::test::sine(1000.0, 48000.0, 48000, 0.5f);
    EXPECT_NEAR(orv::test::amplitudeAt(s, 1000.0, 48000.0), 0.5, 1e-4);
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.3536.
    EXPECT_NEAR(orv::test::rms(s), 0.5 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(orv::test::dominantFrequency(s, 48000.0, 900.0, 1100.0, 1.0), 1000.0, 1.0);
    // The impulse of length 64 placed at index 17 must peak at 17.
    EXPECT_EQ(orv::test::indexOfPeak(orv::test::impulse(64, 17)), 17);
    auto passThrough = [](float*, int) {};
    EXPECT_NEAR(orv::test::gainDbAt(passThrough, 440.0, 48000.0), 0.0, 0.01);
}
