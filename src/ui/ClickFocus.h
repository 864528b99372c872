#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::app
{

// Keeps the keyboard focus on the control a person picked. A click on a component that does not
// take the focus itself (a panel's background, a caption, a slider, a meter) makes JUCE hand the
// focus to the first control nearby that does, most often a combo box, whose choice the arrow
// keys would then change by surprise. Listening to every click in a tree of components, this
// takes such a focus away again: after a click, only the clicked component or one that contains
// it keeps the focus. Clicks on controls that take the focus (combo boxes, buttons, text fields)
// keep it.
//
// The focus taken away goes to the watched component itself, which holds it without acting on
// any key. Left with nothing, JUCE would move no focus on Tab (it moves it only from a focused
// component), and a window that goes to the back and comes to the front again would give the
// control that had the focus before it went back its focus again. So the watched component
// holds the focus whenever no control has it: after such a click, when its window comes to the
// front with nothing inside it focused, and at start. From there Tab goes to the first control
// after the place last clicked (the first of all before any click), Shift+Tab to the last one
// before it, in JUCE's Tab order. Tab never lands on the holder itself, which shows nothing for
// the focus: from the last control (Shift+Tab from the first) it goes on to the next (previous)
// component of the window outside the watched one that takes the focus, as JUCE orders the
// window, such as a button in the window's title bar; from there it comes back in at the first
// (last) control. Alone in its window, Tab cycles within the watched component.
//
// Every control inside that takes the focus shows it: combo boxes and text fields draw it
// themselves, every other one is given the look and feel's focus outline.
class ClickFocusGuard : public juce::MouseListener,
                        private juce::KeyListener,
                        private juce::ComponentListener,
                        private juce::FocusChangeListener
{
public:
    ClickFocusGuard() = default;
    ~ClickFocusGuard() override;

    // Watches every click on `root` and its children and makes `root` the holder of the focus,
    // until `stopWatching` (which the root's owner calls before the root goes).
    void watch(juce::Component& root);
    void stopWatching(juce::Component& root);

    void mouseDown(const juce::MouseEvent& event) override;

private:
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged(juce::Component* focused) override;
    void componentParentHierarchyChanged(juce::Component&) override;
    // Hears the keys of the watched component's window too, where Tab comes back in.
    void listenToTheWindow();

    juce::Component::SafePointer<juce::Component> watched;
    // Where the last click landed that left no control with the focus: Tab goes on from there.
    juce::Component::SafePointer<juce::Component> place;
    // The top-level component around the watched one, when it is not the watched one itself.
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE(ClickFocusGuard)
};

} // namespace orv::app
