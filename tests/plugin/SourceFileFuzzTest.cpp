// Damaged copies of sox-written WAV, AIFF, FLAC and Ogg Vorbis files, made at test time, each
// loaded by a fresh processor in a process of its own (orv_source_file_probe) under a limit on
// its processor time, a watchdog and an address-space limit. Whatever a file holds, the load
// must end, must not crash or draw a sanitizer report, must leave the processor unchanged when
// it refuses the file, must not take far more memory than the file's size warrants, and must
// not hand the outputs samples far beyond full scale.

#include "app_support/DamagedAudioFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

using orv::test::ScratchFolder;

// A load that spins is ended by its processor time, which a busy machine does not stretch; the
// watchdog on real time only ends a probe that blocks without spinning, so it is generous.
constexpr int probeCpuSeconds = 10;
constexpr int watchdogMs = 120000;
constexpr int addressSpaceMb = 2048;
// Every file of the corpus is under 100 kB and holds under a second of audio: a load that
// grows the process by more than this took its size from a header, not from the file.
constexpr double maxGrowthMb = 64.0;
// The loader holds samples within four times full scale.
constexpr float maxLoadedSample = 4.0f;
// +24 dBFS: a fresh processor playing a full-scale file stays far below.
constexpr float maxOutputSample = 16.0f;

// ---- one load in its own process ---------------------------------------------------------------

struct ProbeResult
{
    bool hung = false;
    bool crashed = false;     // a signal or an exit code other than 0
    bool sanitizer = false;   // a report on standard error
    bool loaded = false;
    bool unchanged = true;
    int frames = 0;
    double peak = 0.0, output = 0.0, ms = 0.0, growthMb = 0.0;
    std::string detail;
};

double fieldOf(const std::string& line, const char* key)
{
    const auto at = line.find(std::string(key) + "=");
    return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + std::strlen(key) + 1);
}

ProbeResult runProbe(const juce::File& damaged, const juce::File& playing, const ScratchFolder& scratch)
{
    const auto out = scratch.file("probe.out"), err = scratch.file("probe.err");
    out.deleteFile();
    err.deleteFile();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // Allocations beyond the address-space limit fail as they would on a full machine, rather
    // than ending the probe; a small quarantine keeps the measured growth that of the load.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            environment.emplace_back(*e);
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "")
        + ":allocator_may_return_null=1:quarantine_size_mb=4");
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string probe = ORV_SOURCE_FILE_PROBE;
    std::string args[] = { probe, damaged.getFullPathName().toStdString(), playing.getFullPathName().toStdString(),
        std::to_string(probeCpuSeconds), std::to_string(addressSpaceMb) };
    char* argv[] = { args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), nullptr };

    ProbeResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        result.crashed = true;
        result.detail = "the probe could not be started";
        return result;
    }

    int status = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(watchdogMs);
    while (::waitpid(pid, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.hung = true;
            break;
        }
        ::usleep(2000);
    }

    const auto line = out.loadFileAsString().toStdString();
    const auto errors = err.loadFileAsString().toStdString();
    if (WIFSIGNALED(status))
        result.hung = result.hung || WTERMSIG(status) == SIGXCPU;
    result.crashed = ! result.hung && (WIFSIGNALED(status) || WEXITSTATUS(status) != 0);
    result.sanitizer = errors.find("runtime error") != std::string::npos || errors.find("Sanitizer") != std::string::npos;
    result.loaded = fieldOf(line, "loaded") == 1.0;
    result.unchanged = fieldOf(line, "unchanged") == 1.0;
    result.frames = static_cast<int>(fieldOf(line, "frames"));
    result.peak = fieldOf(line, "peak");
    result.output = fieldOf(line, "output");
    result.ms = fieldOf(line, "ms");
    result.growthMb = fieldOf(line, "growthMb");
    result.detail = line + errors.substr(0, 2000);
    return result;
}

// ---- the test ----------------------------------------------------------------------------------

using orv::test::DamagedFileShape;

class DamagedSourceFileFuzz : public ::testing::TestWithParam<DamagedFileShape>
{
};

TEST_P(DamagedSourceFileFuzz, EveryLoadEndsSafelyAndBounded)
{
    ScratchFolder scratch;
    const orv::test::DamagedFileSeeds seeds(scratch);
    std::vector<orv::test::DamagedAudioFile> corpus;
    GetParam().make(seeds, corpus);
    ASSERT_FALSE(corpus.empty());

    int loaded = 0, hung = 0, crashed = 0, reported = 0, changed = 0, huge = 0, loud = 0;
    double slowestMs = 0.0, mostGrowthMb = 0.0, loudest = 0.0;
    for (size_t i = 0; i < corpus.size(); ++i)
    {
        const auto& damaged = corpus[i];
        const auto file = scratch.file("damaged-" + juce::String(static_cast<int>(i)) + damaged.extension);
        orv::test::writeDamagedFile(damaged, file);

        const auto r = runProbe(file, seeds.playing, scratch);
        loaded += r.loaded ? 1 : 0;
        hung += r.hung ? 1 : 0;
        crashed += r.crashed ? 1 : 0;
        reported += r.sanitizer ? 1 : 0;
        changed += r.unchanged ? 0 : 1;
        huge += r.growthMb > maxGrowthMb ? 1 : 0;
        loud += r.peak > maxLoadedSample || r.output > maxOutputSample ? 1 : 0;
        slowestMs = std::max(slowestMs, r.ms);
        mostGrowthMb = std::max(mostGrowthMb, r.growthMb);
        loudest = std::max(loudest, r.output);

        EXPECT_FALSE(r.hung) << damaged.name << ": the load did not end";
        EXPECT_FALSE(r.crashed) << damaged.name << ": " << r.detail;
        EXPECT_FALSE(r.sanitizer) << damaged.name << ": " << r.detail;
        EXPECT_TRUE(r.unchanged) << damaged.name << ": refused, but the processor's source changed";
        EXPECT_LE(r.growthMb, maxGrowthMb) << damaged.name << ": " << r.detail;
        EXPECT_LE(r.peak, maxLoadedSample) << damaged.name << ": " << r.detail;
        EXPECT_LE(r.output, maxOutputSample) << damaged.name << ": " << r.detail;
        file.deleteFile();
    }

    std::cout << GetParam().name << ": " << corpus.size() << " files, " << loaded << " loaded, " << hung << " hung, "
              << crashed << " crashed, " << reported << " sanitizer reports, " << changed << " changed on refusal, "
              << huge << " over " << maxGrowthMb << " MB, " << loud << " loud; slowest load " << slowestMs
              << " ms, most growth " << mostGrowthMb << " MB, loudest output " << loudest << std::endl;
}

INSTANTIATE_TEST_SUITE_P(OrvAudioProcessor, DamagedSourceFileFuzz, ::testing::ValuesIn(orv::test::damagedFileShapes()),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
