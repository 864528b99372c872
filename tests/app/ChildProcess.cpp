#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace orv::test
{

namespace
{

std::vector<std::string> childEnvironment(const std::vector<EnvironmentChange>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text(*entry);
        const auto name = text.substr(0, text.find('='));
        bool changed = false;
        for (const auto& change : changes)
            changed = changed || change.name == name;
        if (! changed)
            result.push_back(text);
    }
    for (const auto& change : changes)
        if (change.value.has_value())
            result.push_back(change.name + "=" + *change.value);
    return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<EnvironmentChange>& environment,
    const std::string& logFile, int inheritedFd)
    : logPath(logFile)
{
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    auto argumentCopy = arguments;
    auto environmentCopy = childEnvironment(environment);
    auto argv = pointersTo(argumentCopy);
    auto envp = pointersTo(environmentCopy);
    const pid_t parent = getpid();
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    pid = fork();
    if (pid == 0)
    {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int nullFd = ::open("/dev/null", O_RDONLY);
        if (nullFd >= 0)
            dup2(nullFd, STDIN_FILENO);
        if (logFd >= 0)
        {
            dup2(logFd, STDOUT_FILENO);
            dup2(logFd, STDERR_FILENO);
        }
        if (inheritedFd >= 0)
            fcntl(inheritedFd, F_SETFD, 0);
        // The quit signals as in a terminal's shell, whatever the test run inherited (nohup).
        for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
            signal(signalNumber, SIG_DFL);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid > 0)
        setpgid(pid, pid); // also from this side, so the group exists before any signal is sent
    if (logFd >= 0)
        ::close(logFd);
}

ChildProcess::~ChildProcess() { stop(2000); }

bool ChildProcess::isRunning() { return started() && ! waitForExit(0).has_value(); }

void ChildProcess::sendSignal(int signalNumber)
{
    if (started() && ! exitStatus.has_value())
        ::kill(pid, signalNumber);
}

void ChildProcess::signalGroup(int signalNumber)
{
    if (started() && ! exitStatus.has_value())
        ::kill(-pid, signalNumber);
}

bool ChildProcess::freezeMainThread()
{
    if (! started() || exitStatus.has_value())
        return false;
    // A seized thread stops on PTRACE_INTERRUPT alone, without the group-wide stop that SIGSTOP
    // would bring; signals sent to the process then go to one of its other threads.
    if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0 || ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status);
}

std::optional<int> ChildProcess::waitForExit(int timeoutMs)
{
    if (! started() || exitStatus.has_value())
        return exitStatus;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        int status = 0;
        const pid_t result = waitpid(pid, &status, WNOHANG | __WALL);
        if (result == pid && ! WIFSTOPPED(status)) // a stop of a frozen main thread is not an end
        {
            exitStatus = status;
            // Anything the child left behind in its group goes with it.
            ::kill(-pid, SIGKILL);
            return exitStatus;
        }
        if (result < 0 || std::chrono::steady_clock::now() >= deadline)
            return exitStatus;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::stop(int graceMs)
{
    if (! started() || exitStatus.has_value())
        return;
    ::kill(-pid, SIGTERM);
    if (waitForExit(graceMs).has_value())
        return;
    ::kill(-pid, SIGKILL);
    waitForExit(5000);
}

std::string ChildProcess::log() const
{
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int exitCodeOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return -WTERMSIG(waitStatus);
    return -1000;
}

} // namespace orv::test
