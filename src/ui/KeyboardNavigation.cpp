/*
 * Routes the input of one watched component and its window to the focus helpers. `watch` registers
 * this object as a mouse listener on the root and all its children, as a component listener on the
 * root, as the key listener of the root's top-level component and as the desktop's focus-change
 * listener; `stopWatching` removes each of these. The key listener follows the root whenever its
 * parent hierarchy changes, so keys come from whichever window currently holds it. Tab and Space
 * are handled in `keyPressed`, and `globalFocusChanged` keeps `memory` and the focus outline in
 * step with where the focus lands.
 */
#include "ui/KeyboardNavigation.h"

#include "ui/FocusOutline.h"
#include "ui/SpacePressesButtons.h"
#include "ui/TabOrder.h"

namespace orv::app
{

// `watched` is a SafePointer, so it reads null once the root is deleted. The focus listener is
// removed here in any case, so a root that went without `stopWatching` still leaves no listener on
// the desktop.
KeyboardNavigation::~KeyboardNavigation()
{
    if (watched != nullptr)
        stopWatching(*watched);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
}

void KeyboardNavigation::watch(juce::Component& root)
{
    // One root at a time: a second `watch` without `stopWatching` in between trips this assertion.
    jassert(watched == nullptr);
    watched = &root;
    root.setWantsKeyboardFocus(true);
    // Tab from a control steps among the root's controls; what lies inside them is theirs.
    root.setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    // True means clicks on every child reach `mouseDown` too, not only clicks on the root itself.
    root.addMouseListener(this, true);
    root.addComponentListener(this);
    // If the root already sits in a window, the key listener is attached now; otherwise
    // `componentParentHierarchyChanged` attaches it once the root is added.
    listenToTheWindow();
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

void KeyboardNavigation::stopWatching(juce::Component& root)
{
    root.removeMouseListener(this);
    root.removeComponentListener(this);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    if (watched == &root)
        watched = nullptr;
    if (window != nullptr)
        window->removeKeyListener(this);
    window = nullptr;
}

void KeyboardNavigation::componentParentHierarchyChanged(juce::Component&)
{
    listenToTheWindow();
}

// Does nothing while the top-level component is unchanged, so repeated hierarchy changes never add
// the listener twice. Otherwise the listener is moved from the old window to the new one, or only
// removed when `watched` is gone.
void KeyboardNavigation::listenToTheWindow()
{
    auto* top = watched != nullptr ? watched->getTopLevelComponent() : nullptr;
    if (top == window)
        return;
    if (window != nullptr)
        window->removeKeyListener(this);
    window = top;
    if (window != nullptr)
        window->addKeyListener(this);
}

void KeyboardNavigation::mouseDown(const juce::MouseEvent& event)
{
    if (watched == nullptr || event.originalComponent == nullptr)
        return;
    // Only when `clicks.clicked` returns true is the watched component remembered as the window's
    // focus holder.
    if (clicks.clicked(*watched, *event.originalComponent))
        WindowFocusMemory::rememberTheHolder(*watched);
}

bool KeyboardNavigation::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    if (watched == nullptr)
        return false;
    // Space is tried first. Any key other than Space on a button or Tab returns false, so the
    // window and JUCE still get it.
    if (spacePressesTheFocusedButton(key))
        return true;
    if (! key.isKeyCode(juce::KeyPress::tabKey))
        return false;
    // Shift+Tab steps backwards. The result tells the window whether the key was used.
    return TabOrder(*watched).step(! key.getModifiers().isShiftDown(), clicks.place());
}

void KeyboardNavigation::globalFocusChanged(juce::Component* focused)
{
    if (watched == nullptr || ! watched->isShowing())
        return;
    // While a menu, a dialog or the call-out is open, its own focus is none of this; a number box
    // is modal too while its field is open, but it is one of the watched component's own.
    if (watched->isCurrentlyBlockedByAnotherModalComponent()
        && ! watched->isParentOf(juce::Component::getCurrentlyModalComponent()))
        return;

    // Focus on the holder itself counts as focus on no stop.
    if (focused == watched)
    {
        memory.focusCameTo(nullptr);
        return;
    }

    // Focus on nothing, or on an ancestor of the watched component, leaves nothing inside it
    // focused.
    const bool nothingInside = focused == nullptr || focused->isParentOf(watched);
    if (nothingInside)
    {
        memory.nothingFocused(*watched);
        return;
    }
    if (window == nullptr || ! window->isParentOf(focused))
        return; // another window's
    // Inside this window but outside the watched component, the focus is recorded with no stop.
    memory.focusCameTo(watched->isParentOf(focused) ? TabOrder(*watched).stopOf(focused) : nullptr);
    showTheFocusOf(*focused);
}

} // namespace orv::app
