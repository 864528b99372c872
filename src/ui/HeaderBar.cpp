#include "ui/HeaderBar.h"

#include "ui/FontCompat.h"

#include <cmath>

namespace orv::app
{

HeaderBar::HeaderBar(OrvAudioProcessor& processorToUse) : processor(processorToUse)
{
    presetsButton.onClick = [this] { showPresetMenu(); };
    presetsButton.setTooltip("Load an effect chain preset");

    if (auto* source = dynamic_cast<juce::AudioParameterChoice*>(processor.apvts.getParameter("source")))
    {
        int itemId = 1;
        for (const auto& choice : source->choices)
            sourceBox.addItem(choice, itemId++);
    }
    // The items come first: the attachment selects the parameter's current choice by index as soon
    // as it is made, and a box still empty then would show nothing until the parameter next moved.
    sourceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(processor.apvts, "source", sourceBox);
    sourceBox.setTooltip("Signal fed to every splat: the plugin input, pink noise, or a looped audio file");

    loadButton.onClick = [this] { chooseFile(); };
    loadButton.setTooltip("Loop an audio file as the source (or drop one onto the window)");

    referenceButton.setClickingTogglesState(true);
    referenceButton.setColour(juce::TextButton::buttonOnColourId, theme::warm);
    referenceButton.setTooltip("Reference condition from the paper: the unprocessed mono signal on every speaker. Toggle to A/B.");
    referenceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(processor.apvts, "reference", referenceButton);

    addAndMakeVisible(presetsButton);
    addAndMakeVisible(sourceBox);
    addAndMakeVisible(loadButton);
    addAndMakeVisible(referenceButton);

    // The processor broadcasts when the source file or the chain changes: the status must follow.
    // The DSP load cannot be pushed from the audio thread to the UI, so it is polled instead.
    processor.addChangeListener(this);
    startTimer(250);
}

HeaderBar::~HeaderBar()
{
    // The processor outlives the editor; a listener left registered would be a dangling pointer.
    processor.removeChangeListener(this);
    stopTimer();
}

void HeaderBar::resized()
{
    juce::Rectangle<int> row { 0, 12, getWidth(), juce::jmax(getHeight() - 24, 0) };
    referenceButton.setBounds(row.removeFromRight(86));
    row.removeFromRight(10);
    loadButton.setBounds(row.removeFromRight(94));
    row.removeFromRight(6);
    sourceBox.setBounds(row.removeFromRight(130));
    row.removeFromRight(10);
    presetsButton.setBounds(row.removeFromRight(84));
    row.removeFromRight(12);
    row.removeFromLeft(370);
    statusArea = row;
}

juce::String HeaderBar::loadText() const
{
    return "DSP " + juce::String(juce::roundToInt(dspLoad * 100.0)) + "%";
}

juce::String HeaderBar::playingFileName() const
{
    // A file that is loaded but not playing (another source is chosen) is not named.
    if (processor.sourceKind() != OrvAudioProcessor::SourceKind::audioFile)
        return {};
    // The loaded state's file, as it stored it: a file name, unless the path ends without one.
    const auto& unrestored = processor.unrestoredSourcePath;
    if (unrestored.isNotEmpty())
    {
        const auto name = unrestored.fromLastOccurrenceOf("/", false, false);
        return name.isNotEmpty() ? name : unrestored;
    }
    if (processor.fileSource != nullptr)
        return processor.fileSource->fileName;
    return {};
}

juce::String HeaderBar::playingFileNote() const
{
    if (processor.sourceKind() != OrvAudioProcessor::SourceKind::audioFile || processor.unrestoredSourcePath.isEmpty())
        return {};
    return processor.unrestoredSourceFound ? " (cannot be read)" : " (missing)";
}

juce::String HeaderBar::statusText() const
{
    const auto name = playingFileName();
    return name.isEmpty() ? loadText() : name + playingFileNote() + statusSeparator + loadText();
}

void HeaderBar::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int logoWidth = juce::jmin(w, 44);
    const int titleWidth = juce::jmin(w - logoWidth, 320);

    const float cx = static_cast<float>(logoWidth) / 2.0f;
    const float cy = static_cast<float>(h) / 2.0f;
    struct Blob
    {
        float dx, dy, t;
    };
    for (const auto& blob : { Blob { -5.0f, 3.0f, 0.2f }, Blob { 5.0f, 3.0f, 0.55f }, Blob { 0.0f, -5.0f, 0.9f } })
    {
        const float bx = cx + blob.dx;
        const float by = cy + blob.dy;
        const auto colour = theme::splatColour(blob.t);
        g.setGradientFill(juce::ColourGradient(colour.withAlpha(static_cast<juce::uint8>(0xf2)), bx, by, colour.withAlpha(static_cast<juce::uint8>(0)),
                                               bx + 11.0f, by, true));
        g.fillEllipse(bx - 11.0f, by - 11.0f, 22.0f, 22.0f);
    }

    const int titleHeight = juce::jmin(h, h / 2 + 3);
    g.setColour(theme::text);
    g.setFont(theme::font(17.0f, true));
    g.drawText("Orvanel", juce::Rectangle<int>(logoWidth, 6, titleWidth, juce::jmax(titleHeight - 6, 0)),
               juce::Justification::bottomLeft, true);

    g.setColour(theme::textDim);
    g.setFont(theme::font(11.5f, false));
    g.drawText(juce::String::fromUTF8("Lumenfold  \xc2\xb7  Vexil"),
               juce::Rectangle<int>(logoWidth, titleHeight, titleWidth, h - titleHeight), juce::Justification::topLeft, true);

    // The load is what the status is for: a name too long for the room is shortened, never the
    // load, which keeps its place at the right end, nor what is said of the file.
    const auto statusFont = theme::font(11.5f, false);
    const auto name = playingFileName();
    const auto status = statusText();
    if (name.isEmpty() || stringWidth(statusFont, status) <= static_cast<float>(statusArea.getWidth()))
    {
        g.drawText(status, statusArea, juce::Justification::centredRight, true);
        return;
    }
    auto area = statusArea;
    g.drawText(loadText(), area, juce::Justification::centredRight, true);
    area.removeFromRight(static_cast<int>(std::ceil(stringWidth(statusFont, statusSeparator + loadText()))));
    const auto note = playingFileNote();
    g.drawText(note, area, juce::Justification::centredRight, true);
    area.removeFromRight(static_cast<int>(std::ceil(stringWidth(statusFont, note))));
    g.drawText(name, area, juce::Justification::centredRight, true);
}

void HeaderBar::timerCallback()
{
    dspLoad = juce::jlimit(0.0, 1.0, processor.loadMeasurer.getLoadAsProportion());
    // Only the status text changes with the load: the logo's gradients are not redrawn with it.
    repaint(statusArea.getIntersection(getLocalBounds()));
}

void HeaderBar::changeListenerCallback(juce::ChangeBroadcaster*)
{
    repaint();
}

void HeaderBar::showPresetMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Effect chain presets");
    const auto& presets = OrvAudioProcessor::getPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        menu.addItem(static_cast<int>(i) + 1, presets[i].name, true, false);

    // A menu has no parent component to inherit the look from: it is given the header's.
    menu.setLookAndFeel(&getLookAndFeel());
    juce::Component::SafePointer<HeaderBar> safeThis(this);
    // Asynchronous: the header may be gone (editor closed) before an item is picked, hence safeThis.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&presetsButton).withMinimumWidth(220),
                       [safeThis](int result)
                       {
                           if (safeThis != nullptr)
                               safeThis->applyPresetMenuResult(result);
                       });
}

void HeaderBar::applyPresetMenuResult(int result)
{
    const auto& presets = OrvAudioProcessor::getPresets();
    if (result < 1 || result > static_cast<int>(presets.size()))
        return;
    {
        const juce::ScopedLock lock(processor.chainLock);
        presets[static_cast<size_t>(result) - 1].build(processor.chain);
    }
    processor.requestGraphRebuild(true);
    // Before audio runs no graph is rebuilt and so no change message follows the rebuild; the
    // panels that show the chain must still learn that it changed.
    processor.sendChangeMessage();
}

void HeaderBar::chooseFile()
{
    // Kept as a member: launchAsync returns at once and the dialog lives only as long as its
    // FileChooser does. The header may be gone by the time it returns, hence the SafePointer.
    chooser = std::make_unique<juce::FileChooser>("Choose an audio file", juce::File(),
                                                  processor.formatManager.getWildcardForAllFormats(), true, false, nullptr);
    juce::Component::SafePointer<HeaderBar> safeThis(this);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [safeThis](const juce::FileChooser& fileChooser)
                         {
                             const auto file = fileChooser.getResult();
                             if (safeThis != nullptr && file.existsAsFile())
                                 safeThis->processor.loadAudioFile(file);
                         });
}

} // namespace orv::app
