#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/EffectChainPanel.h"
#include "ui/HeaderBar.h"
#include "ui/KeyboardNavigation.h"
#include "ui/ManifoldPanel.h"
#include "ui/ManifoldView.h"
#include "ui/MotionPanel.h"
#include "ui/OrvLookAndFeel.h"
#include "ui/OutputPanel.h"

// The one window content: header, effect chain, manifold view, motion, manifold settings and
// output panels; audio files dropped anywhere on it become the source.
class OrvAudioProcessorEditor : public juce::AudioProcessorEditor,
                                public juce::FileDragAndDropTarget
{
public:
    explicit OrvAudioProcessorEditor(OrvAudioProcessor& processor);
    ~OrvAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    OrvAudioProcessor& processorRef;
    orv::app::OrvLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 600 };
    orv::app::HeaderBar header { processorRef };
    orv::app::EffectChainPanel effectChain { processorRef };
    orv::app::ManifoldView manifoldView { processorRef };
    orv::app::MotionPanel motionPanel { processorRef };
    orv::app::ManifoldPanel manifoldPanel { processorRef };
    orv::app::OutputPanel outputPanel { processorRef };
    bool dragOver = false;
    // Where the keyboard focus goes after a click and on Tab; Space on a button.
    orv::app::KeyboardNavigation keyboard;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvAudioProcessorEditor)
};

namespace orv::ui
{
// Makes this editor the one every OrvAudioProcessor creates (createEditor, hasEditor). Called
// once at start-up by whatever links the editor: the application, the editor's tests.
void installEditor();
} // namespace orv::ui
