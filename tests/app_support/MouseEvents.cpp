#include "app_support/MouseEvents.h"

namespace orv::test
{

juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                              bool dragged, juce::ModifierKeys modifiers)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, 1,
                            dragged);
}

void click(juce::Component& component, juce::Point<float> position)
{
    component.mouseDown(mouseEventAt(component, position, position));
    component.mouseUp(mouseEventAt(component, position, position, false, juce::ModifierKeys()));
}

void drag(juce::Component& component, juce::Point<float> from, juce::Point<float> to, int steps)
{
    component.mouseDown(mouseEventAt(component, from, from));
    for (int i = 1; i <= steps; ++i)
    {
        const auto p = from + (to - from) * ((float) i / (float) steps);
        component.mouseDrag(mouseEventAt(component, p, from, true));
    }
    component.mouseUp(mouseEventAt(component, to, from, true, juce::ModifierKeys()));
}

} // namespace orv::test
