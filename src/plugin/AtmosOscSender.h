#pragma once

#include <juce_osc/juce_osc.h>

#include <memory>

// Sends the object positions of Dolby Atmos mode over OSC (UDP). Lives on the message thread.
class AtmosOscSender
{
public:
    struct Settings
    {
        bool enabled = false;
        juce::String host = "127.0.0.1";
        int port = 9000;
        int format = 0;      // 0 ADM-OSC, 1 per-parameter track messages, 2 generic xyz
        int firstObject = 1; // object number of output channel 0 (formats 0 and 2)
        int firstTrack = 1;  // track number of output channel 0 (format 1)
        int fxIndex = 1;
        int xParam = 1;
        int yParam = 2;
        int zParam = 3;
    };

    AtmosOscSender() = default;
    ~AtmosOscSender();

    // The longest host name there is (a DNS name of 253 bytes; an address text is shorter).
    static constexpr int maxHostBytes = 253;
    // `host` as the settings keep it: only its Unicode characters (see isUnicodeText), and of
    // those no more whole characters than fit in maxHostBytes of UTF-8. No longer text names a
    // host, and the saved state, which stores the host, must stay within what its reader takes.
    static juce::String boundedHost(const juce::String& host);

    // Stores the settings with their host bounded (boundedHost). Keeps the open socket when
    // sending stays on to the same host and port; otherwise closes it and, when enabled,
    // resolves the host once and opens a new one. `connected` is false when the host has no
    // IPv4 address, so nothing is sent to it and no send ever waits on a name lookup.
    void setSettings(const Settings& newSettings);

    Settings settings;
    juce::OSCSender sender;
    bool connected = false;
    int32_t sentCount = 0;

private:
    // The sender writes through this socket, which never blocks: a datagram that cannot
    // leave at once (a full send queue, a neighbour that does not answer) fails instead of
    // holding up the message thread.
    std::unique_ptr<juce::DatagramSocket> socket;

    JUCE_DECLARE_NON_COPYABLE(AtmosOscSender)
};
