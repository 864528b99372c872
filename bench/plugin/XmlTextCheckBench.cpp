// Floods of entity references, the one kind of XML text whose parse costs more than its length:
// JUCE's parser grows an attribute value by one exact-size copy per reference. Measured: the
// check refusing a 2 MB settings value and a 5 MB value of references, the check passing the
// largest processor state and settings file the program writes, and, for comparison, JUCE's
// parser on the refused texts (what a load cost before they were refused).
//
// Run: build/bench/orv_bench --benchmark_filter=BM_Xml --benchmark_repetitions=5
//      --benchmark_report_aggregates_only=true
// The "min" row of each case is the best repetition, the "median" row the median.

#include "plugin/XmlTextCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

} // namespace
