// The keyboard's parts follow the editor into the window that shows it, and out of it again.

#include "EditorFocusSupport.h"
#include "app_support/MouseEvents.h"

#include <gtest/gtest.h>

namespace orv::test
{

// The window outlives its editor ("Reset to default state" puts a new one in): the keys of the
// window reach the new editor and what it lets pass goes on to the window, never to what the
// old editor left behind (a listener of a gone editor's is a use after free, which the
// AddressSanitizer build reports).
TEST_F(EditorInAWindow, KeysReachANewEditorAfterTheOldOneIsGone)
{
    ASSERT_NO_FATAL_FAILURE(showInFront());
    auto* fresh = dynamic_cast<OrvAudioProcessorEditor*>(processor.createEditor());
    ASSERT_NE(fresh, nullptr);
    window->setContentOwned(fresh, true); // deletes the old editor
    editor = fresh;
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return juce::Component::getCurrentlyFocusedComponent() == fresh; },
                                               orv::test::hangGuardMs))
        << "the focus is on " << describe(juce::Component::getCurrentlyFocusedComponent());
    const auto stateBefore = editableState(processor, *fresh);
    for (const int key : { juce::KeyPress::downKey, juce::KeyPress::upKey, juce::KeyPress::spaceKey })
    {
        orv::test::pressKeyThroughPeer(*window, juce::KeyPress(key, {}, key == juce::KeyPress::spaceKey ? ' ' : 0));
        settleMessages();
    }
    EXPECT_EQ(editableState(processor, *fresh), stateBefore);
    orv::test::pressKeyThroughPeer(*window, juce::KeyPress::tabKey);
    settleMessages();
    auto* first = controlBeside(*fresh, nullptr, true);
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), first)
        << "Tab reached " << describe(juce::Component::getCurrentlyFocusedComponent()) << ", not " << describe(first);
}

} // namespace orv::test
