// Where a framed window goes to lie wholly within a display's usable area, worked out by hand for
// a frame of 1 pixel round a 20-pixel title bar, as openbox draws it, on an area of 1600 x 1000
// that starts below a 30-pixel panel.

#include "app/KeepOnScreen.h"

#include <gtest/gtest.h>

TEST(KeepOnScreen, MovesTheFramedWindowAsLittleAsItTakes)
{
    const juce::BorderSize<int> frame { 20, 1, 1, 1 };
    const juce::Rectangle<int> area { 0, 30, 1600, 970 };
    struct Case
    {
        const char* what;
        juce::Rectangle<int> inside, expected;
    };
    const Case cases[] {
        { "inside, untouched", { 500, 300, 502, 489 }, { 500, 300, 502, 489 } },
        { "frame touching every edge it can", { 1, 50, 502, 489 }, { 1, 50, 502, 489 } },
        { "8 pixels below the bottom edge", { 1087, 519, 502, 489 }, { 1087, 510, 502, 489 } },
        { "bottom border 1 pixel below", { 1087, 511, 502, 489 }, { 1087, 510, 502, 489 } },
        { "past the right edge", { 1200, 300, 502, 489 }, { 1097, 300, 502, 489 } },
        { "title bar under the panel", { 300, 40, 502, 489 }, { 300, 50, 502, 489 } },
        { "left border off the left edge", { 0, 300, 502, 489 }, { 1, 300, 502, 489 } },
        { "taller than the area: its title bar at the top", { 300, 200, 502, 1200 }, { 300, 50, 502, 1200 } },
        { "wider than the area: its left edge at the left", { 100, 300, 1700, 400 }, { 1, 300, 1700, 400 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(orv::app::KeepOnScreen::placeWithin(c.inside, frame, area), c.expected) << c.what;
}

// A keeper lets go of its window when it goes: the window (a dialog the user keeps open while
// the keeper is replaced or the main window goes) then moves and resizes without reaching it.
TEST(KeepOnScreen, AWindowThatOutlivesItsKeeperNoLongerReachesIt)
{
    juce::Component window;
    window.setBounds(0, 0, 300, 200);
    auto keeper = std::make_unique<orv::app::KeepOnScreen>(window);
    keeper = nullptr;
    window.setBounds(40, 30, 320, 240);
    EXPECT_EQ(window.getBounds(), juce::Rectangle<int>(40, 30, 320, 240));
}
