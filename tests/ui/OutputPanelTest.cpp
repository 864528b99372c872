// The output panel (and the header's source and reference controls) against a running
// processor: each control reaches its host parameter, every control follows a state loaded
// from another processor, the enablement and the status line follow the processor on the
// panel's timer, and the level bars follow a signal run through the real audio path.

#include "PanelTestSupport.h"
#include "app_support/ManualClock.h"
#include "app_support/ProcessorHarness.h"
#include "app_support/Snapshot.h"
#include "ui/FontCompat.h"
#include "ui/OrvAudioProcessorEditor.h"
#include "ui/OutputPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <iostream>
#include <set>

namespace
{

using orv::app::ChannelMeters;
using orv::app::OutputPanel;
namespace theme = orv::app::theme;

constexpr int modeSpeakers = 0, modeAmbisonics = 1, modeDirect = 2, modeAtmos = 3;

orv::test::HarnessSetup withOutputs(int outputs, std::function<void(OrvAudioProcessor&)> beforePrepare = {})
{
    orv::test::HarnessSetup setup;
    setup.outputs = outputs;
    setup.beforePrepare = std::move(beforePrepare);
    return setup;
}

float parameter(OrvAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

// The number of level-bar wells crossed by one row of a meters picture.
int barsInRow(const juce::Image& image, int y)
{
    int bars = 0;
    bool inWell = false;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const bool well = image.getPixelAt(x, y) == theme::panelRaised;
        bars += well && ! inWell ? 1 : 0;
        inWell = well;
    }
    return bars;
}

class OutputPanelOnProcessor : public ::testing::Test
{
protected:
    explicit OutputPanelOnProcessor(const orv::test::HarnessSetup& setup = withOutputs(16)) : harness(setup) {}

    OrvAudioProcessor& processor() { return harness.processor(); }

    // The panel as it looks after its timer has caught up with the processor.
    juce::Image snapshot(OutputPanel& panel, const juce::String& name)
    {
        panel.timerCallback();
        panel.setLookAndFeel(&lookAndFeel);
        auto image = orv::test::saveSnapshot(panel, name);
        panel.setLookAndFeel(nullptr);
        return image;
    }

    // A second of pink noise through the current graph, after any pending rebuild has run.
    void playPinkNoise()
    {
        orv::test::setParameter(processor(), "source", 1.0f);
        orv::test::runMessageLoopFor(150);
        harness.render(48000, harness.blockSize());
    }

    orv::test::ProcessorHarness harness;
    orv::app::OrvLookAndFeel lookAndFeel;
};

TEST_F(OutputPanelOnProcessor, EveryControlSetsItsParameter)
{
    OrvAudioProcessorEditor editor(processor());
    auto& panel = editor.outputPanel;
    auto& header = editor.header;

    struct Case
    {
        const char* id;
        std::function<void(float)> set; // as a person would: through the control
        std::vector<float> values;      // in the parameter's own units
    };
    auto choose = [](juce::ComboBox& box) { return [&box](float index) { box.setSelectedItemIndex((int) index, juce::sendNotificationSync); }; };
    auto slide = [](juce::Slider& slider) { return [&slider](float value) { slider.setValue(value, juce::sendNotificationSync); }; };
    const Case cases[] = {
        { "mode", choose(panel.modeBox), { 1, 2, 3, 0 } },
        { "layout", choose(panel.layoutBox), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0 } },
        { "ambiOrder", choose(panel.orderBox), { 0, 1, 2 } },
        { "channels", slide(panel.channelsSlider), { 2, 24, 64, 16 } },
        { "spread", slide(panel.spreadKnob.slider), { 0, 45, 90, 10 } },
        { "occlusion", slide(panel.occlusionKnob.slider), { 0, 0.8f, 1 } },
        { "inputGain", slide(panel.inputKnob.slider), { -24, -6.5f, 24, 0 } },
        { "outputGain", slide(panel.outputKnob.slider), { -48, 3, 12, 0 } },
        { "source", choose(header.sourceBox), { 1, 2, 0 } },
    };
    for (const auto& c : cases)
        for (const float value : c.values)
        {
            c.set(value);
            EXPECT_NEAR(parameter(processor(), c.id), value, 1e-4f) << c.id;
        }

    // "A/B  REF" toggles the reference condition on a click and off on the next.
    for (const float expected : { 1.0f, 0.0f })
    {
        header.referenceButton.triggerClick();
        EXPECT_TRUE(orv::test::runMessageLoopUntil([&] { return parameter(processor(), "reference") == expected; }, orv::test::hangGuardMs))
            << "reference " << expected;
        EXPECT_EQ(header.referenceButton.getToggleState(), expected == 1.0f);
    }

    // The rendering follows: a new mode, layout or channel count gets a graph of that shape.
    panel.modeBox.setSelectedItemIndex(modeDirect, juce::sendNotificationSync);
    panel.channelsSlider.setValue(6.0, juce::sendNotificationSync);
    // A graph from the rows above may still be pending: wait for the one of this shape.
    EXPECT_TRUE(orv::test::runMessageLoopUntil(
        [&]
        {
            const auto* pending = processor().engine.pendingGraph.load();
            return pending != nullptr && pending->numOutputs == 6;
        },
        orv::test::hangGuardMs));
    harness.processSilence(harness.blockSize());
    ASSERT_NE(processor().engine.currentGraph.load(), nullptr);
    EXPECT_EQ(processor().engine.currentGraph.load()->numOutputs, 6);
}

// Another processor's state, loaded while nobody touches the editor, shows in every control.
TEST_F(OutputPanelOnProcessor, ALoadedStateShowsInEveryControl)
{
    OrvAudioProcessorEditor editor(processor());
    auto& panel = editor.outputPanel;

    auto other = orv::test::makeProcessor();
    const std::pair<const char*, float> values[] = { { "mode", (float) modeAmbisonics }, { "layout", 7.0f }, { "ambiOrder", 1.0f },
        { "channels", 24.0f }, { "spread", 33.0f }, { "occlusion", 0.25f }, { "inputGain", -7.5f }, { "outputGain", 4.5f },
        { "source", 1.0f }, { "reference", 1.0f } };
    for (const auto& [id, value] : values)
        orv::test::setParameter(*other, id, value);
    juce::MemoryBlock state;
    other->getStateInformation(state);

    processor().setStateInformation(state.getData(), (int) state.getSize());
    // The attachments follow on the message loop; the panel's timer tick is given here, so a busy
    // machine that delays the timer cannot make the test read the panel too early.
    EXPECT_TRUE(orv::test::runMessageLoopUntil(
        [&] { return panel.modeBox.getSelectedItemIndex() == modeAmbisonics && editor.header.referenceButton.getToggleState(); },
        orv::test::hangGuardMs));
    panel.timerCallback();

    EXPECT_EQ(panel.modeBox.getSelectedItemIndex(), modeAmbisonics);
    EXPECT_EQ(panel.layoutBox.getSelectedItemIndex(), 7);
    EXPECT_EQ(panel.orderBox.getSelectedItemIndex(), 1);
    EXPECT_EQ(panel.channelsSlider.getValue(), 24.0);
    EXPECT_NEAR(panel.spreadKnob.slider.getValue(), 33.0, 1e-4);
    EXPECT_NEAR(panel.occlusionKnob.slider.getValue(), 0.25, 1e-4);
    EXPECT_NEAR(panel.inputKnob.slider.getValue(), -7.5, 1e-4);
    EXPECT_NEAR(panel.outputKnob.slider.getValue(), 4.5, 1e-4);
    EXPECT_EQ(editor.header.sourceBox.getSelectedItemIndex(), 1);
    EXPECT_TRUE(editor.header.referenceButton.getToggleState());
    // The panel's timer has followed the new mode.
    EXPECT_EQ(panel.layoutLabel.getText(), "Order");
    EXPECT_TRUE(panel.orderBox.isVisible());
    EXPECT_FALSE(panel.layoutBox.isVisible());
    EXPECT_FALSE(panel.channelsSlider.isEnabled());
    EXPECT_TRUE(panel.descriptionText.contains("Ambisonics")) << panel.descriptionText;
    EXPECT_TRUE(panel.descriptionText.contains("order 2")) << panel.descriptionText;
}

TEST_F(OutputPanelOnProcessor, EnablementFollowsTheModeOnTheNextTick)
{
    OutputPanel panel(processor());
    panel.setSize(317, 488);

    struct Case
    {
        const char* name;
        int mode, layout;
        bool layoutVisible, layoutEnabled, orderVisible;
        const char* caption;
        bool channelsEnabled, oscVisible, spreadEnabled;
    };
    const Case cases[] = {
        { "speakers-auto", modeSpeakers, 0, true, true, false, "Layout", true, false, true },
        { "speakers-5.1", modeSpeakers, 4, true, true, false, "Layout", false, false, true },
        { "speakers-ring", modeSpeakers, 8, true, true, false, "Layout", true, false, true },
        { "speakers-dome", modeSpeakers, 9, true, true, false, "Layout", true, false, true },
        { "ambisonics", modeAmbisonics, 4, false, true, true, "Order", false, false, true },
        { "direct", modeDirect, 4, true, false, false, "Layout", true, false, false },
        { "atmos", modeAtmos, 4, true, false, false, "Layout", true, true, false },
    };
    // Puts the panel in a state whose channel slider is the opposite of the row's, shown after one
    // tick, so that a row can only pass on what its own settings did. The test gives the ticks
    // itself (it runs no message loop, so the panel's own timer never fires in between).
    const auto startOpposite = [&](bool channelsEnabled)
    {
        panel.layoutBox.setSelectedItemIndex(channelsEnabled ? 4 : 8, juce::sendNotificationSync);
        panel.modeBox.setSelectedItemIndex(modeSpeakers, juce::sendNotificationSync);
        panel.timerCallback();
        ASSERT_TRUE(panel.channelsSlider.isEnabled() != channelsEnabled && ! panel.oscButton.isVisible());
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        startOpposite(c.channelsEnabled);
        const bool oscBefore = panel.oscButton.isVisible();
        panel.layoutBox.setSelectedItemIndex(c.layout, juce::sendNotificationSync);
        panel.modeBox.setSelectedItemIndex(c.mode, juce::sendNotificationSync);
        // No change handler: the controls wait for the timer.
        EXPECT_EQ(panel.oscButton.isVisible(), oscBefore);
        panel.timerCallback();
        EXPECT_EQ(panel.layoutLabel.getText(), c.caption);
        EXPECT_EQ(panel.oscButton.isVisible(), c.oscVisible);
        EXPECT_EQ(panel.channelsSlider.isEnabled(), c.channelsEnabled);
        EXPECT_EQ(panel.layoutBox.isVisible(), c.layoutVisible);
        if (c.layoutVisible)
        {
            EXPECT_EQ(panel.layoutBox.isEnabled(), c.layoutEnabled);
        }
        EXPECT_EQ(panel.orderBox.isVisible(), c.orderVisible);
        EXPECT_EQ(panel.spreadKnob.slider.isEnabled(), c.spreadEnabled);
        EXPECT_TRUE(panel.spreadKnob.captionLabel.isEnabled());
        EXPECT_EQ(panel.statusText, c.mode == modeAtmos ? "OSC off" : "") << panel.statusText;
    }
}

// The names under the bars: the speakers' own names, AmbiX channel numbers from 0 (W is channel
// 0 to every decoder), and channel numbers from 1 for rings, domes, direct channels and objects.
TEST_F(OutputPanelOnProcessor, MeterLabelsFollowTheMode)
{
    struct Case
    {
        const char* name;
        int mode, layout, ambiOrder, channels;
        juce::StringArray labels;
    };
    const Case cases[] = {
        { "speakers-5.1", modeSpeakers, 4, 0, 16, { "L", "R", "C", "Lfe", "Ls", "Rs" } },
        { "speakers-ring", modeSpeakers, 8, 0, 5, { "1", "2", "3", "4", "5" } },
        { "ambisonics-first-order", modeAmbisonics, 0, 0, 16, { "0", "1", "2", "3" } },
        { "direct", modeDirect, 0, 0, 3, { "1", "2", "3" } },
        { "atmos", modeAtmos, 0, 0, 4, { "1", "2", "3", "4" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        orv::test::setParameter(processor(), "mode", static_cast<float>(c.mode));
        orv::test::setParameter(processor(), "layout", static_cast<float>(c.layout));
        orv::test::setParameter(processor(), "ambiOrder", static_cast<float>(c.ambiOrder));
        orv::test::setParameter(processor(), "channels", static_cast<float>(c.channels));
        ASSERT_EQ(processor().getRequestedOutputs(), c.labels.size());
        ChannelMeters meters(processor());
        EXPECT_EQ(meters.currentLayout().labels, c.labels);
    }
}

// One picture per mode, with pink noise on the meters.
TEST_F(OutputPanelOnProcessor, SnapshotsOfEachMode)
{
    OutputPanel panel(processor());
    panel.setSize(317, 488);
    const std::pair<int, const char*> modes[] = { { modeSpeakers, "output-panel-speakers" },
        { modeAmbisonics, "output-panel-ambisonics" }, { modeDirect, "output-panel-direct" },
        { modeAtmos, "output-panel-atmos" } };
    for (const auto& [mode, name] : modes)
    {
        orv::test::setParameter(processor(), "mode", (float) mode);
        playPinkNoise();
        const auto image = snapshot(panel, name);
        const auto strip = juce::Rectangle<int>(12, 444, 293, 34);
        EXPECT_TRUE(orv::test::areaShows(image, strip.withTrimmedTop(18), theme::textDim)) << name << ": no description";
        if (mode == modeAtmos)
        {
            EXPECT_EQ(panel.statusText, "OSC off");
            EXPECT_TRUE(orv::test::areaShows(image, strip.withHeight(18), theme::binding));
        }
        // Some level shows on the first bar.
        const auto meters = panel.meters.getBounds();
        EXPECT_FALSE(image.getPixelAt(meters.getX() + 3, meters.getBottom() - 16) == theme::panelRaised) << name;
    }
}

// Fewer channels than the settings ask for: the status line says so, in the danger colour,
// with the ending of the way the system runs, and the meters show what there is.
class OutputPanelShortOfChannels : public OutputPanelOnProcessor
{
protected:
    OutputPanelShortOfChannels()
        : OutputPanelOnProcessor(withOutputs(2, [](OrvAudioProcessor& p) { orv::test::setParameter(p, "mode", (float) modeDirect); }))
    {
    }
};

TEST_F(OutputPanelShortOfChannels, StatusNamesTheShortfallInEveryMode)
{
    OutputPanel panel(processor());
    panel.setSize(317, 488);
    auto& wrapper = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    const auto savedWrapper = wrapper;

    panel.timerCallback();
    EXPECT_EQ(panel.statusText, "Host provides 2 of 16 channels: widen the track / plugin output");
    const auto image = snapshot(panel, "output-panel-short-of-channels");
    EXPECT_TRUE(orv::test::areaShows(image, { 12, 444, 293, 18 }, theme::danger));
    EXPECT_FALSE(orv::test::areaShows(image, { 12, 444, 293, 18 }, theme::binding));

    // The meters show the two channels there are.
    EXPECT_EQ(barsInRow(orv::test::saveSnapshot(panel.meters, "output-panel-short-of-channels-meters"), 10), 2);

    wrapper = juce::AudioProcessor::wrapperType_Standalone;
    orv::test::setParameter(processor(), "mode", (float) modeAtmos); // replaces the OSC status
    panel.timerCallback();
    wrapper = savedWrapper;
    EXPECT_EQ(panel.statusText, "Host provides 2 of 16 channels (audio device limit)");
    const auto limit = snapshot(panel, "output-panel-device-limit");
    EXPECT_TRUE(orv::test::areaShows(limit, { 12, 444, 293, 18 }, theme::danger));

    // With no audio device at all the application says so, and where to choose one, instead of
    // calling the bus's default width a device limit; at the smallest size too.
    processor().audioDeviceMissing = true;
    panel.setSize(262, 368);
    wrapper = juce::AudioProcessor::wrapperType_Standalone;
    panel.timerCallback();
    wrapper = savedWrapper;
    EXPECT_TRUE(panel.statusText.startsWith("No audio device")) << panel.statusText;
    EXPECT_TRUE(panel.statusText.endsWith("Options > Audio/MIDI Settings...")) << panel.statusText;
    const auto missing = snapshot(panel, "output-panel-no-audio-device");
    EXPECT_TRUE(orv::test::areaShows(missing, { 12, 324, 238, 18 }, theme::danger));
    processor().audioDeviceMissing = false;
    panel.timerCallback(); // hosted, at the smallest size: squeezed or cut after a word
    snapshot(panel, "output-panel-short-of-channels-narrow");
    panel.setSize(317, 488);

    orv::test::setParameter(processor(), "channels", 2.0f);
    panel.timerCallback();
    EXPECT_EQ(panel.statusText, "OSC off");
}

// The meters against a signal of known level run through the real audio path.
class MetersOnProcessor : public OutputPanelOnProcessor
{
protected:
    static constexpr int channels = 4;
    static constexpr int width = 200, height = 314, barHeight = 300; // labels take 14 px

    MetersOnProcessor()
        : OutputPanelOnProcessor(withOutputs(channels,
            [](OrvAudioProcessor& p)
            {
                // The bars are read after the message loop has run: on the test's clock no
                // stall of a loaded machine makes the processor take the audio for stopped.
                orv::test::ManualClock::drive(p);
                orv::test::setParameter(p, "mode", (float) modeDirect);
                orv::test::setParameter(p, "channels", (float) channels);
                orv::test::setParameter(p, "reference", 1.0f);
            }))
    {
        meters.setSize(width, height);
    }

    // A 1 kHz sine of the given amplitude on both inputs (one period is 48 samples at 48 kHz,
    // so a sample falls on every crest), or silence; `blocks` host blocks of 512. Returns the
    // peak magnitude of each output channel in every block.
    std::vector<std::array<float, channels>> play(float amplitude, int blocks)
    {
        std::vector<std::array<float, channels>> peaks;
        for (int b = 0; b < blocks; ++b)
        {
            auto& buffer = harness.nextBlock(512);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(c, i, amplitude * (float) std::sin(2.0 * juce::MathConstants<double>::pi * (double) (sample + i) / 48.0));
            sample += 512;
            const auto& out = harness.process();
            std::array<float, channels> blockPeaks {};
            for (int c = 0; c < channels; ++c)
                blockPeaks[(size_t) c] = out.getMagnitude(c, 0, 512);
            peaks.push_back(blockPeaks);
        }
        return peaks;
    }

    // Lets the meters' own timer repaint them, then checks each bar's filled height and colour
    // in a picture against the expected level of its channel.
    void expectBars(const std::array<double, channels>& levels, const juce::String& name)
    {
        orv::test::runMessageLoopFor(100);
        const auto image = orv::test::saveSnapshot(meters, name);
        const double barWidth = (width - 3.0 * (channels - 1)) / channels;
        for (int i = 0; i < channels; ++i)
        {
            const double t = orv::test::expectedMeterFraction(levels[(size_t) i]);
            const auto colour = t > 60.0 / 66.0 ? theme::danger : (t > 48.0 / 66.0 ? theme::accent : theme::binding);
            const int x = (int) std::floor(i * (barWidth + 3.0) + barWidth / 2.0);
            const int zeroDbRow = juce::roundToInt(barHeight * (1.0 - 60.0 / 66.0));
            const int rows = orv::test::filledHeight(image, x, barHeight, t > 0.0 ? colour : theme::panelRaised, zeroDbRow);
            const double expectedRows = t > 0.0 ? barHeight * t : barHeight;
            EXPECT_NEAR(rows, expectedRows, 1.0) << name << " bar " << i << " level " << levels[(size_t) i];
        }
    }

    ChannelMeters meters { processor() };
    int64_t sample = 0;
};

TEST_F(MetersOnProcessor, BarsShowTheLevelOfEachChannel)
{
    // The reference condition puts the mono input, scaled by 1/sqrt(4), on every channel of
    // direct output: a sine of amplitude 0.5 peaks at 0.25 (about -12.04 dBFS) everywhere.
    play(0.5f, 94); // a second: the 80-ms reference fade is long over
    expectBars({ 0.25, 0.25, 0.25, 0.25 }, "meters-reference-minus-12dB");

    // Silence: the bars fall as the processor's meters decay, by 0.92 a block.
    play(0.0f, 10);
    const double decayed = 0.25 * std::pow(0.92, 10);
    expectBars({ decayed, decayed, decayed, decayed }, "meters-reference-decayed");

    // A louder sine with more input gain: 2.0 x 0.5 x 10^(6/20) = 1.995 (+6 dBFS) fills the bars.
    orv::test::setParameter(processor(), "inputGain", 6.0f);
    play(2.0f, 94);
    expectBars({ 1.995, 1.995, 1.995, 1.995 }, "meters-reference-plus-6dB");

    // The processed cloud: each channel carries its own group of hubs at its own level. The
    // expected meter value follows the processor's rule from the peaks of the blocks played.
    orv::test::setParameter(processor(), "inputGain", 0.0f);
    orv::test::setParameter(processor(), "reference", 0.0f);
    std::array<double, channels> model {};
    for (int c = 0; c < channels; ++c)
        model[(size_t) c] = processor().outputMeters[(size_t) c].load();
    for (const auto& block : play(0.5f, 94))
        for (int c = 0; c < channels; ++c)
            model[(size_t) c] = std::max((double) block[(size_t) c], 0.92 * model[(size_t) c]);
    for (int c = 0; c < channels; ++c)
        EXPECT_GT(model[(size_t) c], 0.0) << "channel " << c << " is silent";
    expectBars(model, "meters-direct-processed");
}

// The editor as the device stops under it ("<< none >>" picked, the interface unplugged, the
// JACK server gone): no block comes any more, and the bars and the header's load must not keep
// showing the sound of the last one under the "No audio device" line. They come back with the
// sound. The processor runs on the test's clock, so only the test decides how long it is idle.
class EditorWhenTheDeviceStops : public OutputPanelOnProcessor
{
protected:
    EditorWhenTheDeviceStops()
        : OutputPanelOnProcessor(withOutputs(16,
            [](OrvAudioProcessor& p)
            {
                orv::test::ManualClock::drive(p);
                orv::test::setParameter(p, "source", 1.0f); // pink noise
            }))
    {
        editor.setSize(1120, 720); // the smallest window
    }

    // Half a second of blocks, 10 ms apart on the processor's clock.
    void play()
    {
        for (int block = 0; block < 47; ++block)
        {
            harness.processSilence(harness.blockSize());
            orv::test::ManualClock::advance(10);
        }
    }

    // The editor after every timer has had its tick (the processor's first, as the message
    // loop would run it within a few ticks), as a picture.
    juce::Image look(const juce::String& name)
    {
        processor().timerCallback();
        editor.header.timerCallback();
        editor.outputPanel.timerCallback();
        editor.outputPanel.meters.timerCallback();
        return orv::test::saveSnapshot(editor, name);
    }

    // Whether any bar shows a level: a level colour anywhere in the bars (labels below excluded).
    bool barsShowALevel(const juce::Image& picture)
    {
        auto& meters = editor.outputPanel.meters;
        const auto bars = editor.getLocalArea(&meters, meters.getLocalBounds().withTrimmedBottom(14));
        for (const auto colour : { theme::binding, theme::accent, theme::danger })
            if (orv::test::areaShows(picture, bars, colour))
                return true;
        return false;
    }

    OrvAudioProcessorEditor editor { processor() };
};

TEST_F(EditorWhenTheDeviceStops, BarsAndLoadFallToNothingAndComeBackWithTheSound)
{
    play();
    const auto running = look("editor-audio-running");
    EXPECT_TRUE(barsShowALevel(running));
    EXPECT_GT(editor.header.dspLoad, 0.0);

    struct Stop
    {
        const char* name;
        bool released; // JUCE's player called releaseResources
    };
    for (const auto& stop : { Stop { "device closed", true }, Stop { "server gone without a word", false } })
    {
        SCOPED_TRACE(stop.name);
        // What the application does on its next tick once no device is open.
        processor().audioDeviceMissing = true;
        if (stop.released)
            processor().releaseResources();
        orv::test::ManualClock::advance(1000);
        const auto stopped = look(juce::String("editor-audio-stopped-") + (stop.released ? "closed" : "gone"));
        EXPECT_TRUE(editor.outputPanel.statusText.startsWith("No audio device")) << editor.outputPanel.statusText;
        EXPECT_FALSE(barsShowALevel(stopped));
        EXPECT_EQ(editor.header.dspLoad, 0.0);
        EXPECT_EQ(editor.header.statusText(), "DSP 0%");

        processor().audioDeviceMissing = false;
        if (stop.released)
            harness.prepare(harness.sampleRate(), harness.blockSize());
        play();
        const auto back = look(juce::String("editor-audio-back-") + (stop.released ? "closed" : "gone"));
        EXPECT_TRUE(barsShowALevel(back));
        EXPECT_GT(editor.header.dspLoad, 0.0);
    }
}

// Every description of the output the processor can give: each rendering mode, layout, order
// and channel count, on the channel counts a device gives and, hosted, on every speaker set a
// host can name, with a graph built so that speaker output carries its panning suffix.
std::set<juce::String> everyDescription(juce::AudioProcessor::WrapperType wrapper)
{
    orv::test::HarnessSetup setup;
    setup.wrapper = wrapper;
    setup.outputs = 64;
    orv::test::ProcessorHarness harness(setup);
    auto& processor = harness.processor();

    using Set = juce::AudioChannelSet;
    std::vector<Set> buses;
    for (const int n : { 1, 2, 6, 8, 9, 10, 12, 16, 24, 63, 64 })
        buses.push_back(Set::discreteChannels(n));
    if (wrapper != juce::AudioProcessor::wrapperType_Standalone)
        for (const auto& named : { Set::mono(), Set::stereo(), Set::createLCR(), Set::createLRS(), Set::createLCRS(),
                 Set::create5point0(), Set::create5point1(), Set::create5point1point2(), Set::create5point1point4(),
                 Set::create6point0(), Set::create6point1(), Set::create6point0Music(), Set::create6point1Music(),
                 Set::create7point0(), Set::create7point1(), Set::create7point0SDDS(), Set::create7point1SDDS(),
                 Set::create7point0point2(), Set::create7point0point4(), Set::create7point1point2(),
                 Set::create7point1point4(), Set::create7point1point6(), Set::create9point1point6(), Set::quadraphonic(),
                 Set::pentagonal(), Set::hexagonal(), Set::octagonal(), Set::ambisonic(1), Set::ambisonic(3) })
            buses.push_back(named);

    std::set<juce::String> descriptions;
    for (const auto& bus : buses)
    {
        auto layout = processor.getBusesLayout();
        layout.getChannelSet(false, 0) = bus;
        if (! processor.setBusesLayout(layout))
        {
            ADD_FAILURE() << "bus " << bus.getDescription();
            continue;
        }
        for (int mode = modeSpeakers; mode <= modeAtmos; ++mode)
            for (int layoutIndex = 0; layoutIndex < (mode == modeSpeakers ? OrvAudioProcessor::layoutChoices().size() : 1); ++layoutIndex)
                for (int order = 0; order < (mode == modeAmbisonics ? 3 : 1); ++order)
                    for (const int channels : { 2, 9, 10, 16, 63, 64 })
                    {
                        orv::test::setParameter(processor, "mode", (float) mode);
                        orv::test::setParameter(processor, "layout", (float) layoutIndex);
                        orv::test::setParameter(processor, "ambiOrder", (float) order);
                        orv::test::setParameter(processor, "channels", (float) channels);
                        descriptions.insert(processor.describeOutput());
                    }
    }
    return descriptions;
}

// At the smallest window the description line is read whole, whatever the output is: in the
// theme's font of the panel's text, narrowed by no more than a quarter, within its place.
TEST(OutputPanelText, EveryDescriptionIsReadWholeAtTheSmallestWindowSize)
{
    auto processor = orv::test::makeProcessor();
    OrvAudioProcessorEditor editor(*processor);
    editor.setSize(1120, 720);
    const auto area = editor.outputPanel.descriptionArea();
    ASSERT_EQ(area.getWidth(), 238.0f); // the panel is 262 wide, less its 12-px margins

    const auto plainFont = theme::font(11.5f, false);
    juce::String longest;
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
        for (const auto& description : everyDescription(wrapper))
        {
            const auto font = OutputPanel::textLineFont(description, area.getWidth());
            EXPECT_LE(orv::app::stringWidth(font, description), area.getWidth()) << description;
            EXPECT_EQ(font.getHeight(), plainFont.getHeight()) << description;
            EXPECT_GE(font.getHorizontalScale(), 0.75f) << description;
            if (orv::app::stringWidth(plainFont, description) > orv::app::stringWidth(plainFont, longest))
                longest = description;
        }
    std::cout << "[   NOTE   ] longest description \"" << longest << "\", "
              << orv::app::stringWidth(plainFont, longest) << " px in the plain font, " << area.getWidth() << " px of room"
              << std::endl;
    // The speaker descriptions carried their panning suffix: there was a graph to describe.
    EXPECT_TRUE(longest.contains("VBAP")) << longest;

    // How it looks: the longest one in the panel of the smallest window.
    editor.outputPanel.descriptionText = longest;
    orv::test::saveSnapshot(editor.outputPanel, "output-panel-smallest-longest-description");
    orv::test::saveSnapshot(editor.outputPanel, "output-panel-smallest-longest-description-2x", 2.0f);
}

// What paint puts on the description line of the smallest window, compared pixel for pixel with
// the line drawn here by plain JUCE calls onto the panel without it: a description that fits in
// the panel's 11.5 font as it is, and one a little too wide in that font narrowed to the line's
// width and read whole, not cut with an ellipsis.
TEST(OutputPanelText, TheDescriptionLineIsDrawnNarrowedToItsWidthNotCut)
{
    orv::test::HarnessSetup hosted;
    hosted.wrapper = juce::AudioProcessor::wrapperType_VST3;
    orv::test::ProcessorHarness harness(hosted);
    auto busLayout = harness->getBusesLayout();
    busLayout.getChannelSet(false, 0) = juce::AudioChannelSet::create6point0Music();
    ASSERT_TRUE(harness->setBusesLayout(busLayout));
    const auto tooWide = harness->describeOutput();
    const auto fits = orv::test::makeProcessor()->describeOutput();

    auto processor = orv::test::makeProcessor();
    OrvAudioProcessorEditor editor(*processor);
    editor.setSize(1120, 720);
    auto& panel = editor.outputPanel;
    const auto line = panel.descriptionArea();
    const auto plainFont = theme::font(11.5f, false);

    panel.descriptionText = {};
    panel.statusText = {};
    const auto bare = orv::test::saveSnapshot(panel, "output-panel-without-description");
    const auto drawnOnBare = [&](const juce::String& text, const juce::Font& font, bool ellipsis)
    {
        auto picture = bare.createCopy();
        juce::Graphics g(picture);
        g.setColour(theme::textDim);
        g.setFont(font);
        g.drawText(text, line, juce::Justification::centredLeft, ellipsis);
        return picture;
    };

    for (const auto& text : { fits, tooWide })
    {
        SCOPED_TRACE(text);
        const float plainWidth = plainFont.getStringWidthFloat(text);
        const bool tooWideForThePlainFont = plainWidth > line.getWidth();
        auto narrowed = plainFont;
        if (tooWideForThePlainFont)
            narrowed.setHorizontalScale(line.getWidth() / plainWidth);
        panel.descriptionText = text;
        const auto drawn = orv::test::saveSnapshot(
            panel, tooWideForThePlainFont ? "output-panel-narrowed-description" : "output-panel-fitting-description");
        const auto expected = drawnOnBare(text, narrowed, false);
        EXPECT_EQ(orv::test::differingPixels(drawn, expected), 0);
        if (tooWideForThePlainFont)
        {
            // The case tells the two apart: the plain font cut with an ellipsis looks otherwise.
            EXPECT_GT(orv::test::differingPixels(drawnOnBare(text, plainFont, true), expected), 50);
            EXPECT_GE(narrowed.getHorizontalScale(), 0.75f);
        }
    }
    EXPECT_GT(plainFont.getStringWidthFloat(tooWide), line.getWidth());
    EXPECT_LE(plainFont.getStringWidthFloat(fits), line.getWidth());
}

} // namespace
