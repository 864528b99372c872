#include "ui/MotionPanel.h"

#include "ui/PaintedArea.h"

namespace orv::app
{

namespace
{
constexpr float labelStrip = 16.0f;

juce::RangedAudioParameter& parameterOf(OrvAudioProcessor& processor, const char* id)
{
    return *processor.apvts.getParameter(id);
}
} // namespace

RotationPad::RotationPad(OrvAudioProcessor& processorToUse)
    : processor(processorToUse),
      yawAttachment(parameterOf(processorToUse, "yaw"), [this](float v) { yawDeg = v; repaint(); }, nullptr),
      pitchAttachment(parameterOf(processorToUse, "pitch"), [this](float v) { pitchDeg = v; repaint(); }, nullptr)
{
    yawDeg = 0.0f;
    pitchDeg = 0.0f;
    dragging = false;
    // The attachments were made before the angles above had their start values; only now may they
    // report the parameters' values, or those would be overwritten.
    yawAttachment.sendInitialUpdate();
    pitchAttachment.sendInitialUpdate();
    setMouseCursor(juce::MouseCursor::CrosshairCursor);
    setTooltip("Drag to rotate the manifold: horizontal = yaw, vertical = pitch. Double-click to recentre.");
    // About 30 frames a second for the spun ring; the timer repaints only while the ring moves.
    startTimer(33);
}

RotationPad::~RotationPad()
{
    stopTimer();
}

juce::Rectangle<float> RotationPad::plotArea() const
{
    return { labelStrip, 0.0f, juce::jmax(static_cast<float>(getWidth()) - labelStrip, 0.0f), juce::jmax(static_cast<float>(getHeight()) - labelStrip, 0.0f) };
}

std::optional<std::pair<float, float>> RotationPad::anglesAt(juce::Point<float> position) const
{
    const auto plot = plotArea();
    // A collapsed pad maps no position to an angle.
    if (plot.getWidth() <= 0.0f || plot.getHeight() <= 0.0f)
        return std::nullopt;
    const float yaw = (position.x - labelStrip) / plot.getWidth() * 360.0f - 180.0f;
    const float pitch = (plot.getHeight() - position.y) / plot.getHeight() * 360.0f - 180.0f;
    return std::make_pair(juce::jlimit(-180.0f, 180.0f, yaw), juce::jlimit(-180.0f, 180.0f, pitch));
}

juce::Point<float> RotationPad::pointFor(float yaw, float pitch) const
{
    const auto plot = plotArea();
    return { labelStrip + plot.getWidth() * (yaw + 180.0f) / 360.0f,
             plot.getHeight() - plot.getHeight() * (pitch + 180.0f) / 360.0f };
}

void RotationPad::mouseDown(const juce::MouseEvent& e)
{
    dragging = true;
    // One gesture around the whole drag, so the host records it as a single automation move and
    // undo step, not one per mouse event.
    yawAttachment.beginGesture();
    pitchAttachment.beginGesture();
    // A click alone moves the puck too, not only a drag.
    mouseDrag(e);
}

void RotationPad::mouseDrag(const juce::MouseEvent& e)
{
    if (const auto angles = anglesAt(e.position))
    {
        yawAttachment.setValueAsPartOfGesture(angles->first);
        pitchAttachment.setValueAsPartOfGesture(angles->second);
    }
}

void RotationPad::mouseUp(const juce::MouseEvent&)
{
    // Ends only a gesture this pad began: a host must never see an end without its begin.
    if (! dragging)
        return;
    yawAttachment.endGesture();
    pitchAttachment.endGesture();
    dragging = false;
}

void RotationPad::mouseDoubleClick(const juce::MouseEvent&)
{
    yawAttachment.setValueAsCompleteGesture(0.0f);
    pitchAttachment.setValueAsCompleteGesture(0.0f);
}

void RotationPad::timerCallback()
{
    // The published rotation still moves after the rates are back at 0: a drag or Stop Spin
    // reaches the audio thread a block later, and the fallback to the parameters comes once no
    // block has come for a device period and a late wake-up. Following the ring's place instead
    // of the rates catches all of it, and does nothing once the shown rotation has settled.
    const auto shown = processor.getShownRotation();
    if (paintedSpun != pointFor(shown.yaw, shown.pitch))
        repaint();
}

void RotationPad::paint(juce::Graphics& g)
{
    const auto plot = plotArea();
    const float pw = plot.getWidth();
    const float ph = plot.getHeight();
    // A collapsed layout leaves no plot to draw in (and nothing to divide by).
    if (pw <= 0.0f || ph <= 0.0f)
        return;

    g.setColour(theme::panelRaised);
    g.fillRoundedRectangle(plot, 4.0f);

    for (int i = 1; i <= 7; ++i)
    {
        g.setColour(i == 4 ? theme::outline.brighter(0.5f) : theme::outline);
        g.fillRect(static_cast<float>(juce::roundToInt(labelStrip + pw * static_cast<float>(i) / 8.0f)), 0.0f, 1.0f, ph);
        g.fillRect(labelStrip, static_cast<float>(juce::roundToInt(ph * static_cast<float>(i) / 8.0f)), pw, 1.0f);
    }

    g.setColour(theme::outline);
    g.drawRoundedRectangle(plot, 4.0f, 1.0f);

    const juce::String degree = juce::String::fromUTF8("\xc2\xb0");
    const auto labelFont = theme::font(10.5f, true);
    g.setColour(theme::textFaint);
    g.setFont(labelFont);
    g.drawText("YAW", juce::Rectangle<float>(labelStrip, ph, pw, 16.0f), juce::Justification::centred, true);
    g.drawText("-180" + degree, juce::Rectangle<float>(labelStrip, ph, 60.0f, 16.0f), juce::Justification::centredLeft, true);
    g.drawText("+180" + degree, juce::Rectangle<float>(labelStrip + pw - 60.0f, ph, 60.0f, 16.0f), juce::Justification::centredRight, true);

    // drawText lays text out only horizontally: the vertical label is a glyph path turned a quarter turn.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(labelFont, "PITCH", 0.0f, 0.0f);
    const float textWidth = glyphs.getBoundingBox(0, -1, true).getWidth();
    juce::Path pitchLabel;
    glyphs.createPath(pitchLabel);
    pitchLabel.applyTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi)
                                  .translated(11.0f, ph / 2.0f + textWidth / 2.0f));
    g.fillPath(pitchLabel);

    const auto shown = processor.getShownRotation();
    const auto spun = pointFor(shown.yaw, shown.pitch);
    const auto puck = pointFor(yawDeg, pitchDeg);
    // A repaint of only a part of the pad may not have redrawn the ring: then nothing is known
    // to be on screen, and the timer will ask for a full repaint.
    if (paintReaches(g, getLocalBounds()))
        paintedSpun = spun;
    else
        paintedSpun.reset();
    if (spun.getDistanceFrom(puck) > 2.0f)
    {
        g.setColour(theme::warm.withAlpha(static_cast<juce::uint8>(0x73)));
        g.drawEllipse(spun.x - 7.0f, spun.y - 7.0f, 14.0f, 14.0f, 1.5f);
    }
    g.setColour(theme::warm.withAlpha(static_cast<juce::uint8>(0x40)));
    g.fillEllipse(puck.x - 13.0f, puck.y - 13.0f, 26.0f, 26.0f);
    g.setColour(theme::warm);
    g.fillEllipse(puck.x - 6.0f, puck.y - 6.0f, 12.0f, 12.0f);

    g.setColour(theme::textDim);
    g.setFont(theme::font(11.0f, false));
    g.drawText(juce::String(juce::roundToInt(yawDeg)) + degree + " / " + juce::String(juce::roundToInt(pitchDeg)) + degree,
               juce::Rectangle<float>(22.0f, 4.0f, juce::jmax(pw - 12.0f, 0.0f), juce::jmax(ph - 8.0f, 0.0f)),
               juce::Justification::topRight, true);
}

MotionPanel::MotionPanel(OrvAudioProcessor& processorToUse)
    : Panel("Motion"), processor(processorToUse), pad(processorToUse),
      rollKnob(processorToUse.apvts, "roll", "Roll", theme::warm),
      yawSpinKnob(processorToUse.apvts, "yawRate", "Yaw Spin", theme::warm),
      pitchSpinKnob(processorToUse.apvts, "pitchRate", "Pitch Spin", theme::warm)
{
    addAndMakeVisible(pad);
    addAndMakeVisible(rollKnob);
    addAndMakeVisible(yawSpinKnob);
    addAndMakeVisible(pitchSpinKnob);
    stopSpinButton.setButtonText("Stop Spin");
    stopSpinButton.setTooltip("Zero both spin rates and return to the pad's rotation");
    stopSpinButton.onClick = [this] { stopSpin(); };
    addAndMakeVisible(stopSpinButton);
}

MotionPanel::~MotionPanel() = default;

void MotionPanel::stopSpin()
{
    for (const auto* id : { "yawRate", "pitchRate" })
        if (auto* rate = processor.apvts.getParameter(id))
            rate->setValueNotifyingHost(rate->getDefaultValue());
    // The rotation accumulated by the spin lives on the audio thread: it is asked, not told, to
    // return to the pad's angles, through a flag it reads at its next block.
    processor.recentreRequested.store(true, std::memory_order_release);
}

void MotionPanel::resized()
{
    const auto content = contentArea();
    const int t = content.getY();
    const int cw = content.getWidth();
    const int ch = content.getHeight();
    const int rw = juce::jmin(cw / 2, 210);
    const int lw = cw - rw;

    const int s = juce::jmin(ch, lw - juce::jmin(lw, 10));
    pad.setBounds(12, t + (ch - s) / 2, s, s);

    const int bh = juce::jmin(ch, 26);
    stopSpinButton.setBounds(12 + lw, t + ch - bh, rw, bh);

    const int m = (ch - bh) - juce::jmin(ch - bh, 8);
    const int kw = juce::jmin(cw / 2, 90);
    rollKnob.setBounds(12 + lw + (rw - kw) / 2, t, kw, m / 2);
    yawSpinKnob.setBounds(12 + lw, t + m / 2, rw / 2, m - m / 2);
    pitchSpinKnob.setBounds(12 + lw + rw / 2, t + m / 2, rw - rw / 2, m - m / 2);
}

} // namespace orv::app
