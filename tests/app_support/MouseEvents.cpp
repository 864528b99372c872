/*
 * Synthesises mouse events and feeds them either straight into a component's own handlers (click,
 * drag) or through its window's peer (clickThroughPeer, pressKeyThroughPeer), so that JUCE's focus
 * and pointer handling runs. It also searches a component for a spot that no child covers.
 */
#include "app_support/MouseEvents.h"

namespace orv::test
{

juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                              bool dragged, juce::ModifierKeys modifiers)
{
    // The event time and the mouse-down time are the same instant, and the click count is always
    // 1.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, 1,
                            dragged);
}

void click(juce::Component& component, juce::Point<float> position)
{
    // The press carries the default left-button modifier; the release carries no buttons, as a
    // real release does.
    component.mouseDown(mouseEventAt(component, position, position));
    component.mouseUp(mouseEventAt(component, position, position, false, juce::ModifierKeys()));
}

void drag(juce::Component& component, juce::Point<float> from, juce::Point<float> to, int steps)
{
    component.mouseDown(mouseEventAt(component, from, from));
    for (int i = 1; i <= steps; ++i)
    {
        // Steps are evenly spaced and the last one lands exactly on `to`. For example, from (0,0)
        // to (40,0) in 4 steps gives drags at 10, 20, 30 and 40. With 0 steps no drag event is
        // sent.
        const auto p = from + (to - from) * ((float) i / (float) steps);
        component.mouseDrag(mouseEventAt(component, p, from, true));
    }
    component.mouseUp(mouseEventAt(component, to, from, true, juce::ModifierKeys()));
}

void clickThroughPeer(juce::Component& component, juce::Point<int> position)
{
    // The clock is shared by every call. It gains 1000 ms before each click and 100 ms per event,
    // so the events within a click are 100 ms apart and successive clicks are over a second apart.
    static juce::int64 clock = juce::Time::currentTimeMillis();
    auto* peer = component.getPeer();
    jassert(peer != nullptr);
    if (peer == nullptr)
        return;
    // The peer takes positions in its top-level component's coordinates.
    const auto where = peer->getComponent().getLocalPoint(&component, position).toFloat();
    const auto send = [&](juce::ModifierKeys buttons)
    {
        clock += 100;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, buttons,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, clock);
    };
    clock += 1000;
    // A move with no buttons held comes first, so the pointer is over the component before the
    // press.
    send({});
    send(juce::ModifierKeys::leftButtonModifier);
    send({});
}

bool pressKeyThroughPeer(juce::Component& component, int keyCode)
{
    return pressKeyThroughPeer(component, juce::KeyPress(keyCode));
}

bool pressKeyThroughPeer(juce::Component& component, const juce::KeyPress& key)
{
    auto* peer = component.getPeer();
    return peer != nullptr && peer->handleKeyPress(key);
}

std::optional<juce::Point<int>> emptySpotOf(juce::Component& component, int margin)
{
    // Scans a 3-pixel grid row by row from the top left and returns the first point that hits the
    // component itself. A component no larger than twice the margin yields nullopt.
    for (int y = margin; y < component.getHeight() - margin; y += 3)
        for (int x = margin; x < component.getWidth() - margin; x += 3)
            if (component.getComponentAt(x, y) == &component)
                return juce::Point<int> { x, y };
    return std::nullopt;
}

} // namespace orv::test
