/*
 * Starts and tears down the outside pieces an end-to-end test runs against, and prepares the
 * application's scratch home. VirtualDisplay::start launches Xvfb, reads the display number it
 * reports through a pipe, and notes the server's pid and socket inode in a record file that its
 * destructor removes again. JackDummyServer::start takes the machine-wide JackTestLock before it
 * launches jackd, so the lock outlives the server. AppHome points HOME and the XDG folders into
 * the test folder and reads and writes the application's settings file, where the processor state
 * is kept as a base64 binary block.
 */
#include "AppSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace orv::test
{

namespace
{
juce::File displayRecord(const std::string& number)
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("x-displays").getChildFile(number);
}

std::string socketPath(const std::string& number) { return "/tmp/.X11-unix/X" + number; }

// Gives 0 when the path cannot be stat'ed, and 0 is then taken to mean "no socket known".
ino_t inodeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}
} // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(const juce::File& logFile)
{
    int fds[2];
    // Only the write end is kept open in Xvfb, as the inherited descriptor; the parent closes its
    // copy right after the launch, so a read here returns 0 (end of file) once Xvfb closes it or
    // dies.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    auto display = std::make_unique<VirtualDisplay>();
    display->process
        = std::make_unique<ChildProcess>(std::vector<std::string> { "Xvfb", "-displayfd", std::to_string(fds[1]),
                                             "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset" },
            std::vector<EnvironmentChange> {}, logFile.getFullPathName().toStdString(), fds[1]);
    ::close(fds[1]);

    // Xvfb writes the display number it took, then a newline, once it accepts clients.
    std::string number;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // Polls in 100 ms steps for up to 20 s, taking one character per read, so a partial number is
    // kept across polls until the newline arrives.
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        pollfd waiting { fds[0], POLLIN, 0 };
        if (poll(&waiting, 1, 100) <= 0)
            continue;
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    // A returned null drops the display object, whose destructor stops the half-started Xvfb; with
    // `number` empty it leaves the socket and record alone.
    if (number.empty() || ! display->process->isRunning())
        return {};
    display->name = ":" + number;
    display->number = number;
    display->socketInode = inodeOf(socketPath(number));
    displayRecord(number).create();
    displayRecord(number).replaceWithText(juce::String(static_cast<int>(display->process->processId())) + " "
        + juce::String(static_cast<juce::int64>(display->socketInode)));
    return display;
}

VirtualDisplay::~VirtualDisplay()
{
    if (process == nullptr)
        return;
    // TERM to the process group, up to 2 s, then KILL.
    process->stop(2000);
    if (number.empty())
        return;
    // Xvfb removes its socket when it ends on TERM, but not when it had to be killed. The inode
    // tells this server's socket from a later server's on the same display number.
    if (socketInode != 0 && inodeOf(socketPath(number)) == socketInode)
        ::unlink(socketPath(number).c_str());
    displayRecord(number).deleteFile();
}

std::unique_ptr<JackTestLock> JackTestLock::acquire()
{
    std::unique_ptr<JackTestLock> lock(new JackTestLock());
    lock->fd = ::open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock->fd < 0)
        return {};
    // A signal interrupting the wait only restarts it; any other error gives null, and the lock's
    // destructor then closes the descriptor.
    while (::flock(lock->fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return {};
    return lock;
}

JackTestLock::~JackTestLock()
{
    if (fd >= 0)
        ::close(fd); // releases the lock
}

std::unique_ptr<JackDummyServer> JackDummyServer::start(const std::string& name, const juce::File& logFile,
    const std::vector<EnvironmentChange>& environment, int capturePorts, int sampleRate, int periodFrames)
{
    auto server = std::make_unique<JackDummyServer>();
    // Taken before jackd is launched, so another test's server can never be running alongside this
    // one.
    server->lock = JackTestLock::acquire();
    if (server->lock == nullptr)
        return {};
    server->name = name;
    auto serverEnvironment = environment;
    // Appended after the caller's changes, so it stays set even when `environment` also names this
    // variable.
    serverEnvironment.push_back({ "JACK_NO_AUDIO_RESERVATION", "1" });
    server->process = std::make_unique<ChildProcess>(
        std::vector<std::string> { "jackd", "-n", name, "-d", "dummy", "-r", std::to_string(sampleRate), "-p",
            std::to_string(periodFrames), "-C", std::to_string(capturePorts), "-P", "64" },
        serverEnvironment, logFile.getFullPathName().toStdString());
    if (! server->process->started())
        return {};
    return server;
}

AppHome::AppHome(const juce::File& folder)
    : home(folder)
{
    home.createDirectory();
    // A runtime folder is its owner's alone (mode 0700), as the XDG rules want it.
    runtimeFolder().createDirectory();
    ::chmod(runtimeFolder().getFullPathName().toRawUTF8(), 0700);
}

std::vector<EnvironmentChange> AppHome::environment() const
{
    return { { "HOME", home.getFullPathName().toStdString() },
        { "XDG_RUNTIME_DIR", runtimeFolder().getFullPathName().toStdString() },
        // Unset, these follow HOME.
        { "XDG_CONFIG_HOME", std::nullopt }, { "XDG_CACHE_HOME", std::nullopt }, { "XDG_DATA_HOME", std::nullopt },
        { "XDG_STATE_HOME", std::nullopt } };
}

std::unique_ptr<juce::PropertiesFile> AppHome::openSettings() const
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Orvanel";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay means the file is written only by the explicit saveIfNeeded calls below,
    // never in the background.
    options.millisecondsBeforeSaving = -1;
    settingsFile().getParentDirectory().createDirectory();
    return std::make_unique<juce::PropertiesFile>(settingsFile(), options);
}

std::unique_ptr<juce::XmlElement> AppHome::savedState() const
{
    auto settings = openSettings();
    juce::MemoryBlock block;
    // Both a missing or malformed value and one that decodes to zero bytes give null.
    if (! block.fromBase64Encoding(settings->getValue("filterState")) || block.getSize() == 0)
        return {};
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

void AppHome::storeState(const juce::String& stateXml) const
{
    auto document = juce::parseXML(stateXml);
    jassert(document != nullptr);
    juce::MemoryBlock block;
    // Wrapped the way the processor's own state block is, so savedState and the application can
    // read it back.
    juce::AudioProcessor::copyXmlToBinary(*document, block);
    auto settings = openSettings();
    settings->setValue("filterState", block.toBase64Encoding());
    settings->saveIfNeeded();
}

void AppHome::chooseJack() const
{
    // JACK names a device after the client whose ports it offers: the server's own is "system".
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", "JACK");
    setup.setAttribute("audioOutputDeviceName", "system");
    setup.setAttribute("audioInputDeviceName", "system");
    auto settings = openSettings();
    settings->setValue("audioSetup", &setup);
    settings->saveIfNeeded();
}

double parameterValue(const juce::XmlElement& state, const juce::String& id)
{
    // Gives the value of the first child whose id matches; with no "ORV" child or no match the
    // result is NaN, which compares unequal to everything, so a test must check it with
    // std::isnan.
    if (auto* tree = state.getChildByName("ORV"))
        for (auto* parameter : tree->getChildIterator())
            if (parameter->getStringAttribute("id") == id)
                return parameter->getDoubleAttribute("value");
    return std::nan("");
}

} // namespace orv::test
