#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orv::app
{

// The keyboard in a window that holds a watched component (the editor, the OSC form): where the
// focus goes after a click, on Tab and when a control lets it go, how every stop shows it, and
// Space on a button.
//
// A click on a component that does not take the focus itself (a panel's background, a caption, a
// slider, a meter) makes JUCE hand the focus to the first control nearby that does, most often a
// combo box, whose choice the arrow keys would then change by surprise. So after a click only the
// clicked component, or one that contains it, keeps the focus; otherwise the watched component
// takes it, and holds it without acting on any key. Left with nothing, JUCE would move no focus on
// Tab (it moves it only from a focused component), and the window would give the control that
// had the focus when it last went to the back its focus again whenever it comes to the front. The
// holder also takes the focus when the window comes to the front with nothing inside focused,
// and at start.
//
// Tab from the holder goes to the first control after the place last clicked (the first of all
// before any click), Shift+Tab to the last one before it, in JUCE's Tab order; between controls
// Tab goes as JUCE moves it. Tab never lands on the holder, which shows nothing for the focus:
// from the last control (Shift+Tab from the first) it goes on to the next (previous) control of
// the window outside the watched component, such as the "Options" button of the window's title
// bar, and from there back in at the first (last) control; alone in its window, Tab goes round.
// A control that lets the focus go with nothing else taking it (a number box whose field closes
// on Return or Escape) keeps it, so the next Tab goes on from there.
//
// Every control of the window that takes the focus shows it: combo boxes and text fields draw it
// themselves, every other one is given the look and feel's focus outline. Space presses the
// focused button (text buttons and toggles), as Return does; a text field keeps its Space.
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
    // What asks where the focus goes.
    enum class Cause
    {
        click,
        tab,
        shiftTab,
        nothingFocused, // given up, or the window came to the front with nothing inside focused
    };

    // The one place that decides where the focus goes: `focused` is where JUCE has put it (after
    // a click), has it (on Tab) or left it; the result is the component that must have it
    // instead, or nothing where JUCE's own choice stands.
    juce::Component* decide(Cause cause, juce::Component* focused, juce::Component* clicked) const;
    // Gives the target the focus as the cause does.
    void moveFocus(juce::Component& target, Cause cause);
    void makeTheWindowRememberTheHolder();
    // The watched component's Tab stops, in JUCE's order, and the one that is or holds `focused`.
    std::vector<juce::Component*> stops() const;
    juce::Component* stopOf(juce::Component* focused) const;

    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged(juce::Component* focused) override;
    void componentParentHierarchyChanged(juce::Component&) override;
    void listenToTheWindow();

    juce::Component::SafePointer<juce::Component> watched;
    // The top-level component around the watched one (the watched one itself when it has no
    // parent): every key the focused component and those around it let pass comes to it last.
    juce::Component::SafePointer<juce::Component> window;
    // Where the last click landed that left no control with the focus: Tab goes on from there.
    juce::Component::SafePointer<juce::Component> place;
    // The stop inside that had the focus last, while the focus is inside.
    juce::Component::SafePointer<juce::Component> lastStop;

    JUCE_DECLARE_NON_COPYABLE(KeyboardNavigation)
};

} // namespace orv::app
