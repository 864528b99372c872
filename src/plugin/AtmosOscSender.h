#pragma once

#include <juce_osc/juce_osc.h>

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

    void setSettings(const Settings& newSettings);

    Settings settings;
    juce::OSCSender sender;
    bool connected = false;
    int32_t sentCount = 0;
};
