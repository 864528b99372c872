#pragma once

// What the end-to-end tests start around the real application: an X server (Xvfb), a JACK
// server with its dummy back end, and the application itself with a home folder of its own.

#include "ChildProcess.h"

#include <sys/types.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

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

// One test at a time on this machine runs programs on a JACK server. A JACK client takes its
// server's notifications through a socket named after the client alone (/dev/shm/jack_<client>_
// <uid>_0), whatever the server: two clients of one name on two servers bind the same path, and
// the second removes the first one's socket before that one's server has connected to it, so the
// first open fails ("Cannot open JuceJackDummy client"). The application's client names are
// fixed (its own, and the one JUCE opens to list the devices), so the tests take turns, in one
// test run and across runs: the lock is an flock on /dev/shm itself, which the kernel releases
// when its holder ends, however that happens.
class JackTestLock
{
public:
    static std::unique_ptr<JackTestLock> acquire(); // waits while another test holds it
    ~JackTestLock();

private:
    JackTestLock() = default;
    int fd = -1;
};

// `jackd -d dummy` at 48 kHz, 512-sample periods (or the rate and period given), 2 capture ports
// (or as many as given) and 64 playback ports, started with the environment changes given (the
// test's scratch home). It holds the JackTestLock from before it starts until it has ended, so
// its clients must end before it does. What JACK leaves in /dev/shm the test run's final sweep
// removes (tests/scratch-folder.sh).
struct JackDummyServer
{
    static std::unique_ptr<JackDummyServer> start(const std::string& name, const juce::File& logFile,
        const std::vector<EnvironmentChange>& environment, int capturePorts = 2, int sampleRate = 48000,
        int periodFrames = 512);

    std::unique_ptr<JackTestLock> lock; // declared first: released after the server has ended
    std::string name;
    std::unique_ptr<ChildProcess> process;
};

// The application's home folder and its settings file, and a runtime folder beside it.
class AppHome
{
public:
    explicit AppHome(const juce::File& folder);

    juce::File folder() const { return home; }
    juce::File runtimeFolder() const { return home.getSiblingFile("runtime"); }

    // The programs a test starts use these as the user's home and runtime folder (HOME,
    // XDG_RUNTIME_DIR, and the XDG folders that would otherwise point into the user's real home),
    // so that what they keep there (settings, caches, dconf's database) stays in the test's folder.
    std::vector<EnvironmentChange> environment() const;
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
