#include "ui/OrvAudioProcessorEditor.h"

namespace
{
juce::AudioProcessorEditor* makeEditor(OrvAudioProcessor& processor)
{
    return new OrvAudioProcessorEditor(processor);
}
} // namespace

// The processor reaches its editor only through this maker, so the processor's library builds
// and runs (headless, in its tests) without linking any of the UI.
void orv::ui::installEditor() { OrvAudioProcessor::setEditorMaker(makeEditor); }
