// One whole paint of the manifold view at its size in the editor's first window (532 x 495) with
// 256 splats, in a software image (the background from the view's kept layer after the first):
// with the loudspeakers of a 7.1.4 bus around the cloud, and with the object diamonds of Dolby
// Atmos mode. The editor's own timers repaint less than this: see EditorRepaintBench.cpp.
//
// Run: build/bench/orv_bench --benchmark_filter=BM_ManifoldViewPaint

#include "BenchJuceRuntime.h"
#include "plugin/OrvAudioProcessor.h"
#include "ui/ManifoldView.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_ManifoldViewPaint(benchmark::State& state)
{
    orv::bench::startJuceRuntime();
    OrvAudioProcessor processor;
    orv::manifold::GeneratorConfig config;
    config.hubs = 64;
    config.pointsPerHub = 4; // 256 splats, with hub lines
    processor.setManifoldConfig(config);
    auto* mode = processor.apvts.getParameter("mode");
    mode->setValueNotifyingHost(mode->convertTo0to1(state.range(0) == 0 ? 0.0f : 3.0f));

    orv::app::ManifoldView view(processor);
    view.setSize(532, 495);
    juce::Image image(juce::Image::ARGB, 532, 495, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        view.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(266, 250));
    }
    state.SetLabel(state.range(0) == 0 ? "speakers 7.1.4, 256 splats" : "Dolby Atmos objects, 256 splats");
}

BENCHMARK(BM_ManifoldViewPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
