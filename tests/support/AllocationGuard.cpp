/*
 * Counts heap allocations, frees and mutex locks so a test can tell whether code made any, on its
 * own thread or across all threads. Outside sanitizer builds it replaces malloc, calloc, realloc,
 * free, the aligned allocators, pthread_mutex_lock and the global operator new and delete with
 * versions that bump counters and then forward to glibc's __libc_ functions or the next
 * pthread_mutex_lock. An AllocationGuard arms counting for its scope, records a snapshot of that
 * scope's counters, and violations() reports how far they have moved since. Arming is a count
 * rather than a flag, so guards nest. Under a sanitizer nothing is replaced, the counters stay put
 * and available() returns false.
 */
#include "support/AllocationGuard.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer runtimes intercept malloc and free themselves, so these builds leave the allocator
// alone.
#define ORV_GUARD_INTERPOSES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORV_GUARD_INTERPOSES 0
#endif
#endif
#ifndef ORV_GUARD_INTERPOSES
#define ORV_GUARD_INTERPOSES 1
#endif

namespace
{
// Plain thread-locals with constant initialisers: safe to touch from inside malloc.
thread_local int threadArmed = 0;
thread_local int64_t threadAllocations = 0;
thread_local int64_t threadFrees = 0;
thread_local int64_t threadLocks = 0;

std::atomic<int> globalArmed { 0 };
std::atomic<int64_t> globalAllocations { 0 };
std::atomic<int64_t> globalFrees { 0 };
std::atomic<int64_t> globalLocks { 0 };

inline void noteAllocation()
{
    // One call can bump both sets of counters when a thread guard and a global guard are armed at
    // once; relaxed ordering is enough because only the totals are read.
    if (threadArmed != 0)
        ++threadAllocations;
    if (globalArmed.load(std::memory_order_relaxed) != 0)
        globalAllocations.fetch_add(1, std::memory_order_relaxed);
}

inline void noteFree(const void* p)
{
    // free(nullptr) and delete of null release nothing, so they are not counted as frees.
    if (p == nullptr)
        return;
    if (threadArmed != 0)
        ++threadFrees;
    if (globalArmed.load(std::memory_order_relaxed) != 0)
        globalFrees.fetch_add(1, std::memory_order_relaxed);
}

[[maybe_unused]] inline void noteLock()
{
    if (threadArmed != 0)
        ++threadLocks;
    if (globalArmed.load(std::memory_order_relaxed) != 0)
        globalLocks.fetch_add(1, std::memory_order_relaxed);
}

// A thisThread snapshot reads only the calling thread's counters, so work on other threads never
// shows up in such a guard.
orv::test::RealtimeViolations snapshot(orv::test::AllocationGuard::Scope scope)
{
    if (scope == orv::test::AllocationGuard::Scope::thisThread)
        return { threadAllocations, threadFrees, threadLocks };
    return { globalAllocations.load(), globalFrees.load(), globalLocks.load() };
}
} // namespace

#if ORV_GUARD_INTERPOSES

extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
    void __libc_free(void*);

    void* malloc(size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, size_t size)
    {
        // Every realloc counts as one allocation, whether it grows, shrinks or is given null.
        noteAllocation();
        return __libc_realloc(p, size);
    }

    void free(void* p)
    {
        noteFree(p);
        __libc_free(p);
    }

    void* memalign(size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        noteAllocation();
        // aligned_alloc takes its arguments in the same (alignment, size) order as memalign, so it
        // forwards them unchanged.
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** out, size_t alignment, size_t size)
    {
        noteAllocation();
        void* p = __libc_memalign(alignment, size);
        // posix_memalign reports failure through its return value and leaves *out untouched.
        if (p == nullptr)
            return 12; // ENOMEM
        *out = p;
        return 0;
    }

    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        // No function-local static here: its guard would itself take a mutex.
        using LockFn = int (*)(pthread_mutex_t*);
        // The static is an atomic with a constant initialiser, so it needs no guard. The real
        // function is found through dlsym(RTLD_NEXT) on first use; threads racing on that first
        // call all store the same pointer.
        static std::atomic<LockFn> real { nullptr };
        LockFn fn = real.load(std::memory_order_acquire);
        if (fn == nullptr)
        {
            fn = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
            real.store(fn, std::memory_order_release);
        }
        noteLock();
        return fn(mutex);
    }
}

namespace
{
void* allocateOrThrow(size_t size)
{
    noteAllocation();
    // A zero-byte request becomes one byte, so new still returns a distinct non-null pointer.
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (void* p = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    noteFree(p);
    __libc_free(p);
}
} // namespace

void* operator new(size_t size) { return allocateOrThrow(size); }
void* operator new[](size_t size) { return allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    // The nothrow forms return null on failure instead of throwing.
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, a); }
void* operator new[](size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, a); }
// Every delete form, sized or aligned, goes through one release, since __libc_free takes pointers
// from both malloc and memalign.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }

#endif

namespace orv::test
{

AllocationGuard::AllocationGuard(Scope s) : scope(s)
{
    // The snapshot is taken before arming, so violations() starts at zero.
    start = snapshot(scope);
    if (scope == Scope::thisThread)
        ++threadArmed;
    else
        globalArmed.fetch_add(1);
}

AllocationGuard::~AllocationGuard()
{
    // Disarming leaves the counters as they are; the next guard measures from its own snapshot.
    if (scope == Scope::thisThread)
        --threadArmed;
    else
        globalArmed.fetch_sub(1);
}

RealtimeViolations AllocationGuard::violations() const
{
    const auto now = snapshot(scope);
    return { now.allocations - start.allocations, now.frees - start.frees, now.mutexLocks - start.mutexLocks };
}

void AllocationGuard::reset()
{
    // Moves the baseline to now, so allocations made during set-up under the guard are not
    // counted.
    start = snapshot(scope);
}

bool AllocationGuard::available()
{
    return ORV_GUARD_INTERPOSES != 0;
}

} // namespace orv::test
