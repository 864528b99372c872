// What it costs to keep the settings in a form the next start reads back: each change of the
// settings writes every value as a save would and checks it as the start does, on the message
// thread. Measured on settings as the program writes them (the device set-up, a processor state
// of some tens of kilobytes of Base64 text, the last state file) with that file's path as long as
// a path gets (4,095 bytes) in Latin letters and in Cyrillic, whose every letter the writer makes
// a character reference; and on the same settings where the path holds what is no Unicode
// character (a folder named in bytes that are not UTF-8), which the check empties. The settings
// are never written to disk.
//
// Run: build/bench/orv_bench --benchmark_filter=BM_SettingsKeep --benchmark_repetitions=5
//      --benchmark_report_aggregates_only=true
// The "min" row of each case is the best repetition, the "median" row the median.

#include "BenchJuceRuntime.h"
#include "app/SettingsFiles.h"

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

enum class LastStateFile
{
    latin,
    cyrillic,
    notUnicode,
};

juce::String longPath(LastStateFile kind)
{
    // "/" then folders of 254 bytes, up to 4,095 bytes of UTF-8.
    const juce::juce_wchar letter = kind == LastStateFile::latin ? juce::juce_wchar('a') : juce::juce_wchar(0x0416);
    juce::String path;
    while (path.getNumBytesAsUTF8() + 256 <= 4095)
        path << "/" << juce::String::repeatedString(juce::String::charToString(letter), letter < 128 ? 254 : 127);
    if (kind == LastStateFile::notUnicode)
        path << "/" << juce::String::charToString(juce::juce_wchar(0xd800)) << ".orvstate";
    return path;
}

std::unique_ptr<juce::PropertiesFile> settingsAsTheProgramWrites(LastStateFile kind)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Orvanel";
    options.filenameSuffix = ".settings";
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    auto settings = std::make_unique<juce::PropertiesFile>(juce::File("/nonexistent/Orvanel.settings"), options);
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", "JACK");
    setup.setAttribute("audioOutputDeviceName", "system");
    setup.setAttribute("audioInputDeviceName", "system");
    setup.setAttribute("audioDeviceRate", 48000.0);
    setup.setAttribute("audioDeviceBufferSize", 512);
    settings->setValue("audioSetup", &setup);
    settings->setValue("filterState", "48000." + juce::String::repeatedString("A", 64000));
    settings->setValue("shouldMuteInput", "0");
    settings->setValue("lastStateFile", longPath(kind));
    return settings;
}

void BM_SettingsKeepOnlyWhatTheNextStartReads(benchmark::State& state)
{
    orv::bench::startJuceRuntime();
    const auto kind = static_cast<LastStateFile>(state.range(0));
    auto settings = settingsAsTheProgramWrites(kind);
    int emptied = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (kind == LastStateFile::notUnicode)
            settings->setValue("lastStateFile", longPath(kind));
        state.ResumeTiming();
        orv::app::keepOnlyWhatTheNextStartReads(*settings, [&](const juce::String&) { ++emptied; });
    }
    if ((emptied > 0) != (kind == LastStateFile::notUnicode))
        state.SkipWithError("the check emptied what it should keep, or kept what it should empty");
}

} // namespace

BENCHMARK(BM_SettingsKeepOnlyWhatTheNextStartReads)
    ->Arg(static_cast<int>(LastStateFile::latin))
    ->Arg(static_cast<int>(LastStateFile::cyrillic))
    ->Arg(static_cast<int>(LastStateFile::notUnicode))
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", best);
