#include "ui/EffectChainPanel.h"

#include "effects/EffectRegistry.h"

namespace orv::app
{

namespace
{
constexpr int buttonRowHeight = 34;
constexpr int addButtonWidth = 120;
constexpr int addButtonHeight = 26;
constexpr int slotRowHeight = 30;
constexpr int gapBelowRows = 18;
constexpr int separatorOffset = 8; // into the gap below the rows
constexpr int scrollBarThickness = 6;
constexpr int dragThreshold = 6; // pixels the pointer moves before a press becomes a drag

// Inside a slot row: a margin at each side, then the number, the name, the bypass icon and the
// remove cross.
constexpr int rowMargin = 10;
constexpr int numberWidth = 18;
constexpr int powerWidth = 26;
constexpr int removeWidth = 22;
constexpr float powerIconSize = 14.0f;
constexpr float removeCrossSize = 8.0f;

std::vector<int> slotIdsOf(const std::vector<std::shared_ptr<orv::engine::EffectSlot>>& slots)
{
    std::vector<int> ids;
    ids.reserve(slots.size());
    for (const auto& slot : slots)
        ids.push_back(slot->slotId);
    return ids;
}

int indexOfSlot(const orv::engine::EffectChainModel& chain, int slotId)
{
    for (size_t i = 0; i < chain.slots.size(); ++i)
        if (chain.slots[i]->slotId == slotId)
            return static_cast<int>(i);
    return -1;
}
} // namespace

// ---- panel ----

EffectChainPanel::EffectChainPanel(OrvAudioProcessor& processorToUse) : Panel("Effect Chain"), processor(processorToUse)
{
    addButton.setTooltip("Add an effect. Every splat runs the whole chain in parallel.");
    addButton.onClick = [this] { showAddMenu(); };
    addAndMakeVisible(addButton);

    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(scrollBarThickness);
    addAndMakeVisible(viewport);

    processor.addChangeListener(this);
    rebuild();
}

EffectChainPanel::~EffectChainPanel()
{
    processor.removeChangeListener(this);
}

int EffectChainPanel::rowsTop() const
{
    const auto content = contentArea();
    return content.getY() + juce::jmin(content.getHeight(), buttonRowHeight);
}

int EffectChainPanel::rowsHeight() const
{
    const auto content = contentArea();
    const int left = content.getHeight() - juce::jmin(content.getHeight(), buttonRowHeight);
    return juce::jmin(left, juce::jmax(rows.size(), 1) * slotRowHeight);
}

void EffectChainPanel::rebuild()
{
    const auto slots = processor.getSlots();
    rows.clear();
    knownSlotIds.clear();
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto* row = rows.add(new SlotRow(*this, processor, slots[i], static_cast<int>(i)));
        addAndMakeVisible(row);
        knownSlotIds.push_back(slots[i]->slotId);
    }

    if (std::find(knownSlotIds.begin(), knownSlotIds.end(), selectedSlotId) == knownSlotIds.end())
        selectedSlotId = knownSlotIds.empty() ? 0 : knownSlotIds.front();

    // The viewport only shows the editor; the panel owns it, so the viewport must not delete it.
    viewport.setViewedComponent(nullptr, false);
    editor.reset();
    for (auto* row : rows)
    {
        row->selected = row->slot->slotId == selectedSlotId;
        if (row->selected)
            editor = std::make_unique<EffectEditor>(processor, row->slot);
    }
    if (editor != nullptr)
        viewport.setViewedComponent(editor.get(), false);

    resized();
    repaint();
}

void EffectChainPanel::resized()
{
    const auto content = contentArea();
    const int cw = content.getWidth();
    auto area = content;

    // The button keeps its size and stays centred on the content's left edge area even when
    // the panel is narrower than the button.
    auto buttonRow = area.removeFromTop(buttonRowHeight);
    addButton.setBounds(content.getX() - juce::jmax(0, addButtonWidth - cw) / 2,
                        buttonRow.getY() + (buttonRow.getHeight() - addButtonHeight) / 2, addButtonWidth, addButtonHeight);

    auto rowsArea = area.removeFromTop(rowsHeight());
    for (auto* row : rows)
        row->setBounds(rowsArea.removeFromTop(slotRowHeight));

    area.removeFromTop(gapBelowRows);
    viewport.setBounds(area);

    // An editor taller than the viewport leaves room for the vertical scroll bar (and a
    // little air) so that no horizontal one is ever needed.
    if (editor != nullptr)
    {
        int ew = cw;
        int eh = editor->heightAt(ew);
        if (eh > area.getHeight())
        {
            ew = cw - (scrollBarThickness + 2);
            eh = editor->heightAt(ew); // a narrower description may take another line
        }
        editor->setBounds(0, 0, ew, eh);
    }
}

void EffectChainPanel::paint(juce::Graphics& g)
{
    Panel::paint(g);
    const auto content = contentArea();
    const int top = rowsTop();
    const int height = rowsHeight();
    if (rows.isEmpty())
    {
        g.setColour(theme::textFaint);
        g.setFont(theme::font(12.5f, false));
        g.drawText("No effects: splats pass the input straight to the spatialiser.",
                   juce::Rectangle<int>(content.getX(), top, content.getWidth(), height).toFloat(),
                   juce::Justification::centredLeft, true);
    }
    if (content.getWidth() > 0)
    {
        g.setColour(theme::outline);
        g.fillRect(content.getX(), top + height + separatorOffset, content.getWidth(), 1);
    }
}

void EffectChainPanel::paintOverChildren(juce::Graphics& g)
{
    if (dragIndex < 0 || dropIndex < 0)
        return;
    // A 2-px line centred on the row boundary where the dragged row would land.
    const auto content = contentArea();
    g.setColour(theme::accent);
    g.fillRect(content.getX(), rowsTop() + slotRowHeight * dropIndex - 1, content.getWidth(), 2);
}

void EffectChainPanel::changeListenerCallback(juce::ChangeBroadcaster*)
{
    refreshIfChainChanged();
}

void EffectChainPanel::refreshIfChainChanged()
{
    if (slotIdsOf(processor.getSlots()) != knownSlotIds)
        rebuild();
}

void EffectChainPanel::showAddMenu()
{
    const auto& catalogue = orv::engine::EffectRegistry::all();
    juce::StringArray categories;
    for (const auto& entry : catalogue)
        categories.addIfNotAlreadyThere(entry.descriptor.category);

    juce::PopupMenu menu;
    for (const auto& category : categories)
    {
        menu.addSectionHeader(category);
        for (size_t i = 0; i < catalogue.size(); ++i)
            if (catalogue[i].descriptor.category == category)
                menu.addItem(static_cast<int>(i) + 1, catalogue[i].descriptor.name, // id 0 means "dismissed"
                             static_cast<int>(processor.getSlots().size()) < orv::engine::EffectChainModel::maxSlots,
                             false);
    }

    // A menu has no parent component to inherit the look from: it is given the panel's.
    menu.setLookAndFeel(&getLookAndFeel());
    juce::Component::SafePointer<EffectChainPanel> safeThis(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&addButton).withMinimumWidth(200),
                       [safeThis](int result)
                       {
                           if (safeThis != nullptr)
                               safeThis->addFromMenu(result);
                       });
}

void EffectChainPanel::addFromMenu(int result)
{
    const auto& catalogue = orv::engine::EffectRegistry::all();
    if (result < 1 || result > static_cast<int>(catalogue.size()))
        return;

    std::shared_ptr<orv::engine::EffectSlot> added;
    {
        const juce::ScopedLock lock(processor.chainLock);
        added = processor.chain.addEffect(catalogue[static_cast<size_t>(result - 1)].descriptor.id);
    }
    if (added == nullptr)
        return;
    processor.requestGraphRebuild(true);
    selectedSlotId = added->slotId;
    rebuild();
}

void EffectChainPanel::endRowDrag()
{
    const int from = dragIndex;
    const int to = dropIndex;
    if (from >= 0 && to >= 0)
    {
        const int target = to > from ? to - 1 : to;
        if (target != from && from < rows.size())
            postMove(rows[from]->slot->slotId, target);
    }
    dragIndex = -1;
    dropIndex = -1;
    repaint();
}

void EffectChainPanel::postRemoval(int slotId)
{
    juce::Component::SafePointer<EffectChainPanel> safeThis(this);
    juce::MessageManager::callAsync([safeThis, slotId]
    {
        if (safeThis == nullptr)
            return; // the editor closed meanwhile: its processor may be gone too
        auto& processor = safeThis->processor;
        {
            const juce::ScopedLock lock(processor.chainLock);
            auto& slots = processor.chain.slots;
            const int index = indexOfSlot(processor.chain, slotId);
            if (index >= 0)
                slots.erase(slots.begin() + index);
        }
        processor.requestGraphRebuild(true);
        // Without audio no graph is rebuilt and no change message comes: refresh now.
        if (safeThis != nullptr)
            safeThis->refreshIfChainChanged();
    });
}

void EffectChainPanel::postMove(int slotId, int targetIndex)
{
    juce::Component::SafePointer<EffectChainPanel> safeThis(this);
    juce::MessageManager::callAsync([safeThis, slotId, targetIndex]
    {
        if (safeThis == nullptr)
            return;
        auto& processor = safeThis->processor;
        {
            const juce::ScopedLock lock(processor.chainLock);
            auto& slots = processor.chain.slots;
            const int from = indexOfSlot(processor.chain, slotId);
            const int size = static_cast<int>(slots.size());
            if (from >= 0 && targetIndex >= 0 && targetIndex < size && from != targetIndex)
            {
                auto moved = slots[static_cast<size_t>(from)];
                slots.erase(slots.begin() + from);
                slots.insert(slots.begin() + targetIndex, std::move(moved));
            }
        }
        processor.requestGraphRebuild(true);
        if (safeThis != nullptr)
            safeThis->refreshIfChainChanged();
    });
}

void EffectChainPanel::postSelection(int slotId)
{
    selectedSlotId = slotId;
    // The rows are recreated after the pressed row's mouse handler has returned: deleting the
    // row from inside its own mouseDown would leave JUCE's event dispatch holding a dead
    // component.
    juce::Component::SafePointer<EffectChainPanel> safeThis(this);
    juce::MessageManager::callAsync([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->rebuild();
    });
}

// ---- rows ----

EffectChainPanel::SlotRow::SlotRow(EffectChainPanel& ownerPanel, OrvAudioProcessor& processorToUse,
                                   std::shared_ptr<orv::engine::EffectSlot> slotToShow, int chainIndex)
    : slot(std::move(slotToShow)), owner(ownerPanel), processor(processorToUse), index(chainIndex)
{
    setRepaintsOnMouseActivity(true);
}

EffectChainPanel::SlotRow::~SlotRow() = default;

void EffectChainPanel::SlotRow::mouseDown(const juce::MouseEvent& e)
{
    dragging = false;
    pressSelected = false;
    const auto position = e.getPosition();
    if (powerBounds.contains(position))
    {
        slot->bypassed.store(! slot->bypassed.load(std::memory_order_acquire), std::memory_order_release);
        repaint();
        return;
    }
    if (removeBounds.contains(position))
    {
        owner.postRemoval(slot->slotId);
        return;
    }
    if (index >= 0 && index < owner.rows.size())
    {
        const int id = owner.rows[index]->slot->slotId;
        if (id != owner.selectedSlotId)
        {
            pressSelected = true;
            owner.postSelection(id);
        }
    }
}

void EffectChainPanel::SlotRow::mouseDrag(const juce::MouseEvent& e)
{
    if (! dragging)
    {
        if (pressSelected || juce::roundToInt(e.getDistanceFromDragStart()) < dragThreshold)
            return;
        if (powerBounds.contains(e.getMouseDownPosition()))
            return;
        dragging = true;
        owner.dragIndex = index;
        owner.dropIndex = index;
    }
    // The row boundary nearest the pointer, 0 (above the first row) to n (below the last).
    const int y = e.getEventRelativeTo(&owner).getPosition().y;
    const int rel = y - owner.rowsTop();
    owner.dropIndex = juce::jlimit(0, owner.rows.size(), (rel + slotRowHeight / 2) / slotRowHeight);
    owner.repaint();
}

void EffectChainPanel::SlotRow::mouseUp(const juce::MouseEvent&)
{
    if (dragging)
        owner.endRowDrag();
    dragging = false;
}

void EffectChainPanel::SlotRow::resized()
{
    // Each cut is clamped to the width still left, so a narrow row shrinks the name first.
    auto inner = getLocalBounds().reduced(rowMargin, 0);
    numberBounds = inner.removeFromLeft(numberWidth);
    removeBounds = inner.removeFromRight(removeWidth);
    powerBounds = inner.removeFromRight(powerWidth);
    nameBounds = inner;
}

void EffectChainPanel::SlotRow::paint(juce::Graphics& g)
{
    const bool hovered = isMouseOver();
    const bool bypassed = slot->bypassed.load(std::memory_order_acquire);
    // A 2-px gap above and below the plate separates neighbouring rows.
    const auto plate = getLocalBounds().toFloat().withTrimmedTop(2.0f).withTrimmedBottom(2.0f);

    g.setColour(selected ? theme::panelRaised.brighter(0.08f) : (hovered ? theme::panelRaised : theme::panel.brighter(0.03f)));
    g.fillRoundedRectangle(plate, 4.0f);
    if (selected)
    {
        g.setColour(theme::accent);
        g.fillRoundedRectangle(plate.withWidth(3.0f), 1.5f);
    }

    g.setColour(theme::textFaint);
    g.setFont(theme::font(11.0f, true));
    g.drawText(juce::String(index + 1), numberBounds.toFloat(), juce::Justification::centredLeft, true);

    g.setColour(bypassed ? theme::textFaint : theme::text);
    g.setFont(theme::font(13.0f, selected));
    g.drawText(slot->entry->descriptor.name, nameBounds.toFloat(), juce::Justification::centredLeft, true);

    // The power symbol: a ring open at the top (JUCE's arc angles run clockwise from 12
    // o'clock) with a stroke down from the gap to the centre.
    const auto icon = powerBounds.toFloat().withSizeKeepingCentre(powerIconSize, powerIconSize);
    const float cx = icon.getCentreX();
    const float cy = icon.getCentreY();
    juce::Path power;
    power.addCentredArc(cx, cy, 5.5f, 5.5f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
    g.setColour(bypassed ? theme::textFaint : theme::accent);
    g.strokePath(power, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.drawLine(cx, icon.getY(), cx, cy, 1.6f);

    const auto cross = removeBounds.toFloat().withSizeKeepingCentre(removeCrossSize, removeCrossSize);
    g.setColour(hovered ? theme::textDim : theme::textFaint);
    g.drawLine(cross.getX(), cross.getY(), cross.getRight(), cross.getBottom(), 1.4f);
    g.drawLine(cross.getRight(), cross.getY(), cross.getX(), cross.getBottom(), 1.4f);
}

} // namespace orv::app
