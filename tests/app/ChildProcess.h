#pragma once

// Child processes for the end-to-end tests: each runs in its own process group with its own
// environment and log file, is stopped (TERM, then KILL) when its owner goes away, and is killed
// by the kernel should the test process die first, so no server or application outlives a test.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::test
{

struct EnvironmentChange
{
    std::string name;
    std::optional<std::string> value; // empty: removed from the child's environment
};

class ChildProcess
{
public:
    // Starts `arguments[0]` (searched on PATH) with the test's environment changed as given.
    // Output and errors go to `logPath`. `inheritedFd`, when not -1, stays open in the child.
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<EnvironmentChange>& environment,
        const std::string& logPath, int inheritedFd = -1);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }
    bool isRunning();
    void sendSignal(int signalNumber);

    // The wait status once the process has ended within the time, otherwise nothing.
    std::optional<int> waitForExit(int timeoutMs);

    // TERM to the whole group, up to `graceMs` to end, then KILL. Safe to call twice.
    void stop(int graceMs = 3000);

    // The log file's text so far (for failure messages).
    std::string log() const;

private:
    pid_t pid = -1;
    std::optional<int> exitStatus;
    std::string logPath;
};

// Exit code of a wait status, or -(signal number) when a signal ended the process.
int exitCodeOf(int waitStatus);

} // namespace orv::test
