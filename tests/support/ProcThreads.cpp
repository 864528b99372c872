/*
 * Reads thread names and scheduling from /proc/<pid>/task/<tid>/comm and stat, lists and filters a
 * process's threads, and sets the calling thread's policy and nice value. threadsOfProcess walks
 * the task folder and calls procThread for each entry. procThread reports any read failure as a
 * default ProcThread with tid 0, which the listing drops.
 */
#include "support/ProcThreads.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <sstream>

namespace orv::test
{

namespace
{
std::string taskFolder(pid_t pid)
{
    return "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/task";
}

std::string policyName(int policy)
{
    switch (policy)
    {
        case SCHED_OTHER: return "SCHED_OTHER";
        case SCHED_FIFO: return "SCHED_FIFO";
        case SCHED_RR: return "SCHED_RR";
        case SCHED_BATCH: return "SCHED_BATCH";
        case SCHED_IDLE: return "SCHED_IDLE";
        default: return "policy " + std::to_string(policy);
    }
}
} // namespace

ProcThread procThread(pid_t pid, int tid)
{
    ProcThread thread;
    const std::string folder = taskFolder(pid) + "/" + std::to_string(tid);
    std::ifstream comm(folder + "/comm");
    std::ifstream statFile(folder + "/stat");
    std::string stat;
    if (! comm || ! statFile || ! std::getline(comm, thread.name) || ! std::getline(statFile, stat))
        return {};

    // The name in the stat line may hold blanks and parentheses: the fields start after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> values; // values[0] is field 3 (the state)
    for (std::string value; fields >> value;)
        values.push_back(value);
    // Stat fields are numbered from 1 and values[0] is field 3, so field n sits at index n - 3:
    // nice at 16, real-time priority at 37, policy at 38.
    constexpr size_t niceField = 19 - 3, priorityField = 40 - 3, policyField = 41 - 3;
    // Fewer than 39 values means the stat line is too short to hold the policy.
    if (values.size() <= policyField)
        return {};
    thread.tid = tid;
    thread.nice = std::stoi(values[niceField]);
    thread.priority = std::stoi(values[priorityField]);
    thread.policy = std::stoi(values[policyField]);
    thread.state = values[0].empty() ? 0 : values[0][0];
    return thread;
}

std::vector<ProcThread> threadsOfProcess(pid_t pid)
{
    std::vector<ProcThread> threads;
    DIR* folder = opendir(taskFolder(pid).c_str());
    if (folder == nullptr)
        return threads;
    while (const dirent* entry = readdir(folder))
    {
        const std::string name = entry->d_name;
        // Skips '.' and '..' and any other entry not starting with a digit; only numeric entries
        // are thread ids.
        if (name.empty() || name[0] < '0' || name[0] > '9')
            continue;
        const auto thread = procThread(pid, std::stoi(name));
        // A thread that exits between readdir and the read of its files comes back with tid 0 and
        // is left out.
        if (thread.tid != 0)
            threads.push_back(thread);
    }
    closedir(folder);
    return threads;
}

std::vector<ProcThread> threadsNamed(const std::vector<ProcThread>& threads, const std::string& name, bool prefix)
{
    std::vector<ProcThread> found;
    for (const auto& thread : threads)
        if (prefix ? thread.name.rfind(name, 0) == 0 : thread.name == name)
            found.push_back(thread);
    return found;
}

int callingThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

bool setCallingThreadScheduling(int policy, int priority, int nice)
{
    sched_param param {};
    param.sched_priority = priority;
    // A pid of 0 applies the change to the calling thread; if this succeeds and the nice step then
    // fails, the new policy stays in place while false is returned.
    if (sched_setscheduler(0, policy, &param) != 0)
        return false;
    // On Linux, setpriority with a thread id sets the nice value of that thread only.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(callingThreadId()), nice) == 0;
}

std::string describe(const ProcThread& thread)
{
    return "'" + thread.name + "' (" + std::to_string(thread.tid) + ") " + policyName(thread.policy) + " "
         + std::to_string(thread.priority) + " nice " + std::to_string(thread.nice);
}

} // namespace orv::test
