#pragma once

// The one place where the engine and the processor meet JUCE facilities that JUCE 7.0.5 lacks
// or spells differently: audio workgroups and real-time thread start. Everything else in the
// code uses these names, so a move to a newer JUCE changes this file only (and, for the
// editor's fonts, ui/FontCompat.h).

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orv::engine
{

class AudioWorkgroup;

// Membership of the calling thread in an audio workgroup. Destroying or resetting the
// token leaves the workgroup.
class WorkgroupToken
{
public:
    WorkgroupToken() = default;
    ~WorkgroupToken() { reset(); }

    WorkgroupToken(const WorkgroupToken&) = delete;
    WorkgroupToken& operator=(const WorkgroupToken&) = delete;

    bool isAttachedTo(const AudioWorkgroup& workgroup) const noexcept;
    explicit operator bool() const noexcept { return joined != 0; }

    void reset() noexcept { joined = 0; }

private:
    friend class AudioWorkgroup;
    std::uintptr_t joined = 0;
};

// An audio device's workgroup: the set of threads the system schedules together with the
// device's own I/O thread. Linux has no such facility, so nothing here reaches the
// operating system; the type keeps the identity, equality and join/leave rules so that
// the worker pool hands workgroups over exactly as it does where they exist. A default
// constructed workgroup is empty; no device here ever provides another, only tests do.
class AudioWorkgroup
{
public:
    AudioWorkgroup() = default;
    explicit AudioWorkgroup(std::uintptr_t nativeHandle) noexcept
        : handle(nativeHandle)
    {
    }

    // Joining an empty workgroup leaves the one joined before; the workgroup the token is
    // attached to already stays joined; any other is left and this one joined.
    void join(WorkgroupToken& token) const noexcept
    {
        if (handle == 0)
        {
            token.reset();
            return;
        }
        if (token.isAttachedTo(*this))
            return;
        token.reset();
        token.joined = handle;
    }

    explicit operator bool() const noexcept { return handle != 0; }
    bool operator==(const AudioWorkgroup& other) const noexcept { return handle == other.handle; }
    bool operator!=(const AudioWorkgroup& other) const noexcept { return handle != other.handle; }

    void erase() noexcept { handle = 0; }

private:
    friend class WorkgroupToken;
    std::uintptr_t handle = 0;
};

inline bool WorkgroupToken::isAttachedTo(const AudioWorkgroup& workgroup) const noexcept
{
    return joined != 0 && joined == workgroup.handle;
}

// What a real-time thread asks of the scheduler. JUCE 8 also passes a maximum processing time
// per cycle, which only schedulers that budget real-time threads (macOS) use; JUCE 7 has no
// way to pass one, and on Linux a real-time thread is SCHED_RR at the given priority alone.
struct RealtimeThreadOptions
{
    int priority = 5; // 0..10, 10 the highest
};

// Starts the thread as a real-time thread; false when the system refuses (on Linux a user
// without real-time scheduling rights), and the thread is then still startable otherwise.
inline bool startRealtimeThread(juce::Thread& thread, const RealtimeThreadOptions& options)
{
    juce::Thread::RealtimeOptions native;
    native.priority = juce::jlimit(0, 10, options.priority);
    // JUCE 7 reads workDurationMs as the period between work cycles (macOS only); no
    // period is given, so it stays 0.
    native.workDurationMs = 0;
    return thread.startRealtimeThread(native);
}

} // namespace orv::engine
