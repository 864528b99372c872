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
// keep it, and the Tab key moves it as before.
class ClickFocusGuard : public juce::MouseListener
{
public:
    // Listens to every click on `root` and its children, until `stopWatching` (or the
    // component's end).
    void watch(juce::Component& root);
    void stopWatching(juce::Component& root);

    void mouseDown(const juce::MouseEvent& event) override;
};

} // namespace orv::app
