#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/Theme.h"

#include <glm/glm.hpp>

namespace orv::app
{

// The 3-D window onto the splat cloud: an orbit camera (drag, wheel, double-click), splats
// coloured by one attribute and brightened by their live level, loudspeakers or objects, the
// listener, and a card with the values of the splat under the pointer.
class ManifoldView : public juce::Component,
                     public juce::Timer
{
public:
    struct Projection
    {
        float x = 0.0f, y = 0.0f, depth = 1.0f, perspective = 1.0f;
    };

    explicit ManifoldView(OrvAudioProcessor& processorToUse);
    ~ManifoldView() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void drawHoverCard(juce::Graphics& g) const;

    // The one mapping from the listener's frame (facing -z) to the view's pixels.
    Projection project(glm::vec3 point) const;
    // The hover card's lines for the hovered splat (7, or 8 with the live level).
    juce::StringArray hoverCardLines() const;

    OrvAudioProcessor& processor;
    juce::ComboBox colourBox;
    float orbitYaw = 0.0f;
    float orbitPitch = 0.45f;
    float zoom = 1.0f;
    juce::Point<float> dragStartPos;
    float dragStartYaw = 0.0f;
    float dragStartPitch = 0.0f;
    int colourBy = 3;
    int hoverIndex = -1;
    juce::Point<float> mousePos;
    std::shared_ptr<const orv::manifold::GaussianManifold> manifold;
    glm::mat3 rotation { 1.0f };
    std::vector<Projection> projections;

private:
    void drawScene(juce::Graphics& g);
};

} // namespace orv::app
