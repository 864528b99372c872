// Runs a fuzz target over the files of its regression corpus without libFuzzer, so that the test
// suites replay every kept input with the compiler and sanitizers of their own build tree.
//
// Usage: orv_fuzz_replay_<target> [--alarm SECONDS] [--address-space-mb MB] PATH...
//   PATH    a file, or a folder whose files (not its subfolders) are replayed in name order; a
//           file whose name ends in ".gz" holds its input gzip-compressed (the large
//           reproducers: deep nesting, floods, long files)
//   --alarm           ends the replay as hung when one input takes longer (default 120 s: far
//                     beyond any input's work on a loaded machine, so it only ends an input that
//                     would never finish)
//   --address-space-mb  how much more address space the replay may map (default 4096)
//
// A broken rule, a crash, a sanitizer report or a hang ends the process with a failure; the
// last line on standard error names the input.

#include "support/ProcessLimits.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{

using orv::test::limitAddressSpace;

char currentInput[4096] = "";

void onAlarm(int)
{
    const char* prefix = "\n*** fuzz rule broken: the input's work ends (watchdog): ";
    (void) !::write(2, prefix, std::strlen(prefix));
    (void) !::write(2, currentInput, std::strlen(currentInput));
    (void) !::write(2, "\n", 1);
    std::abort();
}


bool readInput(const juce::File& file, juce::MemoryBlock& bytes)
{
    if (! file.getFileName().endsWithIgnoreCase(".gz"))
        return file.loadFileAsData(bytes);
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return false;
    juce::GZIPDecompressorInputStream gzip(stream.get(), false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::MemoryOutputStream out(bytes, false);
    out.writeFromInputStream(gzip, -1);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    unsigned alarmSeconds = 120;
    size_t addressSpaceMb = 4096;
    std::vector<juce::File> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--alarm" && i + 1 < argc)
            alarmSeconds = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (arg == "--address-space-mb" && i + 1 < argc)
            addressSpaceMb = static_cast<size_t>(std::atoll(argv[++i]));
        else
        {
            const juce::File path(juce::File::getCurrentWorkingDirectory().getChildFile(arg));
            if (path.isDirectory())
            {
                auto files = path.findChildFiles(juce::File::findFiles, false);
                files.sort();
                inputs.insert(inputs.end(), files.begin(), files.end());
            }
            else if (path.existsAsFile())
                inputs.push_back(path);
            else
            {
                std::fprintf(stderr, "no such file or folder: %s\n", arg.c_str());
                return 2;
            }
        }
    }
    if (inputs.empty())
    {
        std::fprintf(stderr, "usage: %s [--alarm SECONDS] [--address-space-mb MB] PATH...\n", argv[0]);
        return 2;
    }

    std::signal(SIGALRM, onAlarm);
    if (! limitAddressSpace(addressSpaceMb << 20))
    {
        std::fprintf(stderr, "could not limit the address space\n");
        return 4;
    }

    for (const auto& file : inputs)
    {
        juce::MemoryBlock bytes;
        if (! readInput(file, bytes))
        {
            std::fprintf(stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
            return 3;
        }
        std::snprintf(currentInput, sizeof(currentInput), "%s", file.getFullPathName().toRawUTF8());
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", currentInput, bytes.getSize());
        std::fflush(stderr);

        ::alarm(alarmSeconds);
        LLVMFuzzerTestOneInput(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize());
        ::alarm(0);
    }
    std::fprintf(stderr, "replayed %zu inputs: every rule held\n", inputs.size());
    return 0;
}
