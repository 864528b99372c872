#pragma once

// The keyboard focus on the real editor in a window of its own: pointer and key events enter
// through the window's peer, as the window system delivers them, so JUCE's own focus rules run.
// The fixtures and the plain model of the Tab order that the focus suites share.

#include "plugin/OrvAudioProcessor.h"
#include "ui/OrvAudioProcessorEditor.h"
#include "ui/OrvLookAndFeel.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace orv::test
{

// Runs every message posted so far: the focus notices, a button's click.
void settleMessages();

// The control Tab (or Shift+Tab) should reach from a place: the next (previous) component that
// takes the focus in the Tab order written out plainly (depth first, the children of each
// component from top to bottom and, at one height, from left to right; hidden or disabled ones
// and all inside them passed over), round the end to the other end. From a control, what lies
// inside it is passed over: a number box that has the focus holds a text field of its own,
// which the next Tab deletes.
juce::Component* controlBeside(juce::Component& root, juce::Component* place, bool forwards);

// Whether a colour is close to the theme's accent, the colour of the focus ring.
bool nearAccent(juce::Colour c);

// A component as a failure message names it.
std::string describe(const juce::Component* c);

// Everything the arrow keys could change: the host parameters, every combo box's choice and
// every effect parameter's value and binding.
std::vector<std::string> editableState(OrvAudioProcessor& processor, juce::Component& root);

// The editor alone on the desktop, in front with the keyboard focus.
class EditorOnTheDesktop : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void clickAt(juce::Component& component, juce::Point<int> local);
    static void pressKeys(std::initializer_list<int> keyCodes, juce::Component& window);
    static std::string describeFocus();

    std::unique_ptr<OrvAudioProcessor> processor;
    std::unique_ptr<OrvAudioProcessorEditor> editor;
    juce::ComponentPeer* peer = nullptr;
};

// The editor in a window of its own as the application shows it, not yet on the screen.
class EditorInAWindow : public ::testing::Test
{
protected:
    void SetUp() override;
    // Shows the window in front with the keyboard focus.
    void showInFront();

    OrvAudioProcessor processor;
    OrvAudioProcessorEditor* editor = nullptr; // owned by the window
    orv::app::OrvWindowLookAndFeel windowLook; // goes after the window
    std::unique_ptr<juce::DocumentWindow> window;
};

} // namespace orv::test
