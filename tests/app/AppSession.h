#pragma once

// What the end-to-end tests start around the real application: an X server (Xvfb), a JACK
// server with its dummy back end, and the application itself with a home folder of its own.

#include "ChildProcess.h"

#include <sys/types.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace orv::test
{

// An Xvfb server on the first free display number. Xvfb removes its socket (/tmp/.X11-unix/X<n>)
// when it ends on TERM; when it had to be killed, the destructor removes it. Each display taken
// is also noted in the test run's temporary folder (x-displays/<n>: Xvfb's process id and the
// socket's inode), so that the run's final sweep removes the socket after a test that was
// itself killed (tests/scratch-folder.sh).
struct VirtualDisplay
{
    static std::unique_ptr<VirtualDisplay> start(const juce::File& logFile);
    ~VirtualDisplay();

    std::string name; // ":N"
    std::string number; // "N"
    ino_t socketInode = 0;
    std::unique_ptr<ChildProcess> process;
};

// `jackd -d dummy` at 48 kHz, 512-sample periods, 2 capture and 64 playback ports.
struct JackDummyServer
{
    static std::unique_ptr<JackDummyServer> start(const std::string& name, const juce::File& logFile);

    std::string name;
    std::unique_ptr<ChildProcess> process;
};

// The application's home folder and its settings file.
class AppHome
{
public:
    explicit AppHome(const juce::File& folder);

    juce::File folder() const { return home; }
    juce::File settingsFile() const { return home.getChildFile(".config").getChildFile("Orvanel.settings"); }

    std::unique_ptr<juce::PropertiesFile> openSettings() const;

    // The processor state the application saved under "filterState", or null.
    std::unique_ptr<juce::XmlElement> savedState() const;

    // Stores a state document (as the processor's state block) under "filterState".
    void storeState(const juce::String& stateXml) const;

    // Makes the application open the JACK server's ports instead of the first device it finds.
    void chooseJack() const;

private:
    juce::File home;
};

// The value of one parameter in a state document's "ORV" tree, or NaN.
double parameterValue(const juce::XmlElement& state, const juce::String& id);

} // namespace orv::test
