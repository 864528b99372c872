#include "ui/ThemedCallOut.h"

#include "ui/OrvLookAndFeel.h"

namespace orv::app
{

namespace
{
// JUCE's own call-out launcher with a look and feel beside the box: members go in reverse, so
// the box lets go of the look and feel before it is deleted. The modal manager deletes this
// object once the box has been dismissed.
class ThemedCallOut : public juce::ModalComponentManager::Callback, private juce::Timer
{
public:
    ThemedCallOut(std::unique_ptr<juce::Component> contentToShow, juce::Rectangle<int> screenArea)
        : content(std::move(contentToShow)), callOut(*content, screenArea, nullptr)
    {
        callOut.setLookAndFeel(&lookAndFeel);
        placeBeside(screenArea);
        // The box comes to the front with the keyboard focus: taken by the box itself (which
        // closes on Escape), not handed to the content's first control.
        callOut.setWantsKeyboardFocus(true);
        callOut.setVisible(true);
        callOut.enterModalState(true, this);
        startTimer(200);
    }

    void modalStateFinished(int) override { }

    juce::CallOutBox& box() { return callOut; }

private:
    // JUCE puts the box below the area when it fits there, over whatever the area's panel shows
    // under it. Offered only the screen's part on one side of the area, it points at the area
    // from that side instead.
    void placeBeside(juce::Rectangle<int> screenArea)
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(screenArea);
        if (display == nullptr)
            return;
        auto screen = display->userArea;
        auto left = screen;
        left.setRight(juce::jmax(screen.getX(), screenArea.getX()));
        auto right = screen;
        right.setLeft(juce::jmin(screen.getRight(), screenArea.getRight()));
        const auto& roomier = left.getWidth() >= right.getWidth() ? left : right;
        if (roomier.getWidth() >= callOut.getWidth())
            callOut.updatePosition(screenArea, roomier);
    }

    void timerCallback() override
    {
        if (! juce::Process::isForegroundProcess())
            callOut.dismiss();
    }

    OrvWindowLookAndFeel lookAndFeel;
    std::unique_ptr<juce::Component> content;
    juce::CallOutBox callOut;
};
} // namespace

juce::CallOutBox& launchThemedCallOut(std::unique_ptr<juce::Component> content, juce::Rectangle<int> screenArea)
{
    jassert(content != nullptr);
    return (new ThemedCallOut(std::move(content), screenArea))->box();
}

} // namespace orv::app
