#include "EditorPicture.h"

#include "app_support/JuceTestEnvironment.h"
#include "app_support/Snapshot.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace orv::test
{

namespace
{

// The editor is rendered in memory only. Left without a display name, JUCE would open ":0", which
// may well be one of these tests' own Xvfb servers, and end the whole process once that server
// stops; a name no server answers to keeps it off every display.
[[maybe_unused]] const bool noDisplayForThisProcess = setenv("DISPLAY", ":99999", 1) == 0;

int textWidth(const juce::String& text, float size, bool bold)
{
    return (int) std::ceil(orv::app::theme::font(size, bold).getStringWidthFloat(text)) + 2;
}

int channelDistance(juce::Colour a, juce::Colour b)
{
    return juce::jmax(std::abs((int) a.getRed() - (int) b.getRed()), std::abs((int) a.getGreen() - (int) b.getGreen()),
        std::abs((int) a.getBlue() - (int) b.getBlue()));
}

} // namespace

InProcessEditor::InProcessEditor(const juce::XmlElement* savedState)
    : processor(std::make_unique<OrvAudioProcessor>())
{
    if (savedState != nullptr)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*savedState, block);
        processor->setStateInformation(block.getData(), (int) block.getSize());
    }
    orv::ui::installEditor();
    editorComponent.reset(dynamic_cast<OrvAudioProcessorEditor*>(processor->createEditor()));
    jassert(editorComponent != nullptr);
    editorComponent->setSize(1320, 840);
    settle();
}

void InProcessEditor::settle()
{
    // Longer than the slowest panel timer (250 ms), so that every panel has looked once.
    runMessageLoopFor(400);
}

InProcessEditor::~InProcessEditor()
{
    editorComponent.reset();
    processor.reset();
}

juce::Image InProcessEditor::render(const juce::String& snapshotName)
{
    return saveSnapshot(*editorComponent, snapshotName);
}

juce::Rectangle<int> InProcessEditor::areaOf(const juce::Component& component)
{
    return editorComponent->getLocalArea(&component, component.getLocalBounds());
}

juce::Rectangle<int> InProcessEditor::areaOfText(const juce::String& text)
{
    auto& e = *editorComponent;

    // The title, left of the status, over the upper part of the header.
    if (text == "Orvanel")
        return e.getLocalArea(&e.header, juce::Rectangle<int>(44, 6, textWidth(text, 17.0f, true), 26));

    // Panel headings, upper-cased at the left of each panel's heading band.
    const auto headingArea = [&](juce::Component& panel, int bandHeight)
    { return e.getLocalArea(&panel, juce::Rectangle<int>(12, 0, textWidth(text, 11.5f, true), bandHeight)); };
    if (text == "MANIFOLD VIEW")
        return headingArea(e.manifoldView, 34);
    for (auto* panel : std::initializer_list<orv::app::Panel*> { &e.effectChain, &e.motionPanel, &e.manifoldPanel, &e.outputPanel })
        if (panel->title.toUpperCase() == text)
            return headingArea(*panel, 32);

    // The output panel's status line, painted by the panel above its description line.
    if (text.isNotEmpty() && text == e.outputPanel.statusText)
    {
        auto strip = e.outputPanel.contentArea().removeFromBottom(34);
        strip.removeFromBottom(16);
        return e.getLocalArea(&e.outputPanel, strip);
    }

    // The marker the manifold view draws ahead of the listener.
    if (text == "FRONT")
    {
        const auto front = e.manifoldView.project({ 0.0f, -0.2f, -1.05f });
        const auto marker = juce::Rectangle<float>(front.x - 30.0f, front.y - 7.0f, 60.0f, 14.0f).getSmallestIntegerContainer();
        return e.getLocalArea(&e.manifoldView, marker);
    }

    // Controls and rows that show the text themselves.
    juce::Rectangle<int> found;
    // The editor itself is never made visible here (no window holds it); its children are.
    std::function<void(juce::Component&)> visit = [&](juce::Component& component)
    {
        if (! found.isEmpty() || (! component.isVisible() && &component != &e))
            return;
        bool shows = false;
        if (auto* button = dynamic_cast<juce::Button*>(&component))
            shows = button->getButtonText() == text;
        else if (auto* box = dynamic_cast<juce::ComboBox*>(&component))
            shows = box->getText() == text;
        else if (auto* label = dynamic_cast<juce::Label*>(&component))
            shows = label->getText() == text;
        else if (auto* row = dynamic_cast<orv::app::EffectChainPanel::SlotRow*>(&component))
            shows = row->slot != nullptr && row->slot->entry->descriptor.name == text;
        if (shows)
        {
            found = areaOf(component);
            return;
        }
        for (auto* child : component.getChildren())
            visit(*child);
    };
    visit(e);
    return found;
}

int InProcessEditor::menuItemCentre(juce::LookAndFeel& lookAndFeel, const juce::PopupMenu::Options& options,
    const std::vector<MenuRow>& rows, size_t index)
{
    int y = lookAndFeel.getPopupMenuBorderSizeWithOptions(options);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        int width = 0, height = 0;
        if (rows[i].sectionHeader)
        {
            // Section headers are measured without the standard height and then made half as tall again.
            lookAndFeel.getIdealPopupMenuItemSizeWithOptions(rows[i].text, false, -1, width, height, options);
            height += height / 2;
        }
        else
            lookAndFeel.getIdealPopupMenuItemSizeWithOptions(rows[i].text, rows[i].separator, options.getStandardItemHeight(),
                width, height, options);
        if (i == index)
            return y + height / 2;
        y += height;
    }
    return -1;
}

int InProcessEditor::comboItemCentre(juce::ComboBox& box, size_t index)
{
    juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if (auto* asLabel = dynamic_cast<juce::Label*>(child))
            label = asLabel;
    jassert(label != nullptr);
    std::vector<MenuRow> rows;
    for (int i = 0; i < box.getNumItems(); ++i)
        rows.push_back({ box.getItemText(i), false });
    auto& lookAndFeel = box.getLookAndFeel();
    return menuItemCentre(lookAndFeel, lookAndFeel.getOptionsForComboBoxPopupMenu(box, *label), rows, index);
}

juce::Image imageOf(const XDisplayConnection::Pixels& pixels)
{
    juce::Image image(juce::Image::ARGB, pixels.width, pixels.height, false);
    juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            bitmap.setPixelColour(x, y, juce::Colour(pixels.argb[static_cast<size_t>(y * pixels.width + x)]));
    return image;
}

juce::Colour mostCommonColour(const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt(x, y).getARGB()];
    juce::Colour common;
    int most = 0;
    for (const auto& [argb, count] : counts)
        if (count > most)
        {
            most = count;
            common = juce::Colour(argb);
        }
    return common;
}

bool nearColour(juce::Colour a, juce::Colour b, int tolerance)
{
    return channelDistance(a, b) <= tolerance;
}

bool areaHasColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (nearColour(image.getPixelAt(x, y), colour, tolerance))
                return true;
    return false;
}

AreaMatch compareArea(const juce::Image& expected, juce::Rectangle<int> expectedArea, const juce::Image& shot,
    juce::Point<int> shotTopLeft)
{
    constexpr int inkDistance = 48; // from the background: a mark, not a shade of the panel
    constexpr int tolerance = 24; // between the two pictures: the same mark

    const auto area = expectedArea.getIntersection(expected.getBounds());
    const auto background = mostCommonColour(expected, area);

    AreaMatch match;
    const auto offset = shotTopLeft - expectedArea.getPosition();
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto want = expected.getPixelAt(x, y);
            const auto at = juce::Point<int>(x, y) + offset;
            const bool inShot = shot.getBounds().contains(at);
            const auto got = inShot ? shot.getPixelAt(at.x, at.y) : juce::Colours::transparentBlack;
            const bool ink = channelDistance(want, background) > inkDistance || ! inShot
                          || channelDistance(got, background) > inkDistance;
            if (! ink)
                continue;
            ++match.inkPixels;
            if (inShot && channelDistance(want, got) <= tolerance)
                ++match.matchingPixels;
        }
    return match;
}

} // namespace orv::test
