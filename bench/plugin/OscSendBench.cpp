// The cost of the processor's timer tick on the message thread when it sends object positions
// over OSC, for targets that will never answer: a closed port on this machine, addresses with
// no host behind them, and a host name that does not resolve. The tick must stay far below
// the 33 ms timer period and never wait on the network. Also measured: what a single send
// costs when the sender is handed a name that does not resolve, as JUCE's sender does on
// every message; resolving once in setSettings is what keeps that out of the tick.
//
// Run: build/bench/orv_bench --benchmark_filter=BM_Osc --benchmark_report_aggregates_only=true
// The "min" row of each case is the best repetition, the "median" row the median.

#include "BenchJuceRuntime.h"
#include "plugin/OrvAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{

constexpr const char* unresolvableHost = "orvanel-no-such-host.invalid";

void setParameter(OrvAudioProcessor& processor, const char* id, float realValue)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(realValue));
}

int closedLoopbackPort()
{
    juce::DatagramSocket probe(false);
    return probe.bindToPort(0, "127.0.0.1") ? probe.getBoundPort() : 9; // closed once probe goes
}

std::unique_ptr<OrvAudioProcessor> objectProcessor(int outputs, const juce::String& host, int port, int format)
{
    // The processor's timer needs a message manager; nothing pumps it here, so the timer never
    // fires and only the calls below run.
    orv::bench::startJuceRuntime();
    auto processor = std::make_unique<OrvAudioProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::discreteChannels(outputs));
    processor->setBusesLayout(layout);
    setParameter(*processor, "mode", 3.0f); // Dolby Atmos
    setParameter(*processor, "channels", static_cast<float>(outputs));

    AtmosOscSender::Settings settings;
    settings.enabled = true;
    settings.host = host;
    settings.port = port;
    settings.format = format;
    processor->oscSender.setSettings(settings);
    return processor;
}

double minimum(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

double maximum(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

// Name lookups are timed one call per repetition: most take well under a millisecond, but now
// and then a lost reply from the name server costs the resolver's whole time-out, and a mean
// over many calls would hide which is which. "max" shows such a stall when one happened.
void oneLookupPerRepetition(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(40)
        ->ComputeStatistics("min", minimum)
        ->ComputeStatistics("max", maximum);
}

enum Target
{
    closedPort,     // 127.0.0.1 at a port nobody listens on
    silentNeighbour, // 192.0.2.99: on the local subnet, no machine answers
    routedNowhere,  // 203.0.113.1: a documentation address behind the default route
    unresolvable,   // a name that does not resolve: the sender stays unconnected
};

void BM_OscObjectTick(benchmark::State& state)
{
    const auto target = static_cast<Target>(state.range(0));
    const int format = static_cast<int>(state.range(1));
    const int outputs = static_cast<int>(state.range(2));
    const juce::String host = target == closedPort ? "127.0.0.1"
                              : target == silentNeighbour ? "192.0.2.99"
                              : target == routedNowhere   ? "203.0.113.1"
                                                          : unresolvableHost;
    auto processor = objectProcessor(outputs, host, closedLoopbackPort(), format);
    if (target != unresolvable && ! processor->oscSender.connected)
    {
        state.SkipWithError("the sender did not connect");
        return;
    }

    for (auto _ : state)
        processor->timerCallback();

    state.counters["datagrams/tick"] = benchmark::Counter(
        static_cast<double>(processor->oscSender.sentCount) / static_cast<double>(state.iterations()));
}

void tickCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "target", "format", "outputs" });
    for (const int target : { closedPort, silentNeighbour, routedNowhere, unresolvable })
    {
        b->Args({ target, 0, 16 });
        b->Args({ target, 1, 64 }); // the most a tick sends: 192 datagrams
    }
    b->Args({ closedPort, 2, 16 });
    b->Args({ closedPort, 1, 16 });
}

BENCHMARK(BM_OscObjectTick)
    ->Apply(tickCases)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", minimum);

// Applying settings with a host that does not resolve: one name lookup, once per change.
void BM_OscSetSettingsUnresolvableHost(benchmark::State& state)
{
    orv::bench::startJuceRuntime();
    AtmosOscSender sender;
    AtmosOscSender::Settings settings;
    settings.enabled = true;
    settings.host = unresolvableHost;
    for (auto _ : state)
        sender.setSettings(settings);
}

BENCHMARK(BM_OscSetSettingsUnresolvableHost)->Apply(oneLookupPerRepetition);

// One message through a JUCE sender that was handed the unresolvable name itself: every
// message looks the name up again and fails. A tick would pay this once per datagram.
void BM_OscJuceSendToUnresolvedName(benchmark::State& state)
{
    orv::bench::startJuceRuntime();
    juce::OSCSender sender;
    if (! sender.connect(unresolvableHost, 9000))
    {
        state.SkipWithError("no local socket");
        return;
    }
    const juce::OSCMessage message(juce::OSCAddressPattern("/adm/obj/1/aed"), 0.0f, 0.0f, 1.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(sender.send(message));
}

BENCHMARK(BM_OscJuceSendToUnresolvedName)->Apply(oneLookupPerRepetition);

} // namespace
