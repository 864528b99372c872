#pragma once

// Puts the calling thread, which plays a device's audio thread, into a real-time scheduling
// class for the length of a case and back afterwards, so that the other benchmarks of the run
// are not affected. Where the system does not grant the class the thread stays as it is.

#include <pthread.h>
#include <sched.h>

namespace orv::bench
{

class ScopedThreadClass
{
public:
    ScopedThreadClass(int policy, int priority)
    {
        if (pthread_getschedparam(pthread_self(), &previousPolicy, &previous) != 0)
            return;
        sched_param wanted {};
        wanted.sched_priority = priority;
        raised = pthread_setschedparam(pthread_self(), policy, &wanted) == 0;
    }

    ~ScopedThreadClass()
    {
        if (raised)
            pthread_setschedparam(pthread_self(), previousPolicy, &previous);
    }

    ScopedThreadClass(const ScopedThreadClass&) = delete;
    ScopedThreadClass& operator=(const ScopedThreadClass&) = delete;

    bool isRaised() const { return raised; }

private:
    int previousPolicy = SCHED_OTHER;
    sched_param previous {};
    bool raised = false;
};

} // namespace orv::bench
