#pragma once

// Damaged copies of sox-written WAV, AIFF, FLAC and Ogg Vorbis files, grouped by the kind of
// damage: the shapes that once hung, crashed, swelled or deafened a loader. Made at test time
// in a scratch folder; the source-file fuzz test loads them all, the application's end-to-end
// test starts the program with a saved state that names some of them.

#include "app_support/SoxAudioFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orv::test
{

struct DamagedAudioFile
{
    std::string name;      // what was done to it, for reports
    std::string extension; // ".wav", ".aiff", ".flac" or ".ogg"
    std::vector<uint8_t> bytes;
};

// The sox-written files the damaged ones are made from, written into `scratch`.
struct DamagedFileSeeds
{
    explicit DamagedFileSeeds(const ScratchFolder& scratch);

    std::vector<uint8_t> wav, floatWav, extensibleWav, aiff, flac, ogg, monoOgg;
    juce::File playing; // a good mono WAV
};

struct DamagedFileShape
{
    const char* name;
    void (*make)(const DamagedFileSeeds&, std::vector<DamagedAudioFile>&);
};

// Every shape: "TruncatedCueLabels", "ExtremeChunkSizes", "ExtensibleMasks", "FlacFields",
// "OggPackets", "FloatTaggedIntegers", "Rf64Sizes", "BitFlipsAndCuts".
const std::vector<DamagedFileShape>& damagedFileShapes();

// The files of the named shape whose name contains `what`.
std::vector<DamagedAudioFile> damagedFiles(const DamagedFileSeeds& seeds, const char* shape, const std::string& what);

juce::File writeDamagedFile(const DamagedAudioFile& damaged, const juce::File& file);

} // namespace orv::test
