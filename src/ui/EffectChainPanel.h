#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/EffectEditor.h"
#include "ui/Theme.h"

namespace orv::app
{

// The user's chain of up to 12 effects: add from the catalogue, select, bypass, remove and
// reorder by dragging; the selected slot's editor scrolls below the rows.
class EffectChainPanel : public Panel,
                         public juce::ChangeListener
{
public:
    class SlotRow : public juce::Component
    {
    public:
        SlotRow(EffectChainPanel& ownerPanel, OrvAudioProcessor& processorToUse,
                std::shared_ptr<orv::engine::EffectSlot> slotToShow, int chainIndex);
        ~SlotRow() override;

        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        void resized() override;

        bool selected = false;
        std::shared_ptr<orv::engine::EffectSlot> slot;
        EffectChainPanel& owner;
        OrvAudioProcessor& processor;
        int index = 0;
        bool dragging = false;
        // Hit areas of the bypass icon and the remove cross, laid out by resized().
        juce::Rectangle<int> powerBounds;
        juce::Rectangle<int> removeBounds;

    private:
        // This press selected the row; the rows are about to be recreated, so it never drags.
        bool pressSelected = false;
        juce::Rectangle<int> numberBounds;
        juce::Rectangle<int> nameBounds;
    };

    explicit EffectChainPanel(OrvAudioProcessor& processorToUse);
    ~EffectChainPanel() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    void rebuild();
    void showAddMenu();
    // The add menu's result handler: r is the catalogue index + 1; below 1 means dismissed.
    void addFromMenu(int result);
    void endRowDrag();

    // Deferred edits, posted by the rows and run from the message queue. They name the slot by
    // its id, so an edit that arrives after another one still acts on the slot the user meant.
    void postRemoval(int slotId);
    void postMove(int slotId, int targetIndex);
    void postSelection(int slotId);

    // Rebuilds the rows when the chain's slot ids differ from the ones shown.
    void refreshIfChainChanged();

    // The top of the first row and the height of the rows area, for layout, drawing and drag.
    int rowsTop() const;
    int rowsHeight() const;

    OrvAudioProcessor& processor;
    juce::TextButton addButton { "+ Add Effect" };
    juce::OwnedArray<SlotRow> rows;
    std::vector<int> knownSlotIds;
    int selectedSlotId = 0;
    juce::Viewport viewport;
    std::unique_ptr<EffectEditor> editor;
    int dragIndex = -1;
    int dropIndex = -1;
};

} // namespace orv::app
