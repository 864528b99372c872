/*
 * Pulls a desktop window back onto its display's usable area, frame included. The constructor
 * starts listening to the window and places it at once. componentMovedOrResized calls keep again
 * on a resize, or when the frame differs from the one keep last placed by. componentBeingDeleted
 * clears the pointer, so nothing runs after the window is gone.
 */
#include "app/KeepOnScreen.h"

namespace orv::app
{

namespace
{
// None until the window manager has framed the window, or where there is no window manager.
juce::BorderSize<int> frameOf(const juce::ComponentPeer* peer)
{
    if (peer != nullptr)
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;
    return {};
}
} // namespace

KeepOnScreen::KeepOnScreen(juce::Component& windowToKeep) : window(&windowToKeep)
{
    windowToKeep.addComponentListener(this);
    keep();
}

KeepOnScreen::~KeepOnScreen()
{
    if (window != nullptr)
        window->removeComponentListener(this);
}

juce::Rectangle<int> KeepOnScreen::placeWithin(juce::Rectangle<int> inside, juce::BorderSize<int> frame,
                                               juce::Rectangle<int> area)
{
    const auto outer = frame.addedTo(inside);
    // Example: with an area from x 0 to 1920 and a framed width of 600 at x 1500, jmin gives 1320;
    // with a width of 2500, jmin gives -580 and jmax raises it to 0, so the left edge stays
    // reachable.
    const int x = juce::jmax(area.getX(), juce::jmin(outer.getX(), area.getRight() - outer.getWidth()));
    const int y = juce::jmax(area.getY(), juce::jmin(outer.getY(), area.getBottom() - outer.getHeight()));
    // The inside moves by the same offset as the framed rectangle, so the frame stays where it was
    // round it.
    return inside.translated(x - outer.getX(), y - outer.getY());
}

void KeepOnScreen::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (wasResized || (window != nullptr && frameOf(window->getPeer()) != lastFrame))
        keep();
}

void KeepOnScreen::componentBeingDeleted(juce::Component& component)
{
    component.removeComponentListener(this);
    window = nullptr;
}

void KeepOnScreen::keep()
{
    if (window == nullptr || ! window->isOnDesktop())
        return;
    lastFrame = frameOf(window->getPeer());
    const auto bounds = window->getBounds();
    // The display is chosen by the framed rectangle, not by the inside alone.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(lastFrame.addedTo(bounds));
    if (display == nullptr)
        return;
    const auto placed = placeWithin(bounds, lastFrame, display->userArea);
    if (placed != bounds)
        window->setTopLeftPosition(placed.getPosition());
}

} // namespace orv::app
