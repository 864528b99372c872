#include "ui/OrvAudioProcessorEditor.h"

namespace
{
juce::AudioProcessorEditor* makeEditor(OrvAudioProcessor& processor)
{
    return new OrvAudioProcessorEditor(processor);
}
} // namespace

void orv::ui::installEditor() { OrvAudioProcessor::setEditorMaker(makeEditor); }
