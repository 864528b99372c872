/*
 * Tests the effect chain panel against a real processor that is never prepared, so no audio runs
 * and every change comes from the test. Each test builds a chain directly under the processor's
 * chainLock and has the panel catch up through refreshIfChainChanged. It then drives the rows with
 * synthetic presses, clicks and drags, and checks the processor's slot ids, the panel's
 * knownSlotIds, its selection and its effect editor. Removals and moves reach the chain later, so
 * tests run the message loop, until a condition holds or for a fixed time, before checking.
 */
#include "app_support/JuceTestEnvironment.h"
#include "app_support/MouseEvents.h"
#include "app_support/Snapshot.h"
#include "effects/EffectRegistry.h"
#include "ui/EffectChainPanel.h"
#include "ui/OrvLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{

using orv::app::EffectChainPanel;

// A real processor (never prepared: no audio runs) and the chain panel at its editor size.
class ChainPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OrvAudioProcessor>();
        panel = std::make_unique<EffectChainPanel>(*processor);
        panel->setLookAndFeel(&lookAndFeel);
        // 426 by 768 is the size the editor gives the chain column at 1320 by 840.
        panel->setSize(426, 768);
    }

    void TearDown() override
    {
        // The look and feel is a fixture member, so it is detached before the panel goes, and the
        // panel, built on the processor, goes before the processor.
        panel->setLookAndFeel(nullptr);
        panel.reset();
        processor.reset();
    }

    // Replaces the chain with these catalogue effects (by type id) and lets the panel catch up.
    std::vector<int> setChain(const std::vector<juce::String>& typeIds, bool paint = true)
    {
        std::vector<int> ids;
        {
            // The chain is edited under the same lock the preset test below takes, so the clear
            // and the adds form one change.
            const juce::ScopedLock lock(processor->chainLock);
            processor->chain.slots.clear();
            for (const auto& typeId : typeIds)
                ids.push_back(processor->chain.addEffect(typeId)->slotId);
        }
        // The panel catches up here at once, without waiting for a change message; the ids
        // returned are in chain order, and tests build their expectations from them.
        panel->refreshIfChainChanged();
        // Passing false leaves the rows laid out but never painted, which
        // IconsAnswerPressesBeforeTheRowsArePainted relies on.
        if (paint)
            paintRows();
        return ids;
    }

    std::vector<int> chainIds() const
    {
        std::vector<int> ids;
        for (const auto& slot : processor->getSlots())
            ids.push_back(slot->slotId);
        return ids;
    }

    // Paints the panel as the window would and keeps the picture: by default under the test's
    // own name, since the tests run in parallel and would otherwise write one file at once.
    juce::Image paintRows(const juce::String& snapshotName = {})
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // With no name given, the file is named after the current test, for example
        // chain-panel-scratch-BypassTogglesOnThePressAndNeverDrags.
        return orv::test::saveSnapshot(*panel, snapshotName.isNotEmpty() ? snapshotName : juce::String("chain-panel-scratch-") + test->name());
    }

    // i must index an existing row; after a rebuild, earlier references from here may point at
    // rows the panel no longer shows.
    EffectChainPanel::SlotRow& row(int i) { return *panel->rows[i]; }

    juce::Point<float> removeCross(int i) { return row(i).removeBounds.getCentre().toFloat(); }
    juce::Point<float> powerIcon(int i) { return row(i).powerBounds.getCentre().toFloat(); }
    // A point on the row's name, clear of the power icon and the remove cross, so a press there
    // selects or starts a drag. Rows are 30 pixels apart, so y 15 is mid-row for every row.
    static juce::Point<float> nameOf(int) { return { 60.0f, 15.0f }; }

    orv::app::OrvLookAndFeel lookAndFeel;
    std::unique_ptr<OrvAudioProcessor> processor;
    std::unique_ptr<EffectChainPanel> panel;
};

// Four distinct catalogue ids, giving four rows and five drop boundaries.
const std::vector<juce::String> fourEffects { "gain", "filter", "delay", "tremolo" };

TEST_F(ChainPanel, AddsEveryCatalogueEffectTwelveAtMost)
{
    const auto& catalogue = orv::engine::EffectRegistry::all();
    // Menu results are 1-based: result r adds catalogue entry r - 1, and 0 means the menu was
    // dismissed.
    ASSERT_EQ(catalogue.size(), 18u);
    setChain({});
    EXPECT_EQ(panel->selectedSlotId, 0);
    EXPECT_EQ(panel->editor, nullptr);
    paintRows("chain-panel-empty");

    // The first twelve, then a thirteenth that the chain refuses, then the other six.
    for (int i = 0; i < 12; ++i)
    {
        panel->addFromMenu(i + 1);
        ASSERT_EQ((int) processor->getSlots().size(), i + 1);
        const auto newest = processor->getSlots().back();
        EXPECT_EQ(newest->entry, &catalogue[(size_t) i]);
        // The new slot is selected and its editor shown at once.
        EXPECT_EQ(panel->selectedSlotId, newest->slotId);
        ASSERT_NE(panel->editor, nullptr);
        EXPECT_EQ(panel->editor->slot, newest);
        EXPECT_EQ(panel->rows.size(), i + 1);
    }
    const auto full = chainIds();
    paintRows("chain-panel-twelve-slots");
    // A thirteenth effect is refused once twelve slots exist, and the chain stays as it was.
    panel->addFromMenu(13);
    EXPECT_EQ(chainIds(), full);
    panel->addFromMenu(0); // dismissed
    EXPECT_EQ(chainIds(), full);

    setChain({});
    // Results 13 to 18 are added to a fresh chain to show that the last six entries can be added
    // too.
    for (int i = 12; i < 18; ++i)
        panel->addFromMenu(i + 1);
    const auto slots = processor->getSlots();
    ASSERT_EQ(slots.size(), 6u);
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(slots[k]->entry, &catalogue[12 + k]);
}

TEST_F(ChainPanel, EmptyChainShowsItsHint)
{
    setChain({});
    const auto image = paintRows("chain-panel-empty");
    // The hint's faint text lies in the single row slot below the button.
    bool ink = false;
    const int top = panel->rowsTop();
    // The scan stops at the first pixel that differs from the panel fill.
    for (int y = top + 8; y < top + 22 && ! ink; ++y)
        for (int x = 14; x < 200 && ! ink; ++x)
            ink = image.getPixelAt(x, y) != orv::app::theme::panel;
    EXPECT_TRUE(ink);
    // At x 200, 38 pixels below the top of the rows, the outline colour shows below the hint's
    // slot.
    EXPECT_EQ(image.getPixelAt(200, top + 30 + 8), orv::app::theme::outline);
}

TEST_F(ChainPanel, RemovesTheClickedSlotInEveryPosition)
{
    for (int position = 0; position < 4; ++position)
    {
        auto ids = setChain(fourEffects);
        const int selected = ids[2];
        panel->selectedSlotId = selected;
        // The selection is set by hand, and rebuild makes the rows show it before the click.
        panel->rebuild();
        paintRows();
        orv::test::click(row(position), removeCross(position));
        // The removal reaches the chain later, so the loop runs until it does; hangGuardMs bounds
        // the wait if it never does.
        ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return chainIds().size() == 3; }, orv::test::hangGuardMs)) << position;

        auto expected = ids;
        expected.erase(expected.begin() + position);
        EXPECT_EQ(chainIds(), expected) << position;
        // No audio runs, yet the rows follow at once.
        EXPECT_EQ(panel->knownSlotIds, expected) << position;
        // Removing the selected slot selects the first; any other keeps the selection.
        EXPECT_EQ(panel->selectedSlotId, position == 2 ? expected.front() : selected) << position;
    }
}

TEST_F(ChainPanel, RemovingTheLastSlotLeavesNoSelection)
{
    setChain({ "gain" });
    orv::test::click(row(0), removeCross(0));
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return chainIds().empty(); }, orv::test::hangGuardMs));
    EXPECT_TRUE(panel->rows.isEmpty());
    EXPECT_EQ(panel->selectedSlotId, 0);
    EXPECT_EQ(panel->editor, nullptr);
}

TEST_F(ChainPanel, StaleRowsAfterAPresetNeverRemoveAnotherSlot)
{
    setChain(fourEffects);
    // A preset replaces the chain; the panel has not caught up when the user clicks.
    const auto& presets = OrvAudioProcessor::getPresets();
    {
        const juce::ScopedLock lock(processor->chainLock);
        // The preset and the two adds give new slot ids while the rows still show the old ones, so
        // the click below lands on a row whose slot is gone.
        presets.front().build(processor->chain);
        processor->chain.addEffect("gain");
        processor->chain.addEffect("delay");
    }
    const auto afterPreset = chainIds();
    orv::test::click(row(1), removeCross(1));
    orv::test::runMessageLoopFor(50);
    // The stale click removed nothing, and the change message brought the rows up to date.
    EXPECT_EQ(chainIds(), afterPreset);
    EXPECT_EQ(panel->knownSlotIds, afterPreset);

    // Now the rows are current, and the same click removes what it shows.
    paintRows();
    orv::test::click(row(1), removeCross(1));
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return chainIds().size() + 1 == afterPreset.size(); }, orv::test::hangGuardMs));
    auto expected = afterPreset;
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(chainIds(), expected);
}

TEST_F(ChainPanel, DraggingMovesASlotToEveryBoundary)
{
    const int n = 4;
    for (int from = 0; from < n; ++from)
        for (int boundary = 0; boundary <= n; ++boundary)
        {
            const auto ids = setChain(fourEffects);
            const int selected = ids[(size_t) from];
            panel->selectedSlotId = selected;
            panel->rebuild();
            paintRows();
            const auto& dragged = row(from);
            // Aim at the boundary's y inside the panel, in the row's own coordinates.
            const float boundaryY = (float) (panel->rowsTop() + 30 * boundary - dragged.getY());
            orv::test::drag(row(from), nameOf(from), { 60.0f, boundaryY });
            // dragIndex is back at -1 as soon as the mouse is released; the move itself is checked
            // after the loop runs.
            EXPECT_EQ(panel->dragIndex, -1);
            orv::test::runMessageLoopFor(20);

            // The plain rule: dropping on boundary b puts the slot at b, or b - 1 below itself.
            auto expected = ids;
            // Example: from 1 to boundary 3 gives target 2, so a b c d becomes a c b d. From 2 to
            // boundary 0 gives c a b d. Boundaries 1 and 2 for row 1 leave the order as it was.
            const int target = boundary > from ? boundary - 1 : boundary;
            expected.erase(expected.begin() + from);
            expected.insert(expected.begin() + target, ids[(size_t) from]);
            EXPECT_EQ(chainIds(), expected) << from << " -> " << boundary;
            EXPECT_EQ(panel->knownSlotIds, expected) << from << " -> " << boundary;
            EXPECT_EQ(panel->selectedSlotId, selected);
        }
}

TEST_F(ChainPanel, DropIndexClampsFarAboveAndBelowTheRows)
{
    setChain(fourEffects);
    auto& first = row(0);
    const auto start = nameOf(0);
    first.mouseDown(orv::test::mouseEventAt(first, start, start));
    // The y values are in the first row's coordinates. Anything above the rows gives index 0, and
    // anything far below gives 4, the number of rows.
    for (const auto& [y, expected] : std::vector<std::pair<float, int>> { { -400.0f, 0 }, { -20.0f, 0 }, { 44.0f, 1 },
             { 1000.0f, 4 } })
    {
        first.mouseDrag(orv::test::mouseEventAt(first, { 60.0f, y }, start, true));
        EXPECT_EQ(panel->dropIndex, expected) << y;
    }
    // The release ends the gesture, so no drag is left in progress when TearDown destroys the
    // panel.
    first.mouseUp(orv::test::mouseEventAt(first, { 60.0f, 1000.0f }, start, true, {}));
}

TEST_F(ChainPanel, BypassTogglesOnThePressAndNeverDrags)
{
    const auto ids = setChain(fourEffects);
    auto* shown = &row(1);
    // The press on the power icon toggles bypass at once, and the 90-pixel drag that follows moves
    // nothing.
    orv::test::drag(row(1), powerIcon(1), powerIcon(1) + juce::Point<float>(0.0f, 90.0f));
    EXPECT_TRUE(processor->getSlots()[1]->bypassed.load());
    orv::test::runMessageLoopFor(20);
    EXPECT_EQ(chainIds(), ids);
    // The same row object means the bypass change did not rebuild the rows.
    EXPECT_EQ(&row(1), shown); // no rebuild
    paintRows("chain-panel-bypassed");
    orv::test::click(row(1), powerIcon(1));
    EXPECT_FALSE(processor->getSlots()[1]->bypassed.load());
}

// The icons' hit areas come with the rows' layout, not with their first paint.
TEST_F(ChainPanel, IconsAnswerPressesBeforeTheRowsArePainted)
{
    const auto ids = setChain(fourEffects, false);
    orv::test::click(row(2), powerIcon(2));
    EXPECT_TRUE(processor->getSlots()[2]->bypassed.load());
    orv::test::click(row(3), removeCross(3));
    orv::test::runMessageLoopFor(20);
    // Removing the fourth slot leaves the first three in order.
    EXPECT_EQ(chainIds(), std::vector<int>(ids.begin(), ids.begin() + 3));
}

TEST_F(ChainPanel, ClickSelectsAnotherRowAndThatPressDoesNotDrag)
{
    const auto ids = setChain(fourEffects);
    EXPECT_EQ(panel->selectedSlotId, ids[0]);
    // The press selects row 2, and dragging far above the rows still does not reorder anything.
    orv::test::drag(row(2), nameOf(2), { 60.0f, -200.0f });
    EXPECT_EQ(panel->dragIndex, -1);
    orv::test::runMessageLoopFor(20);
    EXPECT_EQ(chainIds(), ids);
    EXPECT_EQ(panel->selectedSlotId, ids[2]);
    ASSERT_NE(panel->editor, nullptr);
    EXPECT_EQ(panel->editor->slot->slotId, ids[2]);
    EXPECT_TRUE(row(2).selected);
}

TEST_F(ChainPanel, LateDeferredEditsFindNothingToActOn)
{
    const auto ids = setChain(fourEffects);
    orv::test::click(row(0), removeCross(0));
    orv::test::drag(row(1), nameOf(1), { 60.0f, 200.0f });
    // The panel is destroyed while the removal and the move are still pending, so when they run
    // they find no panel and the chain stays as it was.
    panel->setLookAndFeel(nullptr);
    panel.reset();
    orv::test::runMessageLoopFor(50);
    EXPECT_EQ(chainIds(), ids);
    // A new panel lets TearDown, which detaches the look and feel, run on a live object.
    panel = std::make_unique<EffectChainPanel>(*processor);
}

TEST_F(ChainPanel, FollowsChainChangesMadeElsewhere)
{
    setChain(fourEffects);
    auto* before = &row(0);
    // A change message with unchanged ids keeps the same row objects.
    processor->sendChangeMessage(); // same ids: nothing is rebuilt
    orv::test::runMessageLoopFor(30);
    EXPECT_EQ(&row(0), before);
    {
        const juce::ScopedLock lock(processor->chainLock);
        processor->chain.addEffect("chorus");
    }
    processor->sendChangeMessage();
    // An effect added elsewhere, followed by a change message, makes the panel rebuild with a
    // fifth row.
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return panel->rows.size() == 5; }, orv::test::hangGuardMs));
}

TEST_F(ChainPanel, TallEditorsScrollWithoutAHorizontalBar)
{
    setChain({ "shimmer" });
    panel->setSize(426, 300);
    ASSERT_NE(panel->editor, nullptr);
    const int cw = panel->contentArea().getWidth();
    EXPECT_GT(panel->editor->getHeight(), panel->viewport.getHeight());
    // The editor is 8 pixels narrower than the content area and taller than the viewport, so only
    // vertical scrolling is needed.
    EXPECT_EQ(panel->editor->getWidth(), cw - 8);
    EXPECT_FALSE(panel->viewport.isHorizontalScrollBarShown());
    paintRows("chain-panel-scrolling-editor");
}

} // namespace
