// What it costs to keep the settings in a form the next start reads back: a check writes each
// value as a save would and checks it as the start does, on the message thread. The first check
// of a session looks at every value; measured here on settings as the program writes them (the
// device set-up, a processor state of some tens of kilobytes of Base64 text, the last state file)
// with that file's path as long as a path gets (4,095 bytes) in Latin letters and in Cyrillic,
// whose every letter the writer makes a character reference; and on the same settings where the
// path holds what is no Unicode character (a folder named in bytes that are not UTF-8), which the
// check empties. The settings are never written to disk.
//
// The same on settings files near the largest that is read (16 MiB): one value of 16 MB, or
// 4,000 values of 4 kB. The application checks them after each change of a setting (the window
// moved, the device set-up, a new processor state) and twice at quit, each time looking only at
// the values changed since the check before: measured is one such check after one small value
// changed, as the change message brings it, and as the quit runs it.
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

std::unique_ptr<juce::PropertiesFile> unsavedSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Orvanel";
    options.filenameSuffix = ".settings";
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    return std::make_unique<juce::PropertiesFile>(juce::File("/nonexistent/Orvanel.settings"), options);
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
    auto settings = unsavedSettings();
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

enum class LargeSettings
{
    oneValueOf16MB,
    values4000Of4kB,
};

// Written as a save writes them, either is a file of 16.0 to 16.2 MB, under 16 MiB.
std::unique_ptr<juce::PropertiesFile> largeSettings(LargeSettings kind)
{
    auto settings = unsavedSettings();
    if (kind == LargeSettings::oneValueOf16MB)
        settings->setValue("filterState", "12000000." + juce::String::repeatedString("A", 16000000));
    else
        for (int i = 0; i < 4000; ++i)
            settings->setValue("value" + juce::String(i).paddedLeft('0', 4), juce::String::repeatedString("x", 4000));
    settings->setValue("windowX", 0);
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

namespace
{

// One check after the window moved, as the change message hands it to the application's keeper.
void BM_SettingsKeepLargeAfterAChange(benchmark::State& state)
{
    orv::bench::startJuceRuntime();
    auto settings = largeSettings(static_cast<LargeSettings>(state.range(0)));
    int emptied = 0;
    orv::app::CheckedSettingsValues checked;
    orv::app::KeepSettingsReadable keeper(*settings, checked, [&](const juce::String&) { ++emptied; });
    int x = 0;
    settings->setValue("windowX", ++x);
    settings->dispatchPendingMessages(); // the session's first check
    for (auto _ : state)
    {
        state.PauseTiming();
        settings->setValue("windowX", ++x);
        state.ResumeTiming();
        settings->dispatchPendingMessages();
    }
    if (emptied > 0)
        state.SkipWithError("the check emptied what it should keep");
}

// One of the two checks at quit, after the window's place and size were stored.
void BM_SettingsKeepLargeAtQuit(benchmark::State& state)
{
    orv::bench::startJuceRuntime();
    auto settings = largeSettings(static_cast<LargeSettings>(state.range(0)));
    int emptied = 0;
    const auto tell = [&](const juce::String&) { ++emptied; };
    orv::app::CheckedSettingsValues checked;
    orv::app::keepOnlyWhatTheNextStartReads(*settings, checked, tell); // the session's checks until quit
    int x = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        settings->setValue("windowX", ++x);
        settings->setValue("windowY", x);
        state.ResumeTiming();
        orv::app::keepOnlyWhatTheNextStartReads(*settings, checked, tell);
    }
    if (emptied > 0)
        state.SkipWithError("the check emptied what it should keep");
}

} // namespace

BENCHMARK(BM_SettingsKeepLargeAfterAChange)
    ->Arg(static_cast<int>(LargeSettings::oneValueOf16MB))
    ->Arg(static_cast<int>(LargeSettings::values4000Of4kB))
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", best);
BENCHMARK(BM_SettingsKeepLargeAtQuit)
    ->Arg(static_cast<int>(LargeSettings::oneValueOf16MB))
    ->Arg(static_cast<int>(LargeSettings::values4000Of4kB))
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", best);
