#pragma once

// Limits for a process that runs one untrusted input (the source-file probe, the fuzz corpus
// replays): how much it has mapped, and how much more it may map.

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace orv::test
{

// A value from /proc/self/status in kB ("VmHWM", "VmRSS", "VmSize"), 0 when absent.
inline long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return 0;
}

// Lets the process map only `bytes` more than it has mapped now (sanitizers reserve terabytes
// of shadow memory at start-up, so a fixed limit would stop them).
inline bool limitAddressSpace(size_t bytes)
{
    const long mappedKb = statusKb("VmSize");
    const rlimit limit { static_cast<rlim_t>(mappedKb) * 1024 + bytes, RLIM_INFINITY };
    return mappedKb > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace orv::test
