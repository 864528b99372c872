#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/OrvLookAndFeel.h"
#include "ui/Theme.h"

#include <optional>
#include <utility>

namespace orv::app
{

// A square pad on which one drag sets "yaw" (across) and "pitch" (up); it also rings where the
// spinning manifold actually is. Its timer repaints while the ring's place differs from the one
// last painted: during a spin, and after a drag or "Stop Spin" until the rotation the audio
// thread publishes has reached the parameters (or audio has stopped).
class RotationPad : public juce::Component,
                    public juce::SettableTooltipClient,
                    public juce::Timer
{
public:
    explicit RotationPad(OrvAudioProcessor& processorToUse);
    ~RotationPad() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    // The plot area, right of the "PITCH" strip and above the "YAW" strip.
    juce::Rectangle<float> plotArea() const;
    // The angles a pointer position stands for, each limited to -180..180; none without a plot area.
    std::optional<std::pair<float, float>> anglesAt(juce::Point<float> position) const;
    juce::Point<float> pointFor(float yaw, float pitch) const;

    OrvAudioProcessor& processor;
    juce::ParameterAttachment yawAttachment;
    juce::ParameterAttachment pitchAttachment;
    float yawDeg = 0.0f;
    float pitchDeg = 0.0f;
    bool dragging = false;
    // Where the last paint that reached the whole pad put the spun ring's centre.
    std::optional<juce::Point<float>> paintedSpun;
};

// Rotation pad, roll and the two spin rates, and "Stop Spin".
class MotionPanel : public Panel
{
public:
    explicit MotionPanel(OrvAudioProcessor& processorToUse);
    ~MotionPanel() override;

    void resized() override;
    void stopSpin();

    OrvAudioProcessor& processor;
    RotationPad pad;
    LabelledKnob rollKnob;
    LabelledKnob yawSpinKnob;
    LabelledKnob pitchSpinKnob;
    juce::TextButton stopSpinButton;
};

} // namespace orv::app
