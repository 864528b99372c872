#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>

namespace orv::app
{

// The settings file as the orderly quit would leave it, kept in memory while the program runs,
// so that the quit watchdog can put it on disk when the message thread never gets to (stuck in
// the audio library, in a file's decoder, on a dead network share). Kept by the message thread
// after each change; written out by the watchdog's own thread, which may touch nothing that the
// stuck thread could own: no JUCE object, no allocation, a lock held only for a swap.
class SessionPicture
{
public:
    // Message thread: `bytes` are now what `file` should hold.
    void keep(const juce::File& file, const juce::MemoryBlock& bytes);
    // Message thread: the file on disk holds all there is (the orderly quit saved it).
    void markSaved();

    // Any thread: writes the bytes last kept to their file, as JUCE's own save does (a temporary
    // file beside it that then replaces it), so that a reader never finds half a file. Nothing is
    // written when nothing is kept, when the disk holds it already, or when the file's place holds
    // anything but a regular file (a folder, a pipe some tool feeds, a device): the user put it
    // there. True when the disk holds the session, written now or saved before.
    bool writeOut();

private:
    std::timed_mutex lock;
    std::string path;
    std::string temporaryPath;
    std::string bytes;
    enum class Held
    {
        nothing,
        unsaved,
        saved
    };
    Held held = Held::nothing;
};

} // namespace orv::app
