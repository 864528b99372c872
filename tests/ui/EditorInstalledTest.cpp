// The editor's tests reach the editor the way the application does: through the processor,
// once the editor library has handed the processor its maker (as the application does at
// start-up).

#include "ui/OrvAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class EditorInstalled : public ::testing::Environment
{
public:
    void SetUp() override { orv::ui::installEditor(); }
};

const auto* const editorInstalled = ::testing::AddGlobalTestEnvironment(new EditorInstalled);

TEST(EditorInstalled, TheProcessorHasAndMakesThisEditor)
{
    OrvAudioProcessor processor;
    EXPECT_TRUE(processor.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    EXPECT_NE(dynamic_cast<OrvAudioProcessorEditor*>(editor.get()), nullptr);
}

} // namespace
