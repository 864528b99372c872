// What keeping the session for the quit watchdog costs the message thread at each 400 ms tick:
// with nothing changed (the processor's state block made and compared, the settings compared
// with the last picture) and after a change of one parameter (the state encoded and stored, the
// settings checked as the next start reads them and pictured). The real processor in its default
// state; the settings hold a device set-up as JUCE writes it. Nothing is written to disk.
//
// Run: build/bench/orv_bench --benchmark_filter=BM_SessionKeep --benchmark_repetitions=5
//      --benchmark_report_aggregates_only=true

#include "BenchJuceRuntime.h"
#include "app/SessionKeeper.h"
#include "plugin/OrvAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_SessionKeep(benchmark::State& state)
{
    orv::bench::startJuceRuntime();
    const bool changed = state.range(0) != 0;
    juce::PropertiesFile::Options options;
    options.applicationName = "Orvanel";
    options.filenameSuffix = ".settings";
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings(juce::File("/nonexistent/Orvanel.settings"), options);
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", "JACK");
    setup.setAttribute("audioOutputDeviceName", "system");
    setup.setAttribute("audioInputDeviceName", "system");
    settings.setValue("audioSetup", &setup);

    OrvAudioProcessor processor;
    auto* yaw = processor.getParameters()[2];
    orv::app::SessionPicture picture;
    orv::app::CheckedSettingsValues checked;
    orv::app::SessionKeeper keeper(settings, checked, picture, [](const juce::String&) {});
    keeper.keep(&processor);
    float value = 0.0f;
    for (auto _ : state)
    {
        if (changed)
        {
            state.PauseTiming();
            value = value > 0.5f ? 0.25f : 0.75f;
            yaw->setValueNotifyingHost(value);
            state.ResumeTiming();
        }
        keeper.keep(&processor);
    }
    state.SetLabel(changed ? "after a change" : "nothing changed");
}
BENCHMARK(BM_SessionKeep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
