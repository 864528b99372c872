// The manifold panel against a running processor: each control reaches the processor's manifold
// configuration and leads to a rebuilt render graph, and the panel shows whatever the processor
// holds after a change made elsewhere (a loaded state, a preset's rebuild).

#include "PanelTestSupport.h"
#include "app_support/ProcessorHarness.h"
#include "app_support/Snapshot.h"
#include "ui/ManifoldPanel.h"
#include "ui/OrvAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{

using orv::app::ManifoldPanel;
using orv::manifold::GeneratorConfig;
namespace theme = orv::app::theme;

GeneratorConfig config(uint32_t shape, int hubs, int pointsPerHub, float spread, uint32_t seed)
{
    GeneratorConfig c;
    c.shape = shape;
    c.hubs = hubs;
    c.pointsPerHub = pointsPerHub;
    c.spread = spread;
    c.seed = seed;
    return c;
}

std::string describe(const GeneratorConfig& c)
{
    return (juce::String(c.shape) + "/" + juce::String(c.hubs) + "/" + juce::String(c.pointsPerHub) + "/"
            + juce::String(c.spread, 3) + "/" + juce::String(c.seed))
        .toStdString();
}

bool sameConfig(const GeneratorConfig& a, const GeneratorConfig& b)
{
    return a.shape == b.shape && a.hubs == b.hubs && a.pointsPerHub == b.pointsPerHub && std::abs(a.spread - b.spread) < 1e-6f
        && a.seed == b.seed;
}

class ManifoldPanelOnProcessor : public ::testing::Test
{
protected:
    ManifoldPanelOnProcessor() : panel(harness.processor()) { panel.setSize(310, 268); }

    OrvAudioProcessor& processor() { return harness.processor(); }

    GeneratorConfig stored()
    {
        const juce::ScopedLock lock(processor().chainLock);
        return processor().manifoldConfig;
    }

    std::shared_ptr<const orv::manifold::GaussianManifold> storedManifold()
    {
        const juce::ScopedLock lock(processor().chainLock);
        return processor().manifold;
    }

    // Lets the processor's timer rebuild the graph and one audio block take it over; returns
    // the number of voices the audio thread then renders.
    size_t voicesAfterRebuild()
    {
        const bool rebuilt = orv::test::runMessageLoopUntil(
            [&] { return ! processor().rebuildPending.load() && processor().engine.pendingGraph.load() != nullptr; }, orv::test::hangGuardMs);
        EXPECT_TRUE(rebuilt) << "no graph was rebuilt";
        harness.processSilence(harness.blockSize());
        const auto* graph = processor().engine.currentGraph.load();
        return graph != nullptr ? graph->voices.size() : 0;
    }

    void expectPanelShows(const GeneratorConfig& c, const std::string& context)
    {
        EXPECT_EQ(panel.shapeBox.getSelectedId(), c.shape == 1 ? 2 : 1) << context;
        EXPECT_EQ(panel.hubsSlider.getValue(), (double) c.hubs) << context;
        EXPECT_EQ(panel.pointsSlider.getValue(), (double) c.pointsPerHub) << context;
        EXPECT_NEAR(panel.spreadSlider.getValue(), (double) c.spread, 1e-6) << context;
        EXPECT_EQ(panel.seedEditor.getText(), juce::String(c.seed)) << context;
        EXPECT_EQ(panel.spreadSlider.isEnabled(), c.pointsPerHub > 1) << context;
    }

    orv::test::ProcessorHarness harness { [] {
        orv::test::HarnessSetup setup;
        setup.outputs = 2;
        return setup;
    }() };
    ManifoldPanel panel;
    orv::app::OrvLookAndFeel lookAndFeel;
};

// Each step starts where the previous one left the processor, as a person working down the
// panel would. `expected` is the configuration the processor must store (sanitised by hand).
TEST_F(ManifoldPanelOnProcessor, EveryControlReachesTheConfigurationAndRebuildsTheGraph)
{
    uint32_t randomSeed = 0;
    struct Step
    {
        const char* name;
        std::function<void(ManifoldPanel&)> act;
        std::function<GeneratorConfig()> expected;
    };
    const Step steps[] = {
        { "dome", [](ManifoldPanel& p) { p.shapeBox.setSelectedId(2, juce::sendNotificationSync); },
          [] { return config(1, 64, 1, 0.2f, 1); } },
        { "hubs", [](ManifoldPanel& p) { p.hubsSlider.setValue(100.0, juce::sendNotificationSync); },
          [] { return config(1, 100, 1, 0.2f, 1); } },
        // 100 x 3 exceeds 256: the processor keeps floor(256 / 100) = 2 per hub.
        { "splats per hub", [](ManifoldPanel& p) { p.pointsSlider.setValue(3.0, juce::sendNotificationSync); },
          [] { return config(1, 100, 2, 0.2f, 1); } },
        { "spread", [](ManifoldPanel& p) { p.spreadSlider.setValue(0.55, juce::sendNotificationSync); },
          [] { return config(1, 100, 2, 0.55f, 1); } },
        { "typed seed", [](ManifoldPanel& p) { orv::test::typeInto(p.seedEditor, "  4242xyz"); },
          [] { return config(1, 100, 2, 0.55f, 4242); } },
        { "randomise",
          [&](ManifoldPanel& p)
          {
              p.randomiseButton.triggerClick();
              orv::test::runMessageLoopUntil([&] { return p.seedEditor.getText() != "4242"; }, orv::test::hangGuardMs);
              randomSeed = (uint32_t) p.seedEditor.getText().getLargeIntValue();
          },
          [&] { return config(1, 100, 2, 0.55f, randomSeed); } },
        { "paper", [](ManifoldPanel& p) { p.paperButton.triggerClick(); },
          [&] { return config(0, 64, 1, 0.2f, randomSeed); } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        const auto before = storedManifold();
        step.act(panel);
        // Clicks are delivered as messages: let them arrive before looking.
        orv::test::runMessageLoopUntil([&] { return storedManifold() != before; }, orv::test::hangGuardMs);
        const auto expected = step.expected();

        EXPECT_TRUE(sameConfig(stored(), expected)) << describe(stored()) << " instead of " << describe(expected);
        const auto now = storedManifold();
        const auto splats = (size_t) (expected.hubs * expected.pointsPerHub);
        ASSERT_NE(now, before) << "the manifold was not regenerated";
        EXPECT_EQ(now->splats.size(), splats);
        EXPECT_EQ(now->hubCentres.size(), (size_t) expected.hubs);
        if (expected.shape == 1)
        {
            for (const auto& centre : now->hubCentres)
                EXPECT_GE(centre.y, -1e-6f);
        }
        EXPECT_EQ(voicesAfterRebuild(), splats);
        // The change message that followed the edit has refreshed the panel from the processor.
        expectPanelShows(expected, step.name);
    }
    EXPECT_GE(randomSeed, 1u);
    EXPECT_LE(randomSeed, 99999u);
}

TEST_F(ManifoldPanelOnProcessor, RandomiseSendsANewSeedWithTheOtherControlsAsTheyStand)
{
    // The slider asks for 3 per hub with 100 hubs; the processor stores 2, and the panel
    // has not yet been refreshed when Randomise is pressed.
    panel.hubsSlider.setValue(100.0, juce::sendNotificationSync);
    panel.pointsSlider.setValue(3.0, juce::sendNotificationSync);
    EXPECT_EQ(panel.footerText(), std::make_pair(juce::String("Capped at 256 splats (200 in use)"), true));
    EXPECT_TRUE(panel.spreadSlider.isEnabled()); // the slider asks for more than one per hub
    panel.setLookAndFeel(&lookAndFeel);
    orv::test::saveSnapshot(panel, "manifold-panel-capped");
    panel.setLookAndFeel(nullptr);

    std::set<uint32_t> seeds;
    for (int i = 0; i < 20; ++i)
    {
        panel.randomise();
        const auto s = stored();
        seeds.insert(s.seed);
        EXPECT_EQ(panel.seedEditor.getText(), juce::String(s.seed));
        EXPECT_GE(s.seed, 1u);
        EXPECT_LE(s.seed, 99999u);
        EXPECT_EQ(s.hubs, 100);
        EXPECT_EQ(s.pointsPerHub, 2);
    }
    EXPECT_GT(seeds.size(), 15u);

    // Once the change messages have arrived the slider shows the count in use.
    orv::test::runMessageLoopFor(60);
    EXPECT_EQ(panel.pointsSlider.getValue(), 2.0);
    EXPECT_EQ(panel.footerText(), std::make_pair(juce::String("200 splats, each running the full effect chain"), false));
}

TEST_F(ManifoldPanelOnProcessor, AnEditThatChangesNothingSendsNoMessage)
{
    orv::test::ChangeMessageCounter messages(processor());
    const auto before = storedManifold();
    orv::test::typeInto(panel.seedEditor, "abc"); // reads as 1, the stored seed
    EXPECT_EQ(messages.settle(), 0);
    EXPECT_EQ(storedManifold(), before);
    EXPECT_FALSE(processor().rebuildPending.load());
    // Nothing refreshes the field, so the typed text stays.
    EXPECT_EQ(panel.seedEditor.getText(), "abc");

    panel.hubsSlider.setValue(65.0, juce::sendNotificationSync);
    EXPECT_EQ(messages.settle(), 1);
    EXPECT_EQ(panel.seedEditor.getText(), "1");
}

// A state written by another processor reaches a panel nobody touches, through the change
// message that follows the load.
TEST_F(ManifoldPanelOnProcessor, ALoadedStateShowsInThePanel)
{
    auto other = orv::test::makeProcessor();
    other->setManifoldConfig(config(1, 100, 2, 0.35f, 3000000000u));
    juce::MemoryBlock state;
    other->getStateInformation(state);

    processor().setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_TRUE(orv::test::runMessageLoopUntil([&] { return panel.hubsSlider.getValue() == 100.0; }, orv::test::hangGuardMs));
    expectPanelShows(config(1, 100, 2, 0.35f, 3000000000u), "state");
    EXPECT_EQ(panel.footerText(), std::make_pair(juce::String("200 splats, each running the full effect chain"), false));
    EXPECT_EQ(voicesAfterRebuild(), 200u);

    panel.setLookAndFeel(&lookAndFeel);
    orv::test::saveSnapshot(panel, "manifold-panel-loaded-state");
    panel.setLookAndFeel(nullptr);
}

// A preset chosen in the header rebuilds the graph; the change message after the rebuild
// refreshes the panel, which then shows the stored configuration, and a seed being typed is
// closed and its typing dropped.
TEST_F(ManifoldPanelOnProcessor, APresetsRebuildRefreshesThePanel)
{
    OrvAudioProcessorEditor editor(processor());
    auto& shown = editor.manifoldPanel;
    {
        // A configuration the panels have not been told about yet.
        const juce::ScopedLock lock(processor().chainLock);
        processor().manifoldConfig = config(1, 32, 4, 0.4f, 99);
    }
    shown.seedEditor.showEditor();
    ASSERT_NE(shown.seedEditor.getCurrentTextEditor(), nullptr);
    shown.seedEditor.getCurrentTextEditor()->setText("12345", false);

    auto& spread = shown.spreadSlider;
    editor.header.applyPresetMenuResult(3);
    EXPECT_TRUE(orv::test::runMessageLoopUntil([&] { return shown.hubsSlider.getValue() == 32.0; }, orv::test::hangGuardMs));
    EXPECT_EQ(shown.seedEditor.getCurrentTextEditor(), nullptr);
    EXPECT_EQ(shown.seedEditor.getText(), "99");
    EXPECT_EQ(shown.shapeBox.getSelectedId(), 2);
    EXPECT_EQ(shown.pointsSlider.getValue(), 4.0);
    EXPECT_NEAR(spread.getValue(), 0.4, 1e-6);
    EXPECT_TRUE(spread.isEnabled());
}

} // namespace
