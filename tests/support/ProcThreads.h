#pragma once

// The threads of a process as the kernel reports them under /proc: name and scheduling. Read
// from outside the threads themselves, so nothing the process caches (glibc keeps each
// thread's last pthread_setschedparam) can stand in for what the scheduler really applies.

#include <sys/types.h>

#include <string>
#include <vector>

namespace orv::test
{

struct ProcThread
{
    int tid = 0;
    std::string name; // comm, at most 15 characters
    int policy = -1;  // SCHED_OTHER, SCHED_FIFO, ...
    int priority = 0; // real-time priority, 0 for the ordinary policies
    int nice = 0;
    char state = 0; // the kernel's letter: 'R' running or runnable, 'S' asleep (waiting on an event), ...
};

// Every thread of the process (0: this one); empty when /proc cannot be read.
std::vector<ProcThread> threadsOfProcess(pid_t pid = 0);

// The threads named exactly `name` or starting with `prefix` when `prefix` is true.
std::vector<ProcThread> threadsNamed(const std::vector<ProcThread>& threads, const std::string& name, bool prefix);

// One thread by kernel thread id; a thread with tid 0 when it is gone.
ProcThread procThread(pid_t pid, int tid);

// Puts the calling thread into this policy at this real-time priority (0 for the ordinary
// policies) and nice value; false when the system refuses (no rights to go real-time, say).
bool setCallingThreadScheduling(int policy, int priority, int nice);

// The calling thread's kernel thread id.
int callingThreadId();

// "SCHED_FIFO 5 nice 0": for failure messages.
std::string describe(const ProcThread& thread);

} // namespace orv::test
