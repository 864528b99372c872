#pragma once

// The test's own JACK client on the dummy server the application plays to: it reads one of the
// application's output ports in the server's real-time cycle, and looks at the connection graph
// from outside the application.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace orv::test
{

class JackPeer
{
public:
    // Connects to the named server, waiting up to `timeoutMs` for it to accept clients.
    static std::unique_ptr<JackPeer> connect(const std::string& serverName, int timeoutMs);
    ~JackPeer();

    // The output ports of one client (e.g. "Orvanel:out_1") that are connected to anything,
    // in the server's order.
    std::vector<std::string> connectedOutputs(const std::string& clientName) const;
    std::vector<std::string> outputsOf(const std::string& clientName) const;

    // Feeds the given port into the monitor; true when the connection was made.
    bool monitor(const std::string& sourcePort);

    struct Signal
    {
        long long frames = 0; // samples received
        long long periods = 0; // process cycles
        long long audiblePeriods = 0; // cycles holding any sample above -120 dBFS
        long long nonFiniteSamples = 0;
        long long xruns = 0; // cycles the server reported late (any client's, or its own)
    };
    Signal takeSignal(); // what arrived since the last call

    unsigned sampleRate() const;

private:
    JackPeer() = default;
    static int process(unsigned frames, void* self);
    static int xrun(void* self);

    void* client = nullptr; // jack_client_t
    void* input = nullptr; // jack_port_t
    std::atomic<long long> frames { 0 }, periods { 0 }, audiblePeriods { 0 }, nonFinite { 0 }, xruns { 0 };
};

// A client of the given name with one output port and nothing else: another program on the
// server, which JUCE lists as an input device named after the client.
class JackSource
{
public:
    static std::unique_ptr<JackSource> open(const std::string& serverName, const std::string& clientName);
    ~JackSource();

private:
    JackSource() = default;
    void* client = nullptr; // jack_client_t
};

} // namespace orv::test
