#pragma once

#include "ui/FocusAfterClick.h"
#include "ui/WindowFocusMemory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::app
{

// The keyboard in a window that holds a watched component (the editor, the OSC form): hears the
// clicks on the component, the keys of its window and the moves of the focus, and hands each to
// the part whose job it is: where a click leaves the focus (FocusAfterClick), the Tab order
// (TabOrder), the focus outline on every control (FocusOutline), Space on a button
// (SpacePressesButtons) and what the window gives the focus back to (WindowFocusMemory).
//
// The watched component is the holder of the focus: it takes it where no control should have it,
// and holds it without acting on any key.
class KeyboardNavigation : public juce::MouseListener,
                           private juce::KeyListener,
                           private juce::ComponentListener,
                           private juce::FocusChangeListener
{
public:
    KeyboardNavigation() = default;
    ~KeyboardNavigation() override;

    // Watches every click on `root` and its children and the keys of its window, and makes
    // `root` the holder of the focus, until `stopWatching` (which the root's owner calls before
    // the root goes).
    void watch(juce::Component& root);
    void stopWatching(juce::Component& root);

    void mouseDown(const juce::MouseEvent& event) override;

private:
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged(juce::Component* focused) override;
    void componentParentHierarchyChanged(juce::Component&) override;
    void listenToTheWindow();

    juce::Component::SafePointer<juce::Component> watched;
    // The top-level component around the watched one (the watched one itself when it has no
    // parent): every key the focused component and those around it let pass comes to it last.
    juce::Component::SafePointer<juce::Component> window;
    FocusAfterClick clicks;
    WindowFocusMemory memory;

    JUCE_DECLARE_NON_COPYABLE(KeyboardNavigation)
};

} // namespace orv::app
