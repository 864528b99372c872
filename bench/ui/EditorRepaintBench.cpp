// A full second of the real editor on the message thread: OrvAudioProcessorEditor on a real
// OrvAudioProcessor with 256 splats (64 hubs x 4), the first preset (the PV shimmer chain), pink
// noise into a 7.1.4 bus, at the editor's first size of 1320 x 840. The editor's own timers run
// on a simulated clock, the audio runs block by block between them (its time is not counted),
// and at every 60 Hz frame the regions the editor asked to repaint are painted the way the
// Linux window peer paints them: one software context clipped to the dirty rectangles, the
// editor painted whole through it, so a child's repaint costs its parents' painting under it.
//
// Counters are seconds of message-thread CPU per simulated second, that is the fraction of one
// core the editor would keep busy: "core" the whole of it (timer callbacks, repaint requests,
// pending messages and painting), then the parts. BM_EditorRepaintsByComponent paints each
// component's own dirty rectangles on their own, to show which one costs what.
//
// Run: build/bench/orv_bench --benchmark_filter=BM_EditorRepaints --benchmark_repetitions=7

#include "BenchJuceRuntime.h"
#include "plugin/OrvAudioProcessor.h"
#include "ui/OrvAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <map>

namespace juce
{
// JUCE's own message pump step (juce_events), without a modal loop around it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Stands where a window's peer would: collects every area the editor (or a child through it)
// asks to repaint, in editor coordinates.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder(juce::Component& ownerToWatch) : owner(ownerToWatch) {}

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        requests.push_back(owner.getLocalBounds());
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        requests.push_back(area);
        return false;
    }
    void releaseResources() override {}

    juce::Component& owner;
    std::vector<juce::Rectangle<int>> requests;
};

struct DrivenTimer
{
    juce::Timer* timer;
    int periodMs;
    double dueMs;
    juce::String group;
};

struct SecondCosts
{
    double timers = 0.0, paint = 0.0, messages = 0.0;
    std::map<juce::String, double> timersByGroup, paintByGroup;
    int frames = 0;
    double paintedPixels = 0.0;
};

class EditorRig
{
public:
    explicit EditorRig(bool spin)
    {
        orv::bench::startJuceRuntime();
        processor = std::make_unique<OrvAudioProcessor>();
        processor->setPlayConfigDetails(2, 12, sampleRate, blockSize);
        processor->prepareToPlay(sampleRate, blockSize);
        buffer.setSize(12, blockSize);

        set("source", 1.0f); // pink noise
        if (spin)
            set("yawRate", 20.0f);
        orv::manifold::GeneratorConfig config;
        config.hubs = 64;
        config.pointsPerHub = 4;
        processor->setManifoldConfig(config);
        {
            const juce::ScopedLock lock(processor->chainLock);
            OrvAudioProcessor::getPresets().front().build(processor->chain);
        }
        processor->requestGraphRebuild(true);
        for (int i = 0; i < 400 && ! graphReady(); ++i)
        {
            processAudioBlock();
            dispatchMessages();
            juce::Thread::sleep(1);
        }
        if (! graphReady())
            throw std::runtime_error("the render graph of 256 splats never arrived");

        // The processor makes its editor through the maker the editor library installs.
        orv::ui::installEditor();
        editor.reset(dynamic_cast<OrvAudioProcessorEditor*>(processor->createEditorIfNeeded()));
        if (editor == nullptr)
            throw std::runtime_error("the processor made no editor");
        editor->setVisible(true);
        recorder = new RepaintRecorder(*editor);
        editor->setCachedComponentImage(recorder);
        editor->repaint(); // the window's first picture
        frame = juce::Image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        dispatchMessages();

        groups = { { editor.get(), "editor" },
                   { &editor->header, "header" },
                   { &editor->effectChain, "chain panel" },
                   { editor->effectChain.editor.get(), "parameter rows" },
                   { &editor->manifoldView, "manifold view" },
                   { &editor->motionPanel, "motion panel" },
                   { &editor->motionPanel.pad, "rotation pad" },
                   { &editor->manifoldPanel, "manifold panel" },
                   { &editor->outputPanel, "output panel" },
                   { &editor->outputPanel.meters, "meters" } };
        collectTimers(*editor);
        // Let the levels rise and every cache fill before anything is measured.
        runSecond(false, 0.5);
    }

    ~EditorRig()
    {
        editor->setCachedComponentImage(nullptr);
        editor.reset();
        processor->releaseResources();
    }

    // One simulated second (or a part of it): audio blocks, timers, pending messages and 60 Hz
    // frames in time order.
    SecondCosts runSecond(bool paintByGroup, double seconds = 1.0)
    {
        SecondCosts costs;
        const double endMs = 1000.0 * seconds;
        const double blockMs = 1000.0 * blockSize / sampleRate;
        const double frameMs = 1000.0 / 60.0;
        for (auto& t : timers)
            t.dueMs = clockMs + t.periodMs;
        double nextBlock = clockMs, nextFrame = clockMs + frameMs;
        const double start = clockMs;
        for (double now = start; now < start + endMs; now += 1.0)
        {
            while (nextBlock <= now)
            {
                processAudioBlock();
                nextBlock += blockMs;
            }
            for (auto& t : timers)
            {
                if (t.dueMs > now)
                    continue;
                t.dueMs += t.periodMs;
                const double before = threadCpuSeconds();
                t.timer->timerCallback();
                const double spent = threadCpuSeconds() - before;
                costs.timers += spent;
                costs.timersByGroup[t.group] += spent;
            }
            {
                const double before = threadCpuSeconds();
                dispatchMessages();
                costs.messages += threadCpuSeconds() - before;
            }
            if (nextFrame <= now)
            {
                nextFrame += frameMs;
                paintFrame(costs, paintByGroup);
            }
        }
        clockMs = start + endMs;
        return costs;
    }

    // Pixels that differ between the picture the repaints have built and a whole paint of the
    // editor, after every timer has had one more tick and its requests have been painted: a
    // component that changed without asking for a repaint leaves a stale picture. Differences of
    // one step in a channel are not counted: JUCE's anti-aliasing of a shape's edge can round
    // one step apart under different clip rectangles, in any window.
    int stalePixels()
    {
        for (auto& t : timers)
            t.timer->timerCallback();
        dispatchMessages();
        SecondCosts ignored;
        paintFrame(ignored, false);
        juce::Image whole(juce::Image::ARGB, frame.getWidth(), frame.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g(whole);
            editor->paintEntireComponent(g, true);
        }
        int stale = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
            {
                const auto a = whole.getPixelAt(x, y);
                const auto b = frame.getPixelAt(x, y);
                const int step = juce::jmax(std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                            std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha()));
                stale += step > 1 ? 1 : 0;
            }
        return stale;
    }

private:
    bool graphReady() const
    {
        const auto* graph = processor->engine.currentGraph.load(std::memory_order_acquire);
        return graph != nullptr && graph->voices.size() == 256;
    }

    void set(const char* id, float value)
    {
        auto* parameter = processor->apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    void processAudioBlock()
    {
        buffer.clear();
        processor->processBlock(buffer, midi);
    }

    static void dispatchMessages()
    {
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
        {
        }
    }

    // Shown in the editor's window (the editor itself is on no desktop, so isShowing is false).
    bool visibleInEditor(const juce::Component& component) const
    {
        for (auto* c = &component; c != nullptr; c = c->getParentComponent())
            if (! c->isVisible())
                return false;
        return true;
    }

    juce::String groupOf(const juce::Component* component) const
    {
        for (auto* c = component; c != nullptr; c = c->getParentComponent())
            for (const auto& [groupComponent, name] : groups)
                if (groupComponent == c)
                    return name;
        return "editor";
    }

    // The group of the deepest group component that holds the area's centre.
    juce::String groupOf(juce::Rectangle<int> area) const
    {
        juce::String best = "editor";
        int bestDepth = -1;
        for (const auto& [component, name] : groups)
        {
            if (component == nullptr || ! visibleInEditor(*component))
                continue;
            if (! editor->getLocalArea(component, component->getLocalBounds()).contains(area.getCentre()))
                continue;
            int depth = 0;
            for (auto* c = component; c != editor.get(); c = c->getParentComponent())
                ++depth;
            if (depth > bestDepth)
            {
                bestDepth = depth;
                best = name;
            }
        }
        return best;
    }

    // The editor's timers leave JUCE's timer thread and run on the simulated clock.
    void collectTimers(juce::Component& component)
    {
        if (auto* timer = dynamic_cast<juce::Timer*>(&component); timer != nullptr && timer->isTimerRunning())
        {
            timers.push_back({ timer, timer->getTimerInterval(), 0.0, groupOf(&component) });
            timer->stopTimer();
        }
        for (auto* child : component.getChildren())
            collectTimers(*child);
    }

    void paintRegion(const juce::RectangleList<int>& region)
    {
        for (const auto& r : region)
            frame.clear(r);
        juce::LowLevelGraphicsSoftwareRenderer context(frame, {}, region);
        juce::Graphics g(context);
        editor->paintEntireComponent(g, true);
    }

    void paintFrame(SecondCosts& costs, bool byGroup)
    {
        auto requests = std::move(recorder->requests);
        recorder->requests.clear();
        if (requests.empty())
            return;
        ++costs.frames;
        if (! byGroup)
        {
            const double before = threadCpuSeconds();
            juce::RectangleList<int> region;
            for (const auto& r : requests)
                region.add(r);
            paintRegion(region);
            costs.paint += threadCpuSeconds() - before;
            for (const auto& r : region)
                costs.paintedPixels += static_cast<double>(r.getWidth()) * static_cast<double>(r.getHeight());
            return;
        }
        std::map<juce::String, juce::RectangleList<int>> regions;
        for (const auto& r : requests)
            regions[groupOf(r)].add(r);
        for (const auto& [group, region] : regions)
        {
            const double before = threadCpuSeconds();
            paintRegion(region);
            const double spent = threadCpuSeconds() - before;
            costs.paint += spent;
            costs.paintByGroup[group] += spent;
        }
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    std::unique_ptr<OrvAudioProcessor> processor;
    std::unique_ptr<OrvAudioProcessorEditor> editor;
    RepaintRecorder* recorder = nullptr; // owned by the editor
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Image frame;
    std::vector<std::pair<juce::Component*, juce::String>> groups;
    std::vector<DrivenTimer> timers;
    double clockMs = 0.0;
};

// The costs of the last simulated second the benchmark ran; argument 1 spins the manifold.
SecondCosts runSeconds(benchmark::State& state, bool paintByGroup)
{
    EditorRig rig(state.range(0) != 0);
    SecondCosts costs;
    for (auto _ : state)
        costs = rig.runSecond(paintByGroup);
    state.counters["stale pixels"] = rig.stalePixels();
    return costs;
}

void BM_EditorRepaints(benchmark::State& state)
{
    const auto costs = runSeconds(state, false);
    state.counters["core"] = costs.timers + costs.paint + costs.messages;
    state.counters["timers"] = costs.timers;
    state.counters["paint"] = costs.paint;
    state.counters["messages"] = costs.messages;
    state.counters["frames"] = costs.frames;
    state.counters["Mpixels"] = costs.paintedPixels * 1e-6;
    state.SetLabel(state.range(0) != 0 ? "256 splats, shimmer, pink noise, yaw spin 20 deg/s" : "256 splats, shimmer, pink noise");
}

void BM_EditorRepaintsByComponent(benchmark::State& state)
{
    const auto costs = runSeconds(state, true);
    for (const auto& [group, seconds] : costs.paintByGroup)
        state.counters["paint " + group.toStdString()] = seconds;
    for (const auto& [group, seconds] : costs.timersByGroup)
        state.counters["timer " + group.toStdString()] = seconds;
    state.SetLabel(state.range(0) != 0 ? "yaw spin 20 deg/s" : "no spin");
}

double best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_EditorRepaints)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("best", best)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorRepaintsByComponent)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace
