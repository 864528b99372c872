// Loading a source file: three minutes of stereo noise at 48 kHz written by sox as FLAC, Ogg
// Vorbis and 16-bit WAV, read into the mono signal a source plays (readSourceAudio, the checks
// included), and, for comparison, JUCE's reader of the same file reading every channel into a
// buffer allocated once at the reader's length (the least a load can cost with that reader).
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
};

SoxFiles& soxFiles()
{
    static SoxFiles files;
    return files;
}

void BM_SourceFileLoad(benchmark::State& state)
{
    auto& sox = soxFiles();
    const auto& file = sox.files[static_cast<size_t>(state.range(0))];
    state.SetLabel(file.getFileExtension().toStdString());
    for (auto _ : state)
    {
        auto loaded = orv::plugin::readSourceAudio(sox.formats, file,
            [&file]() -> std::unique_ptr<juce::InputStream> { return file.createInputStream(); });
        if (loaded.refusal.isNotEmpty() || loaded.audio.getNumSamples() != 180 * 48000)
            state.SkipWithError("the file did not load whole");
        benchmark::DoNotOptimize(loaded.audio.getReadPointer(0));
    }
}
BENCHMARK(BM_SourceFileLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", best);

void BM_SourceFileJuceReaderIntoOneBuffer(benchmark::State& state)
{
    auto& sox = soxFiles();
    const auto& file = sox.files[static_cast<size_t>(state.range(0))];
    state.SetLabel(file.getFileExtension().toStdString());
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
BENCHMARK(BM_SourceFileJuceReaderIntoOneBuffer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", best);

} // namespace
