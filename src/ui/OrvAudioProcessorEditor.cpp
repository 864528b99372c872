#include "ui/OrvAudioProcessorEditor.h"

namespace theme = orv::app::theme;

OrvAudioProcessorEditor::OrvAudioProcessorEditor(OrvAudioProcessor& processor)
    : juce::AudioProcessorEditor(processor), processorRef(processor)
{
    setLookAndFeel(&lookAndFeel);
    // Set on the tooltip window directly too: it is a child of the editor only because it was made
    // with one as parent; without it JUCE shows it on the desktop, where it would inherit nothing.
    tooltipWindow.setLookAndFeel(&lookAndFeel);

    addAndMakeVisible(header);
    addAndMakeVisible(effectChain);
    addAndMakeVisible(manifoldView);
    addAndMakeVisible(motionPanel);
    addAndMakeVisible(manifoldPanel);
    addAndMakeVisible(outputPanel);
    // JUCE tells only the children a component has when its look and feel is set; the panels
    // came later, and controls that copy colours when they are made (the sliders' number boxes)
    // would keep JUCE's defaults. So the change is announced again, now that they are in place.
    sendLookAndFeelChange();
    keyboard.watch(*this);

    setResizable(true, true);
    setResizeLimits(1120, 720, 2600, 1700);
    setSize(1320, 840);
}

OrvAudioProcessorEditor::~OrvAudioProcessorEditor()
{
    keyboard.stopWatching(*this);
    // The look and feel is a member and dies before the Component bases do; JUCE asserts when a
    // look and feel is deleted while any component still refers to it.
    tooltipWindow.setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

void OrvAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(theme::background);
}

void OrvAudioProcessorEditor::paintOverChildren(juce::Graphics& g)
{
    if (! dragOver)
        return;
    const auto bounds = getLocalBounds();
    g.fillAll(theme::accent.withAlpha(static_cast<juce::uint8>(0x1f)));
    g.setColour(theme::accent);
    g.drawRect(bounds, 2);
    g.setFont(theme::font(18.0f, true));
    g.drawText("Drop an audio file to use it as the source", bounds, juce::Justification::centred, true);
}

void OrvAudioProcessorEditor::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const int areaWidth = juce::jmax(width - 28, 0);
    juce::Rectangle<int> area { 14, 0, areaWidth, height };

    header.setBounds(area.removeFromTop(58));
    area.removeFromBottom(14);

    // Both column widths are proportions of the full area width, not of what remains.
    effectChain.setBounds(area.removeFromLeft(juce::roundToInt(static_cast<float>(areaWidth) * 0.33f)));
    area.removeFromLeft(12);
    auto right = area.removeFromRight(juce::roundToInt(static_cast<float>(areaWidth) * 0.24f));
    area.removeFromRight(12);
    manifoldPanel.setBounds(right.removeFromTop(268));
    right.removeFromTop(12);
    outputPanel.setBounds(right);

    const int contentHeight = area.getHeight();
    const int motionHeight = juce::jmin(300, juce::jmin(contentHeight, juce::jmax(230, juce::roundToInt(static_cast<float>(contentHeight) * 0.34f))));
    motionPanel.setBounds(area.removeFromBottom(motionHeight));
    area.removeFromBottom(12);
    manifoldView.setBounds(area);
}

// Only files a registered format can read, so the drop highlight never promises a file that
// loadAudioFile would refuse.
bool OrvAudioProcessorEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const auto& path : files)
        if (processorRef.formatManager.findFormatForFileExtension(juce::File(path).getFileExtension()) != nullptr)
            return true;
    return false;
}

void OrvAudioProcessorEditor::fileDragEnter(const juce::StringArray&, int, int)
{
    // The highlight is drawn in paintOverChildren, over the panels, so all of the editor is repainted.
    dragOver = true;
    repaint();
}

void OrvAudioProcessorEditor::fileDragExit(const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void OrvAudioProcessorEditor::filesDropped(const juce::StringArray& files, int, int)
{
    dragOver = false;
    for (const auto& path : files)
        if (processorRef.loadAudioFile(juce::File(path)))
            break;
    repaint();
}
