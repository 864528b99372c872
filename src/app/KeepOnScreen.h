#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::app
{

// Keeps a window that stands on the desktop by itself (the audio settings dialog) wholly on the
// usable area of its display, the frame the window manager puts round it included. JUCE centres
// such a dialog on the main window and keeps it 12 pixels inside the screen, but it places the
// window by its inside: a window manager then hangs the frame (title bar above, borders round)
// from that place, which pushed a dialog opened from a window in the screen's lower right past
// the screen's bottom edge. The window is pulled back whenever its size or its frame changes (it
// is framed, it grows with its content); a move alone, as the user's drag of its title bar makes,
// is left as it is.
class KeepOnScreen : private juce::ComponentListener
{
public:
    explicit KeepOnScreen(juce::Component& window);
    ~KeepOnScreen() override;

    // Where a window whose inside lies at `inside`, framed by `frame`, goes so that the whole of
    // it lies within `area`: moved as little as it takes. When it is larger than the area, its
    // top-left corner stays within the area, so that the title bar can still be reached.
    static juce::Rectangle<int> placeWithin(juce::Rectangle<int> inside, juce::BorderSize<int> frame,
                                            juce::Rectangle<int> area);

private:
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted(juce::Component&) override;
    void keep();

    juce::Component::SafePointer<juce::Component> window;
    juce::BorderSize<int> lastFrame;
};

} // namespace orv::app
