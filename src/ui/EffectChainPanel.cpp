#include "ui/EffectChainPanel.h"

#include "effects/EffectRegistry.h"

namespace orv::app
{

namespace
{
constexpr int buttonRowHeight = 34;
constexpr int slotRowHeight = 30;
constexpr int gapBelowRows = 18;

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
            return (int) i;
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
    viewport.setScrollBarThickness(6);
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
        auto* row = rows.add(new SlotRow(*this, processor, slots[i], (int) i));
        addAndMakeVisible(row);
        knownSlotIds.push_back(slots[i]->slotId);
    }

    if (std::find(knownSlotIds.begin(), knownSlotIds.end(), selectedSlotId) == knownSlotIds.end())
        selectedSlotId = knownSlotIds.empty() ? 0 : knownSlotIds.front();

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

    auto buttonRow = area.removeFromTop(buttonRowHeight);
    addButton.setBounds(12 - juce::jmax(0, 120 - cw) / 2, buttonRow.getY() + (buttonRow.getHeight() - 26) / 2, 120, 26);

    auto rowsArea = area.removeFromTop(rowsHeight());
    for (auto* row : rows)
        row->setBounds(rowsArea.removeFromTop(slotRowHeight));

    area.removeFromTop(gapBelowRows);
    viewport.setBounds(area);

    if (editor != nullptr)
    {
        const int eh = EffectEditor::heightFor(editor->parameterRows.size());
        editor->setBounds(0, 0, eh > area.getHeight() ? cw - 8 : cw, eh);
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
                   juce::Rectangle<float>(12.0f, (float) top, (float) content.getWidth(), (float) height),
                   juce::Justification::centredLeft, true);
    }
    if (getWidth() - 24 > 0)
    {
        g.setColour(theme::outline);
        g.fillRect(12, top + height + 8, getWidth() - 24, 1);
    }
}

void EffectChainPanel::paintOverChildren(juce::Graphics& g)
{
    if (dragIndex < 0 || dropIndex < 0)
        return;
    g.setColour(theme::accent);
    g.fillRect(12, rowsTop() + slotRowHeight * dropIndex - 1, contentArea().getWidth(), 2);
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
                menu.addItem((int) i + 1, catalogue[i].descriptor.name,
                             (int) processor.getSlots().size() < orv::engine::EffectChainModel::maxSlots, false);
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
    if (result < 1 || result > (int) catalogue.size())
        return;

    std::shared_ptr<orv::engine::EffectSlot> added;
    {
        const juce::ScopedLock lock(processor.chainLock);
        added = processor.chain.addEffect(catalogue[(size_t) result - 1].descriptor.id);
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
            const int size = (int) slots.size();
            if (from >= 0 && targetIndex >= 0 && targetIndex < size && from != targetIndex)
            {
                auto moved = slots[(size_t) from];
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
    // The rows are recreated after the pressed row's mouse handler has returned.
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
        if (pressSelected || juce::roundToInt(e.getDistanceFromDragStart()) < 6)
            return;
        if (powerBounds.contains(e.getMouseDownPosition()))
            return;
        dragging = true;
        owner.dragIndex = index;
        owner.dropIndex = index;
    }
    const int y = e.getEventRelativeTo(&owner).getPosition().y;
    const int rel = y - owner.rowsTop();
    owner.dropIndex = rel < -44 ? 0 : juce::jmin(owner.rows.size(), (rel + 15) / 30);
    owner.repaint();
}

void EffectChainPanel::SlotRow::mouseUp(const juce::MouseEvent&)
{
    if (dragging)
        owner.endRowDrag();
    dragging = false;
}

void EffectChainPanel::SlotRow::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool hovered = isMouseOver();
    const bool bypassed = slot->bypassed.load(std::memory_order_acquire);
    const juce::Rectangle<float> plate(0.0f, 2.0f, (float) juce::jmax(w, 0), (float) juce::jmax(h - 4, 0));

    g.setColour(selected ? theme::panelRaised.brighter(0.08f) : (hovered ? theme::panelRaised : theme::panel.brighter(0.03f)));
    g.fillRoundedRectangle(plate, 4.0f);
    if (selected)
    {
        g.setColour(theme::accent);
        g.fillRoundedRectangle(0.0f, 2.0f, 3.0f, (float) juce::jmax(h - 4, 0), 1.5f);
    }

    juce::Rectangle<int> inner { 10, 0, juce::jmax(w - 20, 0), juce::jmax(h, 0) };
    const auto numberArea = inner.removeFromLeft(18);
    removeBounds = inner.removeFromRight(22);
    powerBounds = inner.removeFromRight(26);
    const auto nameArea = inner;

    g.setColour(theme::textFaint);
    g.setFont(theme::font(11.0f, true));
    g.drawText(juce::String(index + 1), numberArea.toFloat(), juce::Justification::centredLeft, true);

    g.setColour(bypassed ? theme::textFaint : theme::text);
    g.setFont(theme::font(13.0f, selected));
    g.drawText(slot->entry->descriptor.name, nameArea.toFloat(), juce::Justification::centredLeft, true);

    const float x0 = (float) powerBounds.getX() + (float) (powerBounds.getWidth() - 14) / 2.0f;
    const float y0 = (float) powerBounds.getY() + (float) (powerBounds.getHeight() - 14) / 2.0f;
    const float cx = x0 + 7.0f;
    const float cy = y0 + 7.0f;
    juce::Path power;
    power.addCentredArc(cx, cy, 5.5f, 5.5f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
    g.setColour(bypassed ? theme::textFaint : theme::accent);
    g.strokePath(power, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.drawLine(cx, y0, cx, cy, 1.6f);

    const float x1 = (float) removeBounds.getX() + (float) (removeBounds.getWidth() - 8) / 2.0f;
    const float y1 = (float) removeBounds.getY() + (float) (removeBounds.getHeight() - 8) / 2.0f;
    g.setColour(hovered ? theme::textDim : theme::textFaint);
    g.drawLine(x1, y1, x1 + 8.0f, y1 + 8.0f, 1.4f);
    g.drawLine(x1 + 8.0f, y1, x1, y1 + 8.0f, 1.4f);
}

} // namespace orv::app
