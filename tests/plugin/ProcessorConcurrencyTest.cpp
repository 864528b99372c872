// The processor with a real audio thread: blocks are processed on a thread of their own while
// the message thread rebuilds graphs, changes parameters and the manifold, swaps source files
// and reads what the editor reads, and a third thread reports bus layout changes. Run under
// ThreadSanitizer (make tsan), this checks every hand-over between them.

#include "app_support/JuceTestEnvironment.h"
#include "app_support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

using orv::test::HarnessSetup;
using orv::test::ProcessorHarness;
using orv::test::setParameter;

namespace
{
std::unique_ptr<OrvAudioProcessor::FileSource> makeFile(int length, float frequency)
{
    auto file = std::make_unique<OrvAudioProcessor::FileSource>();
    file->audio.setSize(1, length);
    for (int i = 0; i < length; ++i)
        file->audio.setSample(0, i, 0.25f * std::sin(frequency * static_cast<float>(i)));
    file->sampleRate = 44100.0;
    file->fileName = "loop.wav";
    return file;
}
} // namespace

TEST(ProcessorConcurrency, TheAudioThreadRunsAgainstEditsRebuildsAndLayoutChanges)
{
    HarnessSetup setup;
    setup.outputs = 16;
    setup.blockSize = 256;
    ProcessorHarness harness(setup);
    auto& processor = harness.processor();

    std::atomic<bool> stop { false };
    std::atomic<int64_t> blocks { 0 };
    std::atomic<int64_t> badSamples { 0 };
    std::atomic<int> graphChanges { 0 };

    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(16, 300);
        juce::MidiBuffer midi;
        const auto input = orv::test::lowpassedNoise(300, 5000.0, 48000.0, 11, 0.4f);
        const orv::engine::RenderGraph* lastGraph = nullptr;
        int sizeIndex = 0;
        while (! stop.load())
        {
            static const int sizes[] = { 256, 64, 300, 1, 128 };
            const int n = sizes[sizeIndex++ % 5];
            buffer.setSize(16, n, false, false, true);
            buffer.clear();
            buffer.copyFrom(0, 0, input.data(), n);
            buffer.copyFrom(1, 0, input.data(), n);
            processor.processBlock(buffer, midi);
            for (int c = 0; c < 16; ++c)
                if (! orv::test::allFinite(buffer.getReadPointer(c), n))
                    badSamples.fetch_add(1);
            const auto* graph = processor.engine.currentGraph.load(std::memory_order_acquire);
            if (graph != lastGraph)
            {
                graphChanges.fetch_add(1);
                lastGraph = graph;
            }
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    // A host reconfiguring its buses from a thread of its own.
    std::thread layouts([&] {
        while (! stop.load())
        {
            processor.processorLayoutsChanged();
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });

    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto started = std::chrono::steady_clock::now();
    // At least 2.5 s, and until graphs have changed hands a few times (slow under the sanitizer).
    const auto keepGoing = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        return elapsed < std::chrono::milliseconds(2500)
               || (graphChanges.load() < 3 && elapsed < std::chrono::seconds(60));
    };
    for (int round = 0; keepGoing(); ++round)
    {
        // Parameters as the host or the editor's controls move them.
        for (const char* id : { "inputGain", "outputGain", "yaw", "pitch", "yawRate", "pitchRate", "spread", "occlusion" })
            processor.apvts.getParameter(id)->setValueNotifyingHost(unit(random));
        if (round % 10 == 0)
            setParameter(processor, "mode", static_cast<float>((round / 10) % 4));
        if (round % 7 == 0)
            setParameter(processor, "reference", static_cast<float>((round / 7) % 2));
        if (round % 13 == 0)
            setParameter(processor, "source", static_cast<float>((round / 13) % 3));
        if (round % 17 == 0)
        {
            orv::manifold::GeneratorConfig config;
            config.hubs = 16 + (round % 48);
            config.seed = static_cast<uint32_t>(round);
            processor.setManifoldConfig(config);
        }
        if (round % 23 == 0)
            processor.requestGraphRebuild(true);
        if (round % 11 == 0)
        {
            // A new source file, handed over the way a load does it.
            auto file = makeFile(500 + round, 0.01f * static_cast<float>(round % 9 + 1));
            processor.activeSource.store(file.get(), std::memory_order_release);
            if (processor.fileSource != nullptr)
                processor.retiredSources.emplace_back(std::move(processor.fileSource),
                                                      juce::Time::getMillisecondCounter());
            processor.fileSource = std::move(file);
        }
        if (round % 19 == 0)
            processor.recentreRequested.store(true);

        // What the editor reads.
        [[maybe_unused]] volatile float meters = processor.outputMeters[0].load() + processor.inputMeter.load()
                                                 + processor.currentRotation.yaw.load();
        [[maybe_unused]] volatile double load = processor.loadMeasurer.getLoadAsProportion();
        [[maybe_unused]] const auto text = processor.describeOutput();
        if (const auto* graph = processor.engine.currentGraph.load(std::memory_order_acquire))
            for (const auto& voice : graph->voices)
                [[maybe_unused]] volatile float level = voice->level.load(std::memory_order_relaxed);

        orv::test::runMessageLoopFor(10); // the 33 ms timer: rebuilds, retired graphs and files freed
    }

    stop.store(true);
    audio.join();
    layouts.join();

    EXPECT_GT(blocks.load(), 100);
    EXPECT_EQ(badSamples.load(), 0);
    EXPECT_GE(graphChanges.load(), 3) << "graphs were handed over while audio ran";
    // Replaced files live on for two seconds (the audio thread may still be reading one), then
    // the timer frees them.
    EXPECT_GE(processor.retiredSources.size(), 1u);
    const auto now = juce::Time::getMillisecondCounter();
    for (const auto& retired : processor.retiredSources)
        EXPECT_LE(now - retired.second, 2100u);
}
