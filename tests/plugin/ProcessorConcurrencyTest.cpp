// The processor with a real audio thread: blocks are processed on a thread of their own while
// the message thread rebuilds graphs, changes parameters and the manifold, swaps source files
// and reads what the editor reads, and a third thread reports bus layout changes. Run under
// ThreadSanitizer (make tsan), this checks every hand-over between them.

#include "app_support/JuceTestEnvironment.h"
#include "app_support/ManualClock.h"
#include "app_support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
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
// Memory whose pages are missing until the test supplies them (userfaultfd): a thread that
// touches one waits in the kernel, as it does on a page swapped out under memory pressure.
class MissingPages
{
public:
    explicit MissingPages(size_t pages)
        : bytes(pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)))
    {
        fd = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
        if (fd < 0)
        {
            problem = std::string("userfaultfd: ") + std::strerror(errno);
            return;
        }
        uffdio_api api {};
        api.api = UFFD_API;
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        uffdio_register range {};
        range.range.start = reinterpret_cast<uintptr_t>(memory);
        range.range.len = bytes;
        range.mode = UFFDIO_REGISTER_MODE_MISSING;
        if (ioctl(fd, UFFDIO_API, &api) != 0 || memory == MAP_FAILED || ioctl(fd, UFFDIO_REGISTER, &range) != 0)
            problem = std::string("userfaultfd set-up: ") + std::strerror(errno);
    }

    ~MissingPages()
    {
        if (memory != MAP_FAILED)
            munmap(memory, bytes);
        if (fd >= 0)
            close(fd);
    }

    bool usable() const { return problem.empty(); }
    float* floats() const { return static_cast<float*>(memory); }
    int numFloats() const { return static_cast<int>(bytes / sizeof(float)); }

    // True when a thread touches a missing page within the time.
    bool waitForFault(int timeoutMs) const
    {
        pollfd ready { fd, POLLIN, 0 };
        uffd_msg message {};
        return poll(&ready, 1, timeoutMs) == 1 && read(fd, &message, sizeof message) == sizeof message
               && message.event == UFFD_EVENT_PAGEFAULT;
    }

    // Supplies every page, each sample `value`, and wakes the threads waiting for them.
    bool supplyAll(float value) const
    {
        std::vector<float> content(bytes / sizeof(float), value);
        uffdio_copy copy {};
        copy.dst = reinterpret_cast<uintptr_t>(memory);
        copy.src = reinterpret_cast<uintptr_t>(content.data());
        copy.len = bytes;
        return ioctl(fd, UFFDIO_COPY, &copy) == 0;
    }

    std::string problem;

private:
    size_t bytes;
    int fd = -1;
    void* memory = MAP_FAILED;
};
} // namespace

// An audio thread held in the middle of reading a source file (a paused virtual machine, a
// debugger, a page swapped out) for longer than any fixed delay: the source it reads, replaced
// meanwhile, stays alive until the read has ended, and is freed at the first tick after.
TEST(ProcessorConcurrency, AReplacedSourceLivesUntilTheAudioThreadHasReadIt)
{
    MissingPages pages(16);
    if (! pages.usable())
        GTEST_SKIP() << pages.problem;

    HarnessSetup setup;
    setup.outputs = 2;
    setup.blockSize = 256;
    setup.beforePrepare = [](OrvAudioProcessor& p) { setParameter(p, "source", 2.0f); }; // "Audio File"
    ProcessorHarness harness(setup);
    auto& processor = harness.processor();

    auto held = std::make_unique<OrvAudioProcessor::FileSource>();
    float* const channels[] = { pages.floats() };
    held->audio.setDataToReferTo(channels, 1, pages.numFloats());
    held->sampleRate = 48000.0;
    held->fileName = "swapped-out.wav";
    const auto* heldSource = held.get();
    processor.publishFileSource(std::move(held));
    const double positionBefore = processor.filePosition;

    std::atomic<bool> blockDone { false };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
        blockDone.store(true);
    });
    const bool holding = pages.waitForFault(20000);
    if (! holding)
        pages.supplyAll(0.0f);
    ASSERT_TRUE(holding) << "the audio thread never read the source";

    // The audio thread now waits inside its read. A new file replaces the one it reads.
    processor.publishFileSource(makeFile(500, 0.01f));
    juce::Thread::sleep(2100); // longer than the 2 s a replaced source used to be kept
    processor.timerCallback();
    EXPECT_FALSE(blockDone.load());
    EXPECT_EQ(processor.retiredSources.size(), 1u);
    const bool stillThere = ! processor.retiredSources.empty() && processor.retiredSources[0].first.get() == heldSource;
    EXPECT_TRUE(stillThere) << "freed while the audio thread still reads it";

    ASSERT_TRUE(pages.supplyAll(0.25f));
    audio.join();
    EXPECT_GT(processor.filePosition, positionBefore); // the read went on to its end
    processor.timerCallback();
    EXPECT_TRUE(processor.retiredSources.empty());
}

// In the reference (A/B) condition every reference channel carries the dry signal at 1/sqrt of
// the number of reference channels. Layout changes race the audio thread, which reads the
// reference channels anew for every sample (one-sample sub-blocks): no sample may pair the
// channels of one layout with the level of the other.
TEST(ProcessorConcurrency, TheReferenceChannelsAndTheirLevelChangeTogether)
{
    HarnessSetup setup;
    setup.outputs = 8;
    setup.blockSize = 1;
    setup.beforePrepare = [](OrvAudioProcessor& p) {
        setParameter(p, "mode", 2.0f); // Direct: every channel a reference channel
        setParameter(p, "channels", 8.0f);
        setParameter(p, "reference", 1.0f);
        orv::manifold::GeneratorConfig config;
        config.hubs = 1;
        p.setManifoldConfig(config);
        const juce::ScopedLock lock(p.chainLock);
        p.chain.slots.clear();
    };
    ProcessorHarness harness(setup);
    auto& processor = harness.processor();

    std::atomic<bool> settled { false };
    std::atomic<bool> stop { false };
    std::atomic<int64_t> checkedSamples { 0 };
    std::atomic<int64_t> wrongSamples { 0 };
    std::thread audio([&] {
        constexpr int n = 256;
        juce::AudioBuffer<float> buffer(8, n);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop.load(); ++block)
        {
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, n); // mono 1
            processor.processBlock(buffer, midi);
            if (block < 64) // the gain and reference ramps settle first (80 ms)
                continue;
            settled.store(true);
            for (int i = 0; i < n; ++i)
            {
                int count = 0;
                for (int c = 0; c < 8; ++c)
                    count += buffer.getSample(c, i) != 0.0f ? 1 : 0;
                const float level = 1.0f / std::sqrt(static_cast<float>(std::max(count, 1)));
                bool right = count > 0;
                for (int c = 0; c < 8; ++c)
                    right = right && (buffer.getSample(c, i) == 0.0f || buffer.getSample(c, i) == level);
                checkedSamples.fetch_add(1);
                wrongSamples.fetch_add(right ? 0 : 1);
            }
        }
    });

    while (! settled.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto started = std::chrono::steady_clock::now();
    int changes = 0;
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(2500))
    {
        setParameter(processor, "channels", changes % 2 == 0 ? 2.0f : 8.0f);
        processor.rebuildGraph(false); // handed over through the pending slot while audio runs
        processor.engine.collectGarbage();
        ++changes;
    }
    stop.store(true);
    audio.join();

    EXPECT_GT(changes, 100);
    EXPECT_GT(checkedSamples.load(), 10000);
    EXPECT_EQ(wrongSamples.load(), 0) << "of " << checkedSamples.load() << " samples, " << changes << " layout changes";
}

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
            processor.publishFileSource(std::move(file));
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
    // With the audio thread gone no read can hold a replaced file: the next tick frees them all.
    processor.timerCallback();
    EXPECT_TRUE(processor.retiredSources.empty());
}

// A device so late that its blocks look stopped (a starved machine, a page fault in the audio
// thread): the timer clears the meters, the load and the splats' levels while blocks still run
// and write them. Each tick moves the clock a second on, so every tick finds the latest block
// old and clears.
TEST(ProcessorConcurrency, ClearingTheLevelsOfADeviceThatLooksStoppedRacesNoBlock)
{
    HarnessSetup setup;
    setup.beforePrepare = [](OrvAudioProcessor& p) {
        orv::test::ManualClock::drive(p);
        setParameter(p, "source", 1); // pink noise: every block has levels to write
    };
    ProcessorHarness harness(setup);
    auto& processor = harness.processor();

    std::atomic<bool> stop { false };
    std::atomic<int64_t> blocks { 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(harness.outputs(), 512);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            processor.processBlock(buffer, midi);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    // A tick after a new block clears: that block's stamp is a second old by then.
    int clears = 0;
    int64_t seen = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto keepGoing = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        return elapsed < std::chrono::milliseconds(1500) || (clears < 20 && elapsed < std::chrono::seconds(60));
    };
    while (keepGoing())
    {
        orv::test::ManualClock::advance(1000);
        const int64_t now = blocks.load();
        clears += now != seen ? 1 : 0;
        seen = now;
        processor.timerCallback();
        [[maybe_unused]] volatile double load = processor.loadMeasurer.getLoadAsProportion();
        [[maybe_unused]] volatile float meter = processor.outputMeters[0].load();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    audio.join();
    EXPECT_GE(clears, 20);
}

// A host may prepare the processor on a thread of its own (JUCE's player does so on whichever
// thread starts the device) while the message thread's timer asks whether blocks still come and
// clears the levels of a device that looks stopped: what those read of a prepare is published for
// them, so nothing here races (ThreadSanitizer sees every access).
TEST(ProcessorConcurrency, ClearingTheLevelsRacesNoPrepare)
{
    HarnessSetup setup;
    setup.beforePrepare = [](OrvAudioProcessor& p) {
        orv::test::ManualClock::drive(p);
        orv::manifold::GeneratorConfig oneHub; // quick to build: a prepare builds a graph
        oneHub.hubs = 1;
        p.setManifoldConfig(oneHub);
    };
    ProcessorHarness harness(setup);
    auto& processor = harness.processor();

    std::atomic<bool> stop { false };
    std::atomic<int> prepares { 0 };
    std::thread host([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            processor.prepareToPlay(i % 2 == 0 ? 16000.0 : 48000.0, i % 2 == 0 ? 6144 : 512);
            prepares.fetch_add(1);
        }
    });

    const auto started = std::chrono::steady_clock::now();
    int clears = 0;
    while (prepares.load() < 20 && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
    {
        orv::test::ManualClock::advance(1000);
        [[maybe_unused]] const bool running = processor.isRecentBlockStamp(processor.rotationStampMs.load());
        [[maybe_unused]] const auto shown = processor.getShownRotation();
        processor.clearLevelReadouts();
        ++clears;
    }
    stop.store(true);
    host.join();
    EXPECT_GE(prepares.load(), 20);
    EXPECT_GT(clears, 0);
}
