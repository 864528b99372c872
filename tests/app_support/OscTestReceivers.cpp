/*
 * Receives OSC in tests in two ways. LoopbackOscReceiver listens in-process on a loopback port and
 * keeps messages under a mutex, waking waiters through a condition variable. OscDumpProcess forks
 * the oscdump tool with its output sent to a temporary file, then parses that file on each query.
 * Each receiver sends probe messages on its own private address: LoopbackOscReceiver uses them to
 * know its receiving thread has reached a point, and OscDumpProcess uses them to know the tool is
 * listening. Probes are kept out of the results.
 */
#include "app_support/OscTestReceivers.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orv::test
{

LoopbackOscReceiver::LoopbackOscReceiver()
{
    // Port 0 lets the system choose a free port; `listening` is false if either binding or
    // connecting fails.
    listening = socket.bindToPort(0, "127.0.0.1") && receiver.connectToSocket(socket);
    receiver.addListener(this);
}

LoopbackOscReceiver::~LoopbackOscReceiver()
{
    receiver.removeListener(this);
    receiver.disconnect(); // stops the receiving thread before the socket goes
}

namespace
{
constexpr const char* catchUpAddress = "/orvtest/catch-up";
}

void LoopbackOscReceiver::oscMessageReceived(const juce::OSCMessage& message)
{
    // Catch-up probes are counted, not stored, so messages() never returns them.
    if (message.getAddressPattern().toString() == catchUpAddress)
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            ++probesArrived;
        }
        arrived.notify_all();
        return;
    }

    ReceivedOscMessage copy;
    copy.address = message.getAddressPattern().toString().toStdString();
    for (const auto& argument : message)
    {
        // `types` gets one character per argument, but only float32 values are kept; other
        // arguments show only in `types`.
        copy.types += argument.getType();
        if (argument.isFloat32())
            copy.floats.push_back(argument.getFloat32());
    }
    {
        const std::lock_guard<std::mutex> guard(lock);
        received.push_back(std::move(copy));
    }
    arrived.notify_all();
}

std::vector<ReceivedOscMessage> LoopbackOscReceiver::waitForMessages(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    // On timeout this returns whatever has arrived, so the caller must check the size; a count of
    // 0 returns at once.
    arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return received.size() >= count; });
    return received;
}

std::vector<ReceivedOscMessage> LoopbackOscReceiver::messages() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return received;
}

void LoopbackOscReceiver::clear()
{
    const std::lock_guard<std::mutex> guard(lock);
    received.clear();
}

bool LoopbackOscReceiver::catchUp(int timeoutMs)
{
    juce::OSCSender probe;
    if (! probe.connect("127.0.0.1", port()) || ! probe.send(catchUpAddress))
        return false;
    std::unique_lock<std::mutex> guard(lock);
    // Each call waits for its own number. After two earlier catch-ups, awaited is 3, and the wait
    // ends once probesArrived reaches 3, even if this probe arrived before the lock was taken.
    const int awaited = ++probesSent;
    return arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return probesArrived >= awaited; });
}

//==============================================================================
namespace
{

constexpr const char* probeAddress = "/orvtest/probe";

int freeUdpPort()
{
    juce::DatagramSocket probe(false);
    // The socket closes when `probe` goes out of scope, so another process can take the port
    // before oscdump binds it; this is why the constructor tries up to five ports.
    return probe.bindToPort(0, "127.0.0.1") ? probe.getBoundPort() : -1;
}

// A line of oscdump: "<time tag> <address> <types> <argument> ...".
bool parseLine(const std::string& line, ReceivedOscMessage& message)
{
    std::istringstream in(line);
    std::string timeTag;
    if (! (in >> timeTag >> message.address) || message.address.empty() || message.address[0] != '/')
        return false;
    in >> message.types; // absent for a message without arguments
    for (const char type : message.types)
    {
        std::string value;
        if (! (in >> value))
            return false;
        if (type == 'f')
        {
            std::istringstream number(value);
            number.imbue(std::locale::classic());
            float parsed = 0.0f;
            if (! (number >> parsed))
                return false;
            message.floats.push_back(parsed);
        }
    }
    return true;
}

std::string findProgram(const char* name)
{
    // Relative PATH entries are skipped, and the first existing file wins; if none is found the
    // result is an empty string.
    for (const auto& folder : juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", {}), ":", {}))
    {
        const auto candidate = juce::File::isAbsolutePath(folder) ? juce::File(folder).getChildFile(name) : juce::File();
        if (candidate.existsAsFile())
            return candidate.getFullPathName().toStdString();
    }
    return {};
}

} // namespace

OscDumpProcess::OscDumpProcess()
{
    program = findProgram("oscdump");
    if (program.empty())
    {
        failure = "oscdump is not installed (scripts/install-deps.sh installs liblo-tools)";
        return;
    }
    outputFile = juce::File::createTempFile(".oscdump.txt");
    // A port that fails is stopped before the next attempt, so at most one child is running.
    for (int attempt = 0; attempt < 5 && ! listening; ++attempt)
    {
        const int port = freeUdpPort();
        if (port > 0 && start(port))
            listening = true;
        else
            stop();
    }
    if (! listening && failure.empty())
        failure = "oscdump did not start listening";
}

OscDumpProcess::~OscDumpProcess()
{
    stop();
    if (outputFile != juce::File())
        outputFile.deleteFile();
}

bool OscDumpProcess::start(int port)
{
    // The child opens this file without O_CREAT, so the file must exist beforehand; emptying it
    // here also drops probes printed by an earlier failed attempt.
    outputFile.replaceWithText({});
    const std::string portText = std::to_string(port);
    const std::string outputPath = outputFile.getFullPathName().toStdString();

    const pid_t child = fork();
    if (child < 0)
    {
        failure = "fork failed";
        return false;
    }
    if (child == 0)
    {
        // Only async-signal-safe calls until exec. The child dies with the test executable.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the open fails, the child's output goes to the stdout it inherited.
        const int out = open(outputPath.c_str(), O_WRONLY | O_TRUNC);
        if (out >= 0)
        {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        execl(program.c_str(), "oscdump", "-L", portText.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails; the waitpid poll below then sees the exit.
        _exit(127);
    }
    pid = child;
    listenPort = port;

    // oscdump prints nothing when it is ready: send probes until one of them shows up.
    juce::OSCSender probe;
    if (! probe.connect("127.0.0.1", port))
        return false;
    // There are up to 50 rounds of about 100 ms each, roughly five seconds, and each round first
    // checks whether the child has already exited.
    for (int i = 0; i < 50; ++i)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            failure = "oscdump exited: " + outputFile.loadFileAsString().toStdString();
            return false;
        }
        probe.send(juce::OSCMessage(juce::OSCAddressPattern(probeAddress)));
        if (printed(probeAddress, 100))
            return true;
    }
    return false;
}

void OscDumpProcess::stop()
{
    // A pid of 0 or less means no child is running, so a second call does nothing.
    if (pid <= 0)
        return;
    // SIGTERM gets about a second (100 polls of 10 ms) to work; after that SIGKILL and a blocking
    // wait reap the child.
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i)
    {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
        {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

std::vector<ReceivedOscMessage> OscDumpProcess::allMessages() const
{
    std::vector<ReceivedOscMessage> parsed;
    // The whole file is reread and reparsed on every call, and lines that do not parse are
    // skipped.
    std::istringstream lines(outputFile.loadFileAsString().toStdString());
    std::string line;
    while (std::getline(lines, line))
    {
        ReceivedOscMessage message;
        if (parseLine(line, message))
            parsed.push_back(std::move(message));
    }
    return parsed;
}

bool OscDumpProcess::printed(const std::string& address, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A do-while checks at least once, even with a timeout of 0.
    do
    {
        for (const auto& message : allMessages())
            if (message.address == address)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::vector<ReceivedOscMessage> OscDumpProcess::messages() const
{
    auto parsed = allMessages();
    parsed.erase(std::remove_if(parsed.begin(), parsed.end(),
                     [](const ReceivedOscMessage& m) { return m.address == probeAddress; }),
        parsed.end());
    return parsed;
}

std::vector<ReceivedOscMessage> OscDumpProcess::waitForMessages(size_t count, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto parsed = messages();
    // This polls every 5 ms and returns what it has when the time runs out.
    while (parsed.size() < count && std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        parsed = messages();
    }
    return parsed;
}

} // namespace orv::test
