// Every control of the editor's window that takes the keyboard focus shows it, and only those of
// that window.

#include "EditorFocusSupport.h"
#include "app_support/MouseEvents.h"
#include "app_support/Snapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace orv::test
{

// Every control that Tab reaches shows that it has the focus: pictures of it with the focus and
// without differ in a frame round it, in the theme's accent. A slider's number box opens its
// text field when Tab reaches it; the stop is the box.
TEST_F(EditorOnTheDesktop, EveryControlTabReachesShowsTheFocus)
{
    auto& e = *editor;
    auto stopOf = [](juce::Component* focused) -> juce::Component*
    {
        if (focused != nullptr && dynamic_cast<juce::TextEditor*>(focused) != nullptr)
            if (auto* label = dynamic_cast<juce::Label*>(focused->getParentComponent()))
                return label;
        return focused;
    };
    // From the holder of the focus (where a click beside the controls leaves it), Tab after Tab.
    auto walk = [&](const std::function<void(int, juce::Component*)>& atStop)
    {
        e.grabKeyboardFocus();
        settleMessages();
        juce::Component* first = nullptr;
        for (int step = 0; step < 200; ++step)
        {
            orv::test::pressKeyThroughPeer(e, juce::KeyPress::tabKey);
            settleMessages();
            auto* now = stopOf(juce::Component::getCurrentlyFocusedComponent());
            ASSERT_NE(now, nullptr);
            ASSERT_TRUE(e.isParentOf(now)) << "Tab left the editor for " << describe(now);
            if (now == first)
                return;
            if (first == nullptr)
                first = now;
            atStop(step, now);
        }
        FAIL() << "Tab never came round to the first control";
    };

    std::vector<juce::Component*> stops;
    std::vector<juce::Rectangle<int>> areas;
    walk([&](int, juce::Component* stop)
    {
        stops.push_back(stop);
        areas.push_back(e.getLocalArea(stop->getParentComponent(), stop->getBounds()));
    });
    ASSERT_FALSE(stops.empty());

    e.grabKeyboardFocus();
    settleMessages();
    std::vector<juce::Image> without;
    for (const auto& bounds : areas)
        without.push_back(e.createComponentSnapshot(bounds.expanded(5).getIntersection(e.getLocalBounds())));

    std::set<std::string> typesSeen;
    walk([&](int index, juce::Component* stop)
    {
        SCOPED_TRACE(describe(stop) + " at stop " + std::to_string(index));
        ASSERT_LT(static_cast<size_t>(index), stops.size());
        ASSERT_EQ(stop, stops[static_cast<size_t>(index)]) << "the second round went another way";
        const auto bounds = areas[static_cast<size_t>(index)];
        const auto area = bounds.expanded(5).getIntersection(e.getLocalBounds());
        const auto with = e.createComponentSnapshot(area);
        const auto& before = without[static_cast<size_t>(index)];

        // The frame: from 4 px outside the control to 4 px inside its edge.
        const auto outer = bounds.expanded(4).translated(-area.getX(), -area.getY());
        const auto inner = bounds.reduced(4).translated(-area.getX(), -area.getY());
        int frame = 0, changed = 0, towardsAccent = 0;
        auto distance = [](juce::Colour a, juce::Colour b)
        {
            return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) + std::abs(a.getBlue() - b.getBlue());
        };
        for (int y = 0; y < with.getHeight(); ++y)
            for (int x = 0; x < with.getWidth(); ++x)
            {
                if (! outer.contains(x, y) || inner.contains(x, y))
                    continue;
                ++frame;
                const auto a = before.getPixelAt(x, y);
                const auto b = with.getPixelAt(x, y);
                if (distance(a, b) < 30)
                    continue;
                ++changed;
                if (distance(b, orv::app::theme::accent) < distance(a, orv::app::theme::accent))
                    ++towardsAccent;
            }
        EXPECT_GE(changed, frame / 12) << "no mark of the focus round it (" << changed << " of " << frame << " pixels changed)";
        EXPECT_GE(towardsAccent * 10, changed * 8) << towardsAccent << " of " << changed << " changed pixels turned towards the accent";

        typesSeen.insert(typeid(*stop).name());
        orv::test::savePicture(with.rescaled(with.getWidth() * 2, with.getHeight() * 2, juce::Graphics::lowResamplingQuality),
                               "editor-focus-stop-" + juce::String(index).paddedLeft('0', 2));
    });

    std::string types;
    for (const auto& t : typesSeen)
        types += t + " ";
    std::cout << "Tab stops: " << stops.size() << ", of the types " << types << "\n";
    for (size_t i = 0; i < stops.size(); ++i)
        std::cout << "  " << i << ": " << describe(stops[i]) << " at " << areas[i].toString() << "\n";
}

// The editor's window marks the focus of its own controls only: a control of another window
// keeps the look its own window gives it.
TEST_F(EditorOnTheDesktop, AControlOfAnotherWindowIsNotMarked)
{
    juce::Component other;
    juce::TextButton elsewhere("Elsewhere");
    other.setSize(200, 60);
    other.addAndMakeVisible(elsewhere);
    elsewhere.setBounds(20, 15, 100, 30);
    other.addToDesktop(0);
    other.setVisible(true);
    auto* otherPeer = other.getPeer();
    ASSERT_NE(otherPeer, nullptr);
    otherPeer->grabFocus();
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return otherPeer->isFocused(); }, orv::test::hangGuardMs));
    ASSERT_TRUE(orv::test::waitForTheWindowSystem(other, { 5, 5 }));
    elsewhere.grabKeyboardFocus();
    settleMessages();
    ASSERT_TRUE(elsewhere.hasKeyboardFocus(false)) << describe(juce::Component::getCurrentlyFocusedComponent());
    EXPECT_FALSE(elsewhere.hasFocusOutline());
}

} // namespace orv::test
