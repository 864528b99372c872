#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/RadialGlow.h"
#include "ui/Theme.h"

#include <glm/glm.hpp>

#include <optional>

namespace orv::app
{

// The 3-D window onto the splat cloud: an orbit camera (drag, wheel, double-click), splats
// coloured by one attribute and brightened by their live level, loudspeakers or objects, the
// listener, and a card with the values of the splat under the pointer. Every 33 ms the timer
// repaints what can have changed: the scene's area, the status line when its text changed and
// the hover card; the whole view only when the camera or the size changed.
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

    // The loudspeakers (Speakers mode) or object directions (the other modes): one projection
    // per entry of the list, and the entries that are drawn.
    struct Markers
    {
        struct Drawn
        {
            int kind, index;
        };
        orv::engine::SpeakerList speakers;
        std::vector<std::array<float, 3>> objects;
        std::vector<Projection> projections;
        std::vector<Drawn> drawn;
    };
    Markers collectMarkers() const;
    // The pixels the scene can cover under this manifold, rotation and markers (every splat at
    // its largest with its strongest glow), within the scene's clip.
    juce::Rectangle<int> sceneExtent(const orv::manifold::GaussianManifold* shownManifold, const glm::mat3& shownRotation,
                                     const Markers& markers) const;
    juce::String statusText(const orv::manifold::GaussianManifold* shownManifold) const;
    juce::Rectangle<int> statusArea() const;
    juce::Rectangle<float> hoverCardArea(int lineCount) const;
    juce::RectangleList<int> hoverCardAreas() const;

private:
    // The static layer and the scene over it, on g (oneToOne: one pixel of g to a pixel of the
    // view). Returns the scene's extent.
    juce::Rectangle<int> paintScene(juce::Graphics& g, bool oneToOne);
    // The scene's draw list: splats, loudspeakers or objects, listener. With glowPixels (the
    // pixels under g, one to one) the glows are blended into them within glowClip; without, g
    // draws them. Returns the scene's extent.
    juce::Rectangle<int> drawScene(juce::Graphics& g, const juce::Image::BitmapData* glowPixels, juce::Rectangle<int> glowClip);
    void drawReferenceRings(juce::Graphics& g) const;
    // Background, frame, heading, reference rings and "FRONT": what only the view's size and
    // the camera change. Painted from an image kept until one of them changes.
    void drawStaticLayer(juce::Graphics& g) const;
    void updateStaticLayer(float scale);
    void paintStaticLayer(juce::Graphics& g) const;

    struct StaticLayerKey
    {
        int width, height;
        float orbitYaw, orbitPitch, zoom;
        bool operator==(const StaticLayerKey& other) const
        {
            return width == other.width && height == other.height && orbitYaw == other.orbitYaw
                && orbitPitch == other.orbitPitch && zoom == other.zoom;
        }
    };
    juce::Image staticLayer;
    std::optional<StaticLayerKey> staticLayerKey;
    float staticLayerScale = 1.0f; // image pixels per view pixel
    // The static layer with the scene over it, composed for each paint over the area it repaints.
    juce::Image sceneImage;
    RadialGlowPainter glowPainter;

    // Where earlier paints drew what can change (scene, hover card) and no later paint has
    // reached, and the status text on screen (empty when a paint reached only part of it). Between camera moves
    // the timer repaints these and where the same things are now, instead of the whole view.
    juce::RectangleList<int> paintedAreas;
    juce::String paintedStatus;

    // What the scene is drawn from, short of the camera and the colouring (which repaint the
    // whole view): the manifold, the render graph, the shown rotation, the pointer, the glow of
    // every splat, the loudspeakers or objects with their meters. Kept from the last paint that
    // reached everything it drew, so that the timer can leave a still picture alone.
    struct FrameInputs
    {
        std::shared_ptr<const orv::manifold::GaussianManifold> manifold;
        const void* graph = nullptr;
        std::vector<float> values;
        juce::StringArray names;
        bool operator==(const FrameInputs& other) const
        {
            return manifold == other.manifold && graph == other.graph && values == other.values && names == other.names;
        }
    };
    FrameInputs frameInputs(std::shared_ptr<const orv::manifold::GaussianManifold> shownManifold) const;
    std::optional<FrameInputs> paintedInputs;
};

} // namespace orv::app
