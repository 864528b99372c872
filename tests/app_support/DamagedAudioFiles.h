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

// Building blocks of RIFF (little-endian) and IFF (big-endian) files.
std::vector<uint8_t> fileBytes(const juce::File& file);
std::vector<uint8_t> asciiBytes(const char* text);
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b);
// A chunk: id, the declared length (the body's own unless given) and the body, padded to an
// even size unless `padded` is false.
std::vector<uint8_t> riffChunk(const char* id, const std::vector<uint8_t>& body, int64_t declared = -1, bool padded = true);
std::vector<uint8_t> aiffChunk(const char* id, const std::vector<uint8_t>& body, int64_t declared = -1, bool padded = true);
// The first chunk of that id in a RIFF or IFF file, whole; empty when there is none.
std::vector<uint8_t> chunkNamed(const std::vector<uint8_t>& file, const char* id, bool bigEndian);
// A WAV or AIFF file of the given chunks, with a size in its header that matches.
std::vector<uint8_t> wavOf(const std::vector<uint8_t>& chunks);
std::vector<uint8_t> aiffOf(const std::vector<uint8_t>& chunks, const char* form = "AIFF");

} // namespace orv::test
