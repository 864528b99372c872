#include "ui/TabOrder.h"

#include <algorithm>

namespace orv::app
{

namespace
{
// Where JUCE moves the focus on Tab (Shift+Tab) from `from`: the next (previous) component in
// its focus container's order, round the end to the other end.
juce::Component* tabStepFrom(juce::Component& from, bool forwards)
{
    auto traverser = from.createKeyboardFocusTraverser();
    if (traverser == nullptr)
        return nullptr;
    if (auto* step = forwards ? traverser->getNextComponent(&from) : traverser->getPreviousComponent(&from))
        return step;
    auto* container = from.findKeyboardFocusContainer();
    if (container == nullptr)
        return nullptr;
    const auto all = traverser->getAllComponents(container);
    if (all.empty())
        return nullptr;
    return forwards ? all.front() : all.back();
}

// Gives the target the focus as Tab (Shift+Tab) would. JUCE tells a component how it got the
// focus, and a number box opens its field only when Tab brought it; nothing but JUCE's own step
// to a sibling says so. So the step is taken from the component before the target (after it,
// for Shift+Tab).
void tabTo(juce::Component& target, bool forwards)
{
    auto* before = tabStepFrom(target, ! forwards);
    (before != nullptr ? before : &target)->moveKeyboardFocusToSibling(forwards);
}
} // namespace

bool TabOrder::step(bool forwards, juce::Component* place) const
{
    auto* to = target(forwards, juce::Component::getCurrentlyFocusedComponent(), place);
    if (to == nullptr)
        return false;
    tabTo(*to, forwards);
    return true;
}

std::vector<juce::Component*> TabOrder::stops() const
{
    return juce::KeyboardFocusTraverser().getAllComponents(&holder);
}

juce::Component* TabOrder::stopOf(juce::Component* focused) const
{
    const auto all = stops();
    for (auto* c = focused; c != nullptr && c != &holder; c = c->getParentComponent())
        if (std::find(all.begin(), all.end(), c) != all.end())
            return c;
    return nullptr;
}

juce::Component* TabOrder::target(bool forwards, juce::Component* focused, juce::Component* place) const
{
    const auto all = stops();
    if (all.empty())
        return nullptr;
    auto* firstStop = forwards ? all.front() : all.back();

    // From the holder, or from the window around it: on from the place clicked, or from the start.
    if (focused == nullptr || focused == &holder || focused->isParentOf(&holder))
        return place != nullptr && holder.isParentOf(place) ? tabStepFrom(*place, forwards) : firstStop;

    // From the last control (the first), out to the window's next (previous) control, if any.
    if (holder.isParentOf(focused))
    {
        if (stopOf(focused) != (forwards ? all.back() : all.front()))
            return nullptr;
        auto* outside = tabStepFrom(holder, forwards);
        return outside != nullptr && outside != &holder ? outside : firstStop;
    }

    // From the window's own control JUCE would go to the holder, which shows nothing.
    return tabStepFrom(*focused, forwards) == &holder ? firstStop : nullptr;
}

} // namespace orv::app
