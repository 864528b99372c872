#include "app/SessionPicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace orv::app
{

void SessionPicture::keep(const juce::File& file, const juce::MemoryBlock& newBytes)
{
    // Everything is made before the lock is taken: under it, only a swap.
    std::string newPath = file.getFullPathName().toStdString();
    // Named after this process: two instances of the program never write the same one.
    std::string newTemporaryPath = newPath + "." + std::to_string(::getpid()) + ".quitting";
    std::string newContent(static_cast<const char*>(newBytes.getData()), newBytes.getSize());
    {
        const std::lock_guard<std::timed_mutex> locked(lock);
        std::swap(path, newPath);
        std::swap(temporaryPath, newTemporaryPath);
        std::swap(bytes, newContent);
        held = Held::unsaved;
    }
}

void SessionPicture::markSaved()
{
    const std::lock_guard<std::timed_mutex> locked(lock);
    if (held == Held::unsaved)
        held = Held::saved;
}

namespace
{
bool writeAll(int fd, const std::string& content)
{
    size_t done = 0;
    while (done < content.size())
    {
        const auto written = ::write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}
} // namespace

bool SessionPicture::writeOut()
{
    // The message thread holds the lock for a swap at most; one that was stopped in the middle
    // of it leaves nothing whole to write.
    std::unique_lock<std::timed_mutex> locked(lock, std::chrono::seconds(1));
    if (! locked.owns_lock() || held == Held::nothing)
        return false;
    if (held == Held::saved)
        return true;

    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && ! S_ISREG(info.st_mode))
        return false;
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (exists) // a file the user made private stays so
        ::fchmod(fd, info.st_mode & 07777);
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporaryPath.c_str(), path.c_str()) == 0)
    {
        held = Held::saved;
        return true;
    }
    ::unlink(temporaryPath.c_str());
    return false;
}

} // namespace orv::app
