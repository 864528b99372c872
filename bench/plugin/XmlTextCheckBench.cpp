// Floods of entity references, the one kind of XML text whose parse costs more than its length:
// JUCE's parser grows an attribute value by one exact-size copy per reference. Measured: the
// check refusing a 2 MB settings value and a 5 MB value of references, the check passing the
// largest processor state and settings file the program writes and settings files whose last
// state file is a long path in Cyrillic or of ampersands (counter "accepted"), and, for
// comparison, JUCE's parser on the refused texts (what a load cost before they were refused),
// on those long paths, and on the costliest value the check takes; and JUCE reading channel
// masks of the device set-up at the longest the settings check takes and beyond.
//
// Run: build/bench/orv_bench --benchmark_filter=BM_Xml --benchmark_repetitions=5
//      --benchmark_report_aggregates_only=true
// The "min" row of each case is the best repetition, the "median" row the median.

#include "plugin/XmlTextCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

double best(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// A settings file of `bytes` bytes whose one value is made of "&amp;" references.
std::string referenceFlood(size_t bytes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"x\" val=\"";
    while (text.size() < bytes)
        text += "&amp;";
    return text + "\"/></PROPERTIES>";
}

// A settings file as large as the program writes: the processor state of twelve effects is
// some tens of kilobytes of Base64 text.
std::string ordinarySettings()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
           "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"/>\n"
           "  </VALUE>\n  <VALUE name=\"filterState\" val=\"48000."
        + std::string(64000, 'A') + "\"/>\n  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n</PROPERTIES>\n";
}

void BM_XmlCheckRefusesReferenceFlood(benchmark::State& state)
{
    const auto text = referenceFlood(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        const auto check = checkXmlFile(text.data(), text.size(), XmlTextLimits::settingsFile());
        if (check.accepted)
            state.SkipWithError("the flood was accepted");
        benchmark::DoNotOptimize(check.refusal);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XmlCheckRefusesReferenceFlood)->Arg(2 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", best);

void BM_XmlJuceParsesReferenceFlood(benchmark::State& state)
{
    const auto text = juce::String::fromUTF8(referenceFlood(static_cast<size_t>(state.range(0))).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(juce::parseXML(text));
}
BENCHMARK(BM_XmlJuceParsesReferenceFlood)->Arg(2 << 20)->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("min", best);

void BM_XmlCheckPassesOrdinarySettings(benchmark::State& state)
{
    const auto text = ordinarySettings();
    for (auto _ : state)
    {
        const auto check = checkXmlFile(text.data(), text.size(), XmlTextLimits::settingsFile());
        if (! check.accepted)
            state.SkipWithError(check.refusal.toRawUTF8());
        benchmark::DoNotOptimize(check.text);
    }
}
BENCHMARK(BM_XmlCheckPassesOrdinarySettings)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", best);

// A settings file as JUCE writes it when the last state file lies `bytes` bytes deep in folders
// named with `letter`: JUCE's writer makes a character reference of every non-ASCII character.
std::string settingsWithPath(const char* letter, size_t bytes)
{
    juce::String path;
    const auto name = juce::String::fromUTF8(letter);
    while (path.getNumBytesAsUTF8() + 1 + static_cast<size_t>(name.getNumBytesAsUTF8()) <= bytes)
        path << ((path.length() % 200) < name.length() ? "/" : "") << name;
    juce::XmlElement root("PROPERTIES");
    auto* value = root.createNewChildElement("VALUE");
    value->setAttribute("name", "lastStateFile");
    value->setAttribute("val", path);
    return root.toString().toStdString();
}

// Cyrillic letters to 3.1 kB (1,560 letters, the path a user reported), and the longest path
// Linux takes made of '&' (the most pieces a value of its length can have).
std::string pathSettings(int64_t which)
{
    return which == 0 ? settingsWithPath("\xd0\x96", 3120) : settingsWithPath("&", 4095);
}

void BM_XmlCheckOnLongPathSettings(benchmark::State& state)
{
    const auto text = pathSettings(state.range(0));
    bool accepted = false;
    for (auto _ : state)
    {
        const auto check = checkXmlFile(text.data(), text.size(), XmlTextLimits::settingsFile());
        accepted = check.accepted;
        benchmark::DoNotOptimize(check.text);
    }
    state.counters["accepted"] = accepted ? 1 : 0;
}
BENCHMARK(BM_XmlCheckOnLongPathSettings)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", best);

void BM_XmlJuceParsesLongPathSettings(benchmark::State& state)
{
    const auto text = juce::String::fromUTF8(pathSettings(state.range(0)).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(juce::parseXML(text));
}
BENCHMARK(BM_XmlJuceParsesLongPathSettings)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", best);

// The costliest value the bound takes: one-byte references whose copies reach the bound.
void BM_XmlJuceParsesValueAtTheCopyBound(benchmark::State& state)
{
    const auto bound = static_cast<double>(XmlTextLimits::settingsFile().maxReferenceCopyBytes);
    std::string text = "<PROPERTIES><VALUE name=\"x\" val=\"";
    for (int i = 0; i < static_cast<int>(std::sqrt(2.0 * bound)); ++i)
        text += "&amp;";
    text += "\"/></PROPERTIES>";
    if (! checkXmlFile(text.data(), text.size(), XmlTextLimits::settingsFile()).accepted)
        state.SkipWithError("the value is beyond the bound");
    const auto parsed = juce::String::fromUTF8(text.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(juce::parseXML(parsed));
}
BENCHMARK(BM_XmlJuceParsesValueAtTheCopyBound)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", best);

// What JUCE's device manager does with a channel mask at every start (BigInteger::parseString
// in initialiseFromXML): the longest mask the settings check takes, and one four times longer.
void BM_XmlJuceReadsChannelMask(benchmark::State& state)
{
    const juce::String mask = juce::String::repeatedString("1", static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        juce::BigInteger channels;
        channels.parseString(mask, 2);
        benchmark::DoNotOptimize(channels);
    }
}
BENCHMARK(BM_XmlJuceReadsChannelMask)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", best);

} // namespace
