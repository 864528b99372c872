// Loading a source file: three minutes of stereo noise at 48 kHz written by sox as FLAC, Ogg
// Vorbis and 16-bit WAV, read into the mono signal a source plays (readSourceAudio, the checks
// included), and, for comparison, JUCE's reader of the same file reading every channel into a
// buffer allocated once at the reader's length (the least a load can cost with that reader).
//
// The WAV case is also loaded with 99,999 cue points (2.4 MB of them) before its samples, which
// JUCE's reader would turn into metadata strings (BM_SourceFileLoadWithCuePoints). Measured on a
// shared 8-core machine under a load of 5 to 7, best / median of 5, ms:
//   cue points parsed by the reader (before)           2769 / 2962   (the plain WAV: 190 / 202)
//   cue points shown to the reader as skipped (now)      192 / 234   (the plain WAV: 264 / 270)
//
// The WAV case is also loaded with 300,000 lists of one name each (6.6 MB of them) before its
// samples (BM_SourceFileLoadWithManyChunks; BM_SourceFileJuceReaderIntoOneBuffer/3 is JUCE's
// reader alone on it, walking every chunk). Before, a file of more than 256 chunks of metadata
// was refused. Under a load of 9 to 17, best / median of 5, ms:
//                                        many lists   cue points   plain WAV
//   chunks masked one by one (before)    refused      316 / 337    357 / 434
//   runs of chunks shown as one (now)    208 / 232    183 / 241    313 / 367
//   JUCE's reader alone                  6343 / 7684               440 / 506
//
// Run: build/bench/orv_bench --benchmark_filter=BM_SourceFile --benchmark_repetitions=5
//      --benchmark_report_aggregates_only=true
// The "min" row of each case is the best repetition, the "median" row the median.
//
// Measured on a shared 8-core machine under a load of about 17, best / median of 5, ms:
//                          FLAC        Ogg Vorbis   WAV
//   mono result grown by doubling and copied (before):
//     readSourceAudio      520 / 607   622 / 752    190 / 256
//     JUCE into one buffer 381 / 447   516 / 525    322 / 333
//   mono result allocated once at the length the checks give (now):
//     readSourceAudio      260 / 469   376 / 491    173 / 251
//     JUCE into one buffer 461 / 509   700 / 825    294 / 334

#include "plugin/SourceFileReading.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

double best(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

constexpr const char* extensions[] = { ".flac", ".ogg", ".wav" };

// The files, written once into a folder of their own that goes when the benchmarks end.
struct SoxFiles
{
    SoxFiles()
    {
        formats.registerBasicFormats();
        for (const auto* extension : extensions)
        {
            const auto file = folder.getChildFile(juce::String("noise") + extension);
            juce::ChildProcess sox;
            const juce::StringArray command { "sox", "-V1", "-n", "-r", "48000", "-c", "2", "-b", "16",
                file.getFullPathName(), "synth", "180", "pinknoise", "vol", "0.5" };
            if (sox.start(command))
            {
                sox.readAllProcessOutput();
                sox.waitForProcessToFinish(120000);
            }
            files.push_back(file);
        }
        withCuePoints = folder.getChildFile("cue points.wav");
        juce::MemoryOutputStream cues;
        const uint32_t count = 99999;
        cues.write("cue ", 4);
        cues.writeInt(static_cast<int>(4 + 24 * count));
        cues.writeInt(static_cast<int>(count));
        for (uint32_t i = 0; i < count; ++i)
            for (const auto word : { i + 1, i, 0x61746164u, 0u, 0u, i * 48u })
                cues.writeInt(static_cast<int>(word));
        writeWithChunksBeforeSamples(files.back(), withCuePoints, cues.getMemoryBlock());

        // 300,000 lists of one name each, 22 bytes a list.
        withManyChunks = folder.getChildFile("many chunks.wav");
        juce::MemoryOutputStream lists;
        for (int i = 0; i < 300000; ++i)
        {
            lists.write("LIST", 4);
            lists.writeInt(14);
            lists.write("INFOINAM", 8);
            lists.writeInt(1);
            lists.write("t", 2);
        }
        writeWithChunksBeforeSamples(files.back(), withManyChunks, lists.getMemoryBlock());
    }

    // The WAV file `plain` with `chunks` before its samples.
    static void writeWithChunksBeforeSamples(const juce::File& plain, const juce::File& target, const juce::MemoryBlock& chunks)
    {
        juce::MemoryBlock bytes;
        plain.loadFileAsData(bytes);
        const auto* data = static_cast<const char*>(bytes.getData());
        juce::MemoryOutputStream out;
        out.write(data, 12);
        for (size_t at = 12; at + 8 <= bytes.getSize();)
        {
            const auto length = static_cast<size_t>(juce::ByteOrder::littleEndianInt(data + at + 4));
            if (std::memcmp(data + at, "data", 4) == 0)
                out.write(chunks.getData(), chunks.getSize());
            out.write(data + at, std::min(bytes.getSize() - at, 8 + length + (length & 1)));
            at += 8 + length + (length & 1);
        }
        auto file = out.getMemoryBlock();
        const auto riffSize = static_cast<juce::uint32>(file.getSize() - 8);
        for (int i = 0; i < 4; ++i)
            file[4 + i] = static_cast<char>(riffSize >> (8 * i));
        target.replaceWithData(file.getData(), file.getSize());
    }

    ~SoxFiles() { folder.deleteRecursively(); }

    juce::TemporaryFile temporary;
    juce::File folder = [this] {
        const auto made = temporary.getFile();
        made.createDirectory();
        return made;
    }();
    juce::AudioFormatManager formats;
    std::vector<juce::File> files;
    juce::File withCuePoints, withManyChunks;
};

SoxFiles& soxFiles()
{
    static SoxFiles files;
    return files;
}

// Reads the file as a source, every iteration, and checks that all three minutes came.
void loadEveryIteration(benchmark::State& state, SoxFiles& sox, const juce::File& file)
{
    for (auto _ : state)
    {
        auto loaded = orv::plugin::readSourceAudio(sox.formats, file,
            [&file]() -> std::unique_ptr<juce::InputStream> { return file.createInputStream(); });
        if (loaded.refusal.isNotEmpty() || loaded.audio.getNumSamples() != 180 * 48000)
            state.SkipWithError("the file did not load whole");
        benchmark::DoNotOptimize(loaded.audio.getReadPointer(0));
    }
}

void BM_SourceFileLoad(benchmark::State& state)
{
    auto& sox = soxFiles();
    const auto& file = sox.files[static_cast<size_t>(state.range(0))];
    state.SetLabel(file.getFileExtension().toStdString());
    loadEveryIteration(state, sox, file);
}
BENCHMARK(BM_SourceFileLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", best);

void BM_SourceFileLoadWithCuePoints(benchmark::State& state)
{
    auto& sox = soxFiles();
    loadEveryIteration(state, sox, sox.withCuePoints);
}
BENCHMARK(BM_SourceFileLoadWithCuePoints)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", best);

void BM_SourceFileLoadWithManyChunks(benchmark::State& state)
{
    auto& sox = soxFiles();
    loadEveryIteration(state, sox, sox.withManyChunks);
}
BENCHMARK(BM_SourceFileLoadWithManyChunks)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", best);

void BM_SourceFileJuceReaderIntoOneBuffer(benchmark::State& state)
{
    auto& sox = soxFiles();
    const auto& file = state.range(0) < 3 ? sox.files[static_cast<size_t>(state.range(0))] : sox.withManyChunks;
    state.SetLabel(file.getFileName().toStdString());
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(sox.formats.createReaderFor(file));
        if (reader == nullptr)
        {
            state.SkipWithError("no reader");
            break;
        }
        juce::AudioBuffer<float> all(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&all, 0, all.getNumSamples(), 0, true, true);
        benchmark::DoNotOptimize(all.getReadPointer(0));
    }
}
BENCHMARK(BM_SourceFileJuceReaderIntoOneBuffer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", best);

} // namespace
