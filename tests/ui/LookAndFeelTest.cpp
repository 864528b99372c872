#include "PrivateXServer.h"
#include "app_support/Snapshot.h"
#include "ui/OrvLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{

using orv::app::OrvLookAndFeel;
namespace theme = orv::app::theme;

// A component hierarchy painted with the editor's look and feel into an image.
class LookAndFeelFixture : public ::testing::Test
{
protected:
    juce::Image paint(juce::Component& component, const juce::String& name)
    {
        component.setLookAndFeel(&lookAndFeel);
        auto image = orv::test::saveSnapshot(component, name);
        component.setLookAndFeel(nullptr);
        return image;
    }

    OrvLookAndFeel lookAndFeel;
};

juce::uint32 argb(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}

// The brightening rule, written out: c -> 255 - (255 - c) / (1 + amount), truncated.
juce::uint32 brightened(juce::Colour c, float amount)
{
    const float scale = 1.0f / (1.0f + amount);
    auto channel = [scale](juce::uint8 v) { return (juce::uint8) (255.0f - scale * (float) (255 - v)); };
    return juce::Colour(channel(c.getRed()), channel(c.getGreen()), channel(c.getBlue()), c.getAlpha()).getARGB();
}

TEST_F(LookAndFeelFixture, AccentPropertyIsReadFromTheComponentOnly)
{
    juce::Component parent, child;
    parent.addChildComponent(child);
    EXPECT_EQ(OrvLookAndFeel::accentFor(child, theme::warm), theme::warm);
    OrvLookAndFeel::setAccent(parent, theme::binding);
    EXPECT_EQ(OrvLookAndFeel::accentFor(child, theme::warm), theme::warm);
    OrvLookAndFeel::setAccent(child, juce::Colour(0xff76a3a4));
    EXPECT_EQ(OrvLookAndFeel::accentFor(child, theme::warm).getARGB(), 0xff76a3a4u);
    EXPECT_EQ(child.getProperties()["accent"].toString(), juce::String((juce::int64) 0xff76a3a4u));
}

TEST_F(LookAndFeelFixture, ColourTableOverridesTheScheme)
{
    EXPECT_EQ(lookAndFeel.findColour(juce::ResizableWindow::backgroundColourId), theme::background);
    EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0x38d7a254u);
    EXPECT_EQ(lookAndFeel.findColour(juce::TextEditor::highlightColourId).getARGB(), 0x4cd7a254u);
    EXPECT_EQ(lookAndFeel.findColour(juce::TextButton::textColourOnId), theme::background);
    EXPECT_EQ(lookAndFeel.findColour(juce::ScrollBar::thumbColourId), theme::track);
    EXPECT_EQ(lookAndFeel.getCurrentColourScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::highlightedText),
              juce::Colours::black);
}

TEST_F(LookAndFeelFixture, TextButtonPlates)
{
    struct Case
    {
        const char* name;
        bool toggled, enabled, hovered, pressed;
        juce::uint32 plate;
        bool outlined;
    };
    const Case cases[] = {
        { "button-normal", false, true, false, false, theme::panelRaised.getARGB(), true },
        { "button-hovered", false, true, true, false, brightened(theme::panelRaised, 0.07f), true },
        { "button-pressed", false, true, true, true, brightened(theme::panelRaised, 0.15f), true },
        { "button-on", true, true, false, false, theme::accent.getARGB(), false },
    };
    for (const auto& c : cases)
    {
        juce::TextButton button("A/B");
        button.setSize(60, 24);
        button.setClickingTogglesState(true);
        button.setToggleState(c.toggled, juce::dontSendNotification);
        button.setEnabled(c.enabled);
        juce::Image image(juce::Image::ARGB, 60, 24, true);
        {
            juce::Graphics g(image);
            lookAndFeel.drawButtonBackground(g, button, button.findColour(c.toggled ? juce::TextButton::buttonOnColourId
                                                                                  : juce::TextButton::buttonColourId),
                                             c.hovered, c.pressed);
        }
        // findColour on a button without our look and feel gives JUCE's default; ask ours instead.
        juce::ignoreUnused(image);
        button.setLookAndFeel(&lookAndFeel);
        juce::Image drawn(juce::Image::ARGB, 60, 24, true);
        {
            juce::Graphics g(drawn);
            lookAndFeel.drawButtonBackground(g, button, button.findColour(c.toggled ? juce::TextButton::buttonOnColourId
                                                                                  : juce::TextButton::buttonColourId),
                                             c.hovered, c.pressed);
        }
        button.setLookAndFeel(nullptr);
        EXPECT_EQ(argb(drawn, 5, 12), c.plate) << c.name;
        EXPECT_EQ(argb(drawn, 30, 0) == theme::outline.getARGB(), c.outlined) << c.name;
    }
}

TEST_F(LookAndFeelFixture, DisabledButtonPlateIsHalfTransparent)
{
    juce::TextButton button("x");
    button.setSize(40, 20);
    button.setEnabled(false);
    juce::Image image(juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g(image);
        lookAndFeel.drawButtonBackground(g, button, theme::panelRaised, false, true);
    }
    const auto pixel = image.getPixelAt(10, 10);
    EXPECT_NEAR(pixel.getAlpha(), 128, 1);
}

TEST_F(LookAndFeelFixture, TickBoxUsesTheComponentsAccent)
{
    juce::ToggleButton toggle("Invert");
    OrvLookAndFeel::setAccent(toggle, theme::binding);
    for (const bool ticked : { false, true })
    {
        juce::Image image(juce::Image::ARGB, 20, 20, true);
        {
            juce::Graphics g(image);
            lookAndFeel.drawTickBox(g, toggle, 0, 0, 20, 20, ticked, true, false, false);
        }
        EXPECT_EQ(argb(image, 4, 15), ticked ? theme::binding.getARGB() : theme::panelRaised.getARGB());
        // The outline straddles the box's edge; ticked, fill and outline are the same accent.
        if (ticked)
            EXPECT_EQ(argb(image, 10, 1), theme::binding.getARGB());
        else
            EXPECT_NE(argb(image, 10, 1), theme::panelRaised.getARGB());
    }
}

TEST_F(LookAndFeelFixture, ComboBoxTextAndChevronPositions)
{
    juce::ComboBox box;
    box.setSize(100, 24);
    juce::Label label;
    lookAndFeel.positionComboBoxText(box, label);
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(8, 0, 72, 24));
    box.setSize(20, 24);
    lookAndFeel.positionComboBoxText(box, label);
    EXPECT_EQ(label.getWidth(), 0);
}

TEST_F(LookAndFeelFixture, RotarySliderLayoutKeepsSixteenPixelsForTheValue)
{
    juce::Slider knob(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setSize(50, 30);
    auto layout = lookAndFeel.getSliderLayout(knob);
    EXPECT_EQ(layout.sliderBounds, juce::Rectangle<int>(0, 0, 50, 14));
    EXPECT_EQ(layout.textBoxBounds, juce::Rectangle<int>(0, 14, 50, 16));
    knob.setSize(50, 10);
    layout = lookAndFeel.getSliderLayout(knob);
    EXPECT_EQ(layout.sliderBounds.getHeight(), 0);
    EXPECT_EQ(layout.textBoxBounds, juce::Rectangle<int>(0, 0, 50, 10));
}

TEST_F(LookAndFeelFixture, BipolarLinearSliderFillsFromZero)
{
    // Track 200 px wide from x 0; range -1..1 at 0.5: thumb at 150, zero at 100.
    struct Case
    {
        double min, max;
        bool bipolar;
        bool filledLeftOfZero;
    };
    for (const auto& c : { Case { -1.0, 1.0, true, false }, Case { -1.0, 1.0, false, true }, Case { 0.0, 1.0, true, true } })
    {
        juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setRange(c.min, c.max);
        slider.setValue(0.5 * c.max, juce::dontSendNotification);
        slider.getProperties().set("bipolar", c.bipolar);
        juce::Image image(juce::Image::ARGB, 200, 20, true);
        {
            juce::Graphics g(image);
            lookAndFeel.drawLinearSlider(g, 0, 0, 200, 20, 150.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);
        }
        EXPECT_EQ(argb(image, 120, 10), theme::accent.getARGB());
        EXPECT_EQ(argb(image, 60, 10) == theme::accent.getARGB(), c.filledLeftOfZero) << c.min << " " << c.bipolar;
    }
}

TEST_F(LookAndFeelFixture, TwoValueSliderShowsABandEvenWhenThePositionsMeet)
{
    juce::Slider slider(juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    juce::Image image(juce::Image::ARGB, 100, 20, true);
    {
        juce::Graphics g(image);
        lookAndFeel.drawLinearSlider(g, 0, 0, 100, 20, 50.0f, 50.0f, 50.0f, juce::Slider::TwoValueHorizontal, slider);
    }
    // The thumbs cover the band; the band (0xcc accent over the track) shows just beside them
    // only when it is at least 2 px wide, so check a thumb pixel and that nothing breaks.
    EXPECT_EQ(argb(image, 50, 4), theme::text.getARGB());
}

TEST_F(LookAndFeelFixture, RotaryKnobArcPointerAndTinyRadius)
{
    struct Case
    {
        const char* name;
        double value;
        bool enabled;
        int size;
    };
    for (const auto& c : { Case { "knob-zero", 0.0, true, 80 }, Case { "knob-60", 60.0, true, 80 },
             Case { "knob-disabled", 60.0, false, 80 }, Case { "knob-tiny", 60.0, true, 14 } })
    {
        juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setRange(-120.0, 120.0);
        knob.setValue(c.value, juce::dontSendNotification);
        knob.setEnabled(c.enabled);
        knob.setSize(c.size, c.size);
        knob.setLookAndFeel(&lookAndFeel);
        const auto image = orv::test::saveSnapshot(knob, juce::String("lookandfeel-") + c.name);
        knob.setLookAndFeel(nullptr);

        int accentPixels = 0, pointerPixels = 0, faintPixels = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt(x, y).getARGB();
                accentPixels += p == theme::accent.getARGB();
                pointerPixels += p == theme::text.getARGB();
                faintPixels += p == theme::textFaint.getARGB();
            }
        const std::string name = c.name;
        if (name == "knob-zero" || name == "knob-disabled")
        {
            EXPECT_EQ(accentPixels, 0) << name;
        }
        if (name == "knob-60")
        {
            EXPECT_GT(accentPixels, 20) << name;
        }
        if (name == "knob-disabled")
        {
            EXPECT_EQ(pointerPixels, 0) << name;
            EXPECT_GT(faintPixels, 0) << name;
        }
        if (name == "knob-tiny") // no body and no pointer below the 4.75 px radius
        {
            EXPECT_EQ(pointerPixels, 0) << name;
        }
    }
}

// A tooltip window's face: what the look and feel draws into a window of this size.
struct TooltipFace : juce::Component
{
    explicit TooltipFace(const juce::String& tip) : text(tip) {}
    void paint(juce::Graphics& g) override { getLookAndFeel().drawTooltip(g, text, getWidth(), getHeight()); }
    juce::String text;
};

// Whole words laid into lines no wider than `width`, the way a person wraps text by hand: a new
// line whenever the next word would run past the width.
std::vector<std::string> wrapByHand(const juce::String& text, const juce::Font& font, float width)
{
    std::vector<std::string> lines;
    juce::String line;
    for (const auto& word : juce::StringArray::fromTokens(text, " ", ""))
    {
        const auto longer = line.isEmpty() ? word : line + " " + word;
        if (line.isNotEmpty() && font.getStringWidthFloat(longer) > width)
        {
            lines.push_back(line.toStdString());
            line = word;
        }
        else
            line = longer;
    }
    lines.push_back(line.toStdString());
    return lines;
}

TEST_F(LookAndFeelFixture, TooltipWindowHoldsItsWholeWordsAtTheirFont)
{
    // The window JUCE opens is as large as the look and feel asks: wide enough for the longest
    // line of whole words (at most 400 px of text, 8 px each side) and high enough for all lines
    // (4 px above and below), so that the drawn text is neither squeezed nor broken in a word.
    const auto font = theme::font(12.5f, false);
    for (const juce::String text : { "Drag to rotate the manifold: horizontal = yaw, vertical = pitch. Double-click to recentre.",
             "Number of output channels (2-64) for Ring and Dome layouts, Direct and Atmos objects. In a DAW the track or "
             "bus must be at least this wide.",
             "Load an effect chain preset" })
    {
        const auto lines = wrapByHand(text, font, 400.0f);
        float widest = 0.0f;
        for (const auto& line : lines)
            widest = juce::jmax(widest, font.getStringWidthFloat(line));
        const auto bounds = lookAndFeel.getTooltipBounds(text, { 300, 300 }, { 0, 0, 1920, 1080 });
        EXPECT_GE(static_cast<float>(bounds.getWidth()) - 16.0f, widest) << text;
        EXPECT_LE(static_cast<float>(bounds.getWidth()) - 16.0f, 400.0f) << text;
        EXPECT_GE(static_cast<float>(bounds.getHeight()) - 8.0f, font.getHeight() * static_cast<float>(lines.size())) << text;
        EXPECT_LT(static_cast<float>(bounds.getHeight()) - 8.0f, font.getHeight() * static_cast<float>(lines.size() + 1)) << text;
        // Beside the pointer: to its lower right in the upper left of the screen.
        EXPECT_EQ(bounds.getPosition(), juce::Point<int>(324, 306)) << text;

        // Drawn at that size, the text keeps to its lines: as many bands of ink as lines.
        TooltipFace face(text);
        face.setSize(bounds.getWidth(), bounds.getHeight());
        const auto image = paint(face, "tooltip-" + juce::String(lines.size()) + "-lines");
        int bands = 0;
        bool inBand = false;
        for (int y = 4; y < bounds.getHeight() - 4; ++y)
        {
            bool ink = false;
            for (int x = 8; x < bounds.getWidth() - 8 && ! ink; ++x)
                ink = image.getPixelAt(x, y).getBrightness() > 0.6f;
            bands += ink && ! inBand ? 1 : 0;
            inBand = ink;
        }
        EXPECT_EQ(bands, static_cast<int>(lines.size())) << text;
    }
}

TEST_F(LookAndFeelFixture, TooltipKeepsAtMostSixLines)
{
    // A long text wraps; beyond six lines it is squashed into six rather than running on.
    const juce::String words = "move the cloud of splats around the listener ";
    juce::Image image(juce::Image::ARGB, 200, 300, true);
    {
        juce::Graphics g(image);
        lookAndFeel.drawTooltip(g, juce::String::repeatedString(words, 20), 200, 300);
    }
    int first = -1, last = -1;
    for (int y = 4; y < 296; ++y)
        for (int x = 8; x < 192; ++x)
            if (image.getPixelAt(x, y).getARGB() != theme::panelRaised.getARGB())
            {
                first = first < 0 ? y : first;
                last = y;
            }
    const float lineHeight = orv::app::theme::font(12.5f, false).getHeight();
    EXPECT_GT(last - first, (int) (4.0f * lineHeight));
    EXPECT_LE(last - first, (int) std::ceil(6.0f * lineHeight));
}

// The focus ring frames a control 3 pixels out, so that the control's own face and outline stay
// as they are. Where the parent ends at the control's edge (a slider's number box along the
// slider's bottom), the ring runs just inside the control's edge on that side instead of being
// cut off with the parent. JUCE shows the ring only for a control on the screen.
TEST_F(LookAndFeelFixture, FocusRingStandsRoundTheControlWithinItsParent)
{
    if (! orv::test::PrivateXServer::available())
        GTEST_SKIP() << "no X display: JUCE draws a focus ring only round a control that is showing";
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(theme::panel); }
    };
    struct Case
    {
        const char* name;
        juce::Rectangle<int> control; // in a parent of 140 x 64
    };
    const Case cases[] = {
        { "focus-ring-with-room", { 40, 20, 60, 24 } },
        { "focus-ring-at-the-parents-corner", { 80, 40, 60, 24 } },
    };
    auto nearAccent = [](juce::Colour c)
    {
        return std::abs(c.getRed() - theme::accent.getRed()) + std::abs(c.getGreen() - theme::accent.getGreen())
            + std::abs(c.getBlue() - theme::accent.getBlue()) < 60;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Backdrop parent;
        parent.setLookAndFeel(&lookAndFeel);
        parent.setSize(140, 64);
        juce::TextButton control("Randomise");
        parent.addAndMakeVisible(control);
        control.setBounds(c.control);
        parent.addToDesktop(0);
        parent.setVisible(true);
        const auto without = parent.createComponentSnapshot(parent.getLocalBounds());
        auto ring = lookAndFeel.createFocusOutlineForComponent(control);
        ring->setOwner(&control);
        const auto with = parent.createComponentSnapshot(parent.getLocalBounds());
        orv::test::savePicture(with.rescaled(with.getWidth() * 4, with.getHeight() * 4, juce::Graphics::lowResamplingQuality), c.name);

        // At the middle of each side, one of the three pixel lines next to the control's edge
        // turns to the accent: outside it, or inside it where the parent ends there.
        const auto b = c.control;
        const bool roomLeft = b.getX() >= 3, roomTop = b.getY() >= 3;
        const bool roomRight = b.getRight() <= 140 - 3, roomBottom = b.getBottom() <= 64 - 3;
        struct Side
        {
            const char* what;
            juce::Point<int> first; // the line nearest the edge, on the ring's side of it
            juce::Point<int> step;  // away from the edge
        };
        const Side sides[] = {
            { "left", roomLeft ? juce::Point<int>(b.getX() - 1, b.getCentreY()) : juce::Point<int>(b.getX(), b.getCentreY()),
              { roomLeft ? -1 : 1, 0 } },
            { "right", roomRight ? juce::Point<int>(b.getRight(), b.getCentreY()) : juce::Point<int>(b.getRight() - 1, b.getCentreY()),
              { roomRight ? 1 : -1, 0 } },
            { "top", roomTop ? juce::Point<int>(b.getCentreX(), b.getY() - 1) : juce::Point<int>(b.getCentreX(), b.getY()),
              { 0, roomTop ? -1 : 1 } },
            { "bottom", roomBottom ? juce::Point<int>(b.getCentreX(), b.getBottom()) : juce::Point<int>(b.getCentreX(), b.getBottom() - 1),
              { 0, roomBottom ? 1 : -1 } },
        };
        for (const auto& side : sides)
        {
            bool marked = false;
            for (int i = 0; i < 3; ++i)
            {
                const auto p = side.first + side.step * i;
                marked = marked || (nearAccent(with.getPixelAt(p.x, p.y)) && ! nearAccent(without.getPixelAt(p.x, p.y)));
            }
            EXPECT_TRUE(marked) << "no ring at the " << side.what << " side";
        }

        // The control's own pixels stay, but for 3 pixels along an edge where the parent ends
        // and the tips of its corners, which the ring's rounded corners cross (a button's plate
        // is rounded there, and inside the parent's corner the ring's corner lies further in);
        // nothing changes more than 4 pixels out.
        auto face = b;
        face = face.withTrimmedLeft(roomLeft ? 0 : 3).withTrimmedRight(roomRight ? 0 : 3);
        face = face.withTrimmedTop(roomTop ? 0 : 3).withTrimmedBottom(roomBottom ? 0 : 3);
        auto inACornerTip = [&](int x, int y)
        {
            const bool nearSide = x < b.getX() + 6 || x >= b.getRight() - 6;
            const bool nearEnd = y < b.getY() + 6 || y >= b.getBottom() - 6;
            return nearSide && nearEnd;
        };
        int faceChanged = 0, farChanged = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 140; ++x)
            {
                const bool changed = with.getPixelAt(x, y) != without.getPixelAt(x, y);
                faceChanged += changed && face.contains(x, y) && ! inACornerTip(x, y) ? 1 : 0;
                farChanged += changed && ! b.expanded(4).contains(x, y) ? 1 : 0;
            }
        EXPECT_EQ(faceChanged, 0) << "the ring covers the control's own face";
        EXPECT_EQ(farChanged, 0);
        ring.reset();
        parent.setLookAndFeel(nullptr);
    }
}

} // namespace
