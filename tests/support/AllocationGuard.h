#pragma once

// Catches heap traffic and mutex locks on the real-time path. The test executables replace
// global operator new/delete, malloc/free and pthread_mutex_lock with counting versions;
// a guard counts what happens on its own thread (or on every thread) while it is alive.
// Sanitizer builds keep their own allocator, so there the guard is unavailable and the
// tests that need it skip.

#include <cstdint>

namespace orv::test
{

struct RealtimeViolations
{
    int64_t allocations = 0;
    int64_t frees = 0;
    int64_t mutexLocks = 0;

    bool any() const { return allocations != 0 || frees != 0 || mutexLocks != 0; }
};

class AllocationGuard
{
public:
    enum class Scope
    {
        thisThread,
        allThreads
    };

    explicit AllocationGuard(Scope scope = Scope::thisThread);
    ~AllocationGuard();

    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;

    // What has been counted since construction (or the last reset).
    RealtimeViolations violations() const;
    void reset();

    static bool available();

private:
    Scope scope;
    RealtimeViolations start;
};

} // namespace orv::test

// Skips the current test when the build cannot interpose the allocator.
#define ORV_REQUIRE_ALLOCATION_GUARD()                                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if (! ::orv::test::AllocationGuard::available())                                                              \
            GTEST_SKIP() << "allocation guard unavailable in sanitizer builds";                                        \
    } while (false)
