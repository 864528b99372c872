#pragma once

// Real OSC receivers on the loopback interface for the suites that check what the processor
// sends: JUCE's own receiver in this process, and liblo's `oscdump` as a program of its own.
// Neither pumps the message loop while it waits, so the processor's timer stays still and a
// test sees exactly the messages of the ticks it ran itself. A test that did pump it (a form
// typed into, a wait for a status) lets JUCE's receiver catch up before it counts anew.

#include "app_support/JuceTestEnvironment.h"

#include <juce_osc/juce_osc.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::test
{

// One received message: its address, its type tags without the comma, and the arguments that
// are float32 (other arguments show up in `types` only).
struct ReceivedOscMessage
{
    std::string address;
    std::string types;
    std::vector<float> floats;
};

// juce::OSCReceiver on a socket bound to 127.0.0.1 at a port the system picks.
class LoopbackOscReceiver : private juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
public:
    LoopbackOscReceiver();
    ~LoopbackOscReceiver() override;

    bool isListening() const { return listening; }
    int port() const { return socket.getBoundPort(); }

    // Waits (without pumping the message loop) until at least `count` messages have arrived or
    // the time runs out; returns a copy of all messages so far.
    std::vector<ReceivedOscMessage> waitForMessages(size_t count, int timeoutMs);
    std::vector<ReceivedOscMessage> messages() const;
    void clear();
    // Returns once everything sent to this receiver before the call has been recorded, false if
    // that takes longer than `timeoutMs`: a probe sent now queues behind those messages in the
    // socket, and the receiving thread reads them in order. The probe itself is not recorded.
    bool catchUp(int timeoutMs);

private:
    void oscMessageReceived(const juce::OSCMessage& message) override;

    juce::DatagramSocket socket { false };
    juce::OSCReceiver receiver;
    bool listening = false;
    mutable std::mutex lock;
    std::condition_variable arrived;
    std::vector<ReceivedOscMessage> received;
    int probesSent = 0;
    int probesArrived = 0;
};

// `oscdump -L <port>` started as a child process with its output in a file; the process is
// killed when this object goes away, and also when the test executable itself dies.
class OscDumpProcess
{
public:
    OscDumpProcess();
    ~OscDumpProcess();

    // True once oscdump is running and has printed a probe message sent to its port.
    bool isListening() const { return listening; }
    int port() const { return listenPort; }
    const std::string& problem() const { return failure; }

    // Parsed messages printed so far, probes left out.
    std::vector<ReceivedOscMessage> messages() const;
    std::vector<ReceivedOscMessage> waitForMessages(size_t count, int timeoutMs) const;

private:
    bool start(int port);
    void stop();
    bool printed(const std::string& address, int timeoutMs) const;
    std::vector<ReceivedOscMessage> allMessages() const;

    std::string program;
    juce::File outputFile;
    pid_t pid = -1;
    int listenPort = 0;
    bool listening = false;
    std::string failure;
};

} // namespace orv::test
