#pragma once

// What the application's window should show, worked out in this process: the real processor
// with the same saved state, its editor at the window's size, where on it each text is drawn
// and each control sits, and where the items of its pop-up menus appear. A screenshot of the
// real window is compared with this rendering area by area.

#include "XWindows.h"
#include "ui/OrvAudioProcessorEditor.h"

#include <memory>
#include <vector>

namespace orv::test
{

class InProcessEditor
{
public:
    // The processor as constructed, or with the state document the application saved.
    explicit InProcessEditor(const juce::XmlElement* savedState);
    ~InProcessEditor();

    OrvAudioProcessorEditor& editor() { return *editorComponent; }

    // Lets the panels' timers and the processor's change messages catch up with a change.
    void settle();

    // Renders the editor (and writes it to the snapshot folder under the given name).
    juce::Image render(const juce::String& snapshotName);

    // Where the text is drawn on the editor, found through the component that draws it (a
    // button, combo box, label or effect row showing it, a panel heading, the title or the view's
    // front marker); empty when nothing visible draws it.
    juce::Rectangle<int> areaOfText(const juce::String& text);

    // A component's bounds in the editor's coordinates.
    juce::Rectangle<int> areaOf(const juce::Component& component);

    // The vertical centre of a pop-up menu's item, measured from the top of the menu's window:
    // the border of the look and feel that draws the menu, then the ideal heights of the rows
    // above it. The combo box form uses the box's look and feel and the options it opens its
    // list with.
    struct MenuRow
    {
        juce::String text;
        bool sectionHeader = false;
        bool separator = false;
    };
    static int menuItemCentre(juce::LookAndFeel& lookAndFeel, const juce::PopupMenu::Options& options,
        const std::vector<MenuRow>& rows, size_t index);
    static int comboItemCentre(juce::ComboBox& box, size_t index);

private:
    std::unique_ptr<OrvAudioProcessor> processor;
    std::unique_ptr<OrvAudioProcessorEditor> editorComponent;
};

// How well an area of a screenshot shows what the same area of the expected picture shows.
// Only "ink" counts: pixels that differ from the area's background (its most common colour) in
// either picture, so that two empty areas never match and extra marks in the screenshot count
// against it.
struct AreaMatch
{
    int inkPixels = 0;
    int matchingPixels = 0; // ink pixels within the tolerance of the expected colour

    double score() const { return inkPixels == 0 ? 0.0 : (double) matchingPixels / (double) inkPixels; }
    // Enough ink to tell one text from another, and nearly all of it where it should be.
    bool matches() const { return inkPixels >= 20 && score() >= 0.9; }
};

// A window's pixels as read from the X server, as an image.
juce::Image imageOf(const XDisplayConnection::Pixels& pixels);

// The colour most pixels of the area have: its background.
juce::Colour mostCommonColour(const juce::Image& image, juce::Rectangle<int> area);

// Whether some pixel of the area lies within `tolerance` of the colour in every channel.
bool areaHasColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance);

// Whether two colours lie within `tolerance` of each other in every channel.
bool nearColour(juce::Colour a, juce::Colour b, int tolerance);

// Compares `expectedArea` of the expected picture with the area of the same size at `shotTopLeft`
// in the screenshot; pixels outside the screenshot count as mismatches.
AreaMatch compareArea(const juce::Image& expected, juce::Rectangle<int> expectedArea, const juce::Image& shot,
    juce::Point<int> shotTopLeft);

} // namespace orv::test
