/*
 * Opens the test's JACK clients on a server that it never starts itself. The peer retries until
 * the server accepts it, registers one input port, and counts in its real-time callback what
 * reaches that port. The callback only adds to atomic counters; `takeSignal` swaps them to zero
 * from the test's thread, so each call reports what arrived since the previous one. The source
 * only holds an output port under an exact name. Both destructors deactivate the client before
 * closing it, so no callback runs while the client goes away.
 */
#include "JackPeer.h"

#include <jack/jack.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace orv::test
{

namespace
{
// Throws away JACK's error and info messages.
void quiet(const char*) { }
} // namespace

std::unique_ptr<JackPeer> JackPeer::connect(const std::string& serverName, int timeoutMs)
{
    // The attempts before the server is up would each print three lines of complaint.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    jack_client_t* client = nullptr;
    // Retries every 100 ms until the deadline. A `timeoutMs` of 2000 gives about 20 attempts, and
    // even 0 gives one, because the deadline is checked only after a failed open.
    while (client == nullptr)
    {
        jack_status_t status {};
        client = jack_client_open("orv-e2e-peer", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
            &status, serverName.c_str());
        if (client == nullptr)
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::unique_ptr<JackPeer> peer(new JackPeer());
    peer->client = client;
    peer->input = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // The callbacks must be set before `jack_activate`, because JACK refuses a process callback on
    // an active client.
    jack_set_process_callback(client, &JackPeer::process, peer.get());
    jack_set_xrun_callback(client, &JackPeer::xrun, peer.get());
    // Returning empty destroys `peer`, and its destructor closes the client that was already
    // opened.
    if (peer->input == nullptr || jack_activate(client) != 0)
        return {};
    return peer;
}

JackPeer::~JackPeer()
{
    if (client != nullptr)
    {
        auto* jackClient = static_cast<jack_client_t*>(client);
        jack_deactivate(jackClient);
        jack_client_close(jackClient);
    }
}

int JackPeer::process(unsigned numFrames, void* arg)
{
    auto& self = *static_cast<JackPeer*>(arg);
    const auto* samples
        = static_cast<const float*>(jack_port_get_buffer(static_cast<jack_port_t*>(self.input), numFrames));
    float blockPeak = 0.0f;
    long long bad = 0;
    // Non-finite samples are counted but kept out of the peak, so a block of nothing but NaN is
    // never audible.
    for (unsigned i = 0; i < numFrames; ++i)
    {
        if (! std::isfinite(samples[i]))
            ++bad;
        else
            blockPeak = std::max(blockPeak, std::abs(samples[i]));
    }
    self.frames += numFrames;
    self.periods += 1;
    // 1.0e-6 is -120 dBFS: a period counts as audible when its largest finite magnitude lies above
    // that.
    if (blockPeak > 1.0e-6f)
        self.audiblePeriods += 1;
    self.nonFinite += bad;
    return 0;
}

int JackPeer::xrun(void* arg)
{
    static_cast<JackPeer*>(arg)->xruns += 1;
    return 0;
}

std::vector<std::string> JackPeer::outputsOf(const std::string& clientName) const
{
    std::vector<std::string> result;
    // Anchored regular expression: "^Orvanel:" matches only that client's ports, not those of a
    // client whose name merely contains it.
    const auto pattern = "^" + clientName + ":";
    if (const char** names = jack_get_ports(
            static_cast<jack_client_t*>(client), pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
    {
        for (const char** name = names; *name != nullptr; ++name)
            result.emplace_back(*name);
        // `jack_get_ports` returns null when nothing matches, and that leaves the result empty;
        // otherwise the list it allocated is freed here.
        jack_free(names);
    }
    return result;
}

std::vector<std::string> JackPeer::connectedOutputs(const std::string& clientName) const
{
    std::vector<std::string> result;
    for (const auto& name : outputsOf(clientName))
        if (auto* port = jack_port_by_name(static_cast<jack_client_t*>(client), name.c_str()))
            if (jack_port_connected(port) > 0)
                result.push_back(name);
    return result;
}

bool JackPeer::monitor(const std::string& sourcePort)
{
    auto* jackClient = static_cast<jack_client_t*>(client);
    // `jack_connect` returns 0 only when it made the connection; every other result reads as
    // false.
    return jack_connect(jackClient, sourcePort.c_str(), jack_port_name(static_cast<jack_port_t*>(input))) == 0;
}

JackPeer::Signal JackPeer::takeSignal()
{
    Signal signal;
    // Each counter is swapped on its own, so a cycle that ends between two swaps may be split
    // across two signals. Totals summed over several calls still agree.
    signal.frames = frames.exchange(0);
    signal.periods = periods.exchange(0);
    signal.audiblePeriods = audiblePeriods.exchange(0);
    signal.nonFiniteSamples = nonFinite.exchange(0);
    signal.xruns = xruns.exchange(0);
    return signal;
}

unsigned JackPeer::sampleRate() const { return jack_get_sample_rate(static_cast<jack_client_t*>(client)); }

std::unique_ptr<JackSource> JackSource::open(const std::string& serverName, const std::string& clientName)
{
    jack_status_t status {};
    auto* client = jack_client_open(clientName.c_str(),
        static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName), &status, serverName.c_str());
    if (client == nullptr)
        return {};
    std::unique_ptr<JackSource> source(new JackSource());
    source->client = client;
    // The port is not kept: nothing ever writes to it, and it exists only so that the client
    // appears as a device.
    if (jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0) == nullptr
        || jack_activate(client) != 0)
        return {};
    return source;
}

JackSource::~JackSource()
{
    if (client != nullptr)
    {
        auto* jackClient = static_cast<jack_client_t*>(client);
        jack_deactivate(jackClient);
        jack_client_close(jackClient);
    }
}

} // namespace orv::test
