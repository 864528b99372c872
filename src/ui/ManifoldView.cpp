/*
 * Draws the manifold in a perspective camera the user orbits and zooms: splats, speaker or object
 * markers and the listener's head, painted back to front, with a status line, a colour legend and
 * a hover card. The backdrop and reference rings are cached in `staticLayer`, keyed on size,
 * camera and pixel scale. `paint` takes the manifold and rotation once under the chain lock, and
 * every helper it calls reads those members. At a one-to-one scale the scene is composed in
 * `sceneImage` so glows can be blended straight into its pixels. Each timer tick compares
 * `frameInputs` and the status text with what the last complete paint showed, and repaints only
 * the bounding box of the previously painted areas and the current scene.
 */
#include "ui/ManifoldView.h"

#include "ui/FontCompat.h"
#include "manifold/SplatAttributes.h"
#include "ui/LocalFill.h"
#include "ui/PaintedArea.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orv::app
{

namespace
{
using orv::manifold::radiansPerDegree;
// Heights of the heading strip at the top and the status strip at the bottom. The scene is centred
// in the height left between them.
constexpr int headingHeight = 34;
constexpr int statusHeight = 26;

// One drawable thing in the scene, sorted by `depth` so that farther items are drawn first.
struct Item
{
    float depth;
    int kind; // 0 splat, 1 speaker, 2 listener, 3 object
    int index;
};
constexpr int kindSplat = 0, kindSpeaker = 1, kindListener = 2, kindObject = 3;

// Channels outside 0 to 63 read as silent instead of indexing `outputMeters`.
float meterOf(const OrvAudioProcessor& processor, int channel)
{
    if (channel < 0 || channel > 63)
        return 0.0f;
    return theme::meterPosition(processor.outputMeters[static_cast<size_t>(channel)].load(std::memory_order_relaxed));
}

juce::Path ellipse(float x, float y, float width, float height)
{
    juce::Path path;
    path.addEllipse(x, y, width, height);
    return path;
}

// Height left for the scene. For example, h = 300 gives 300 - 34 - 26 = 240, and h = 50 gives 0
// rather than a negative value.
int availableHeight(int h)
{
    return juce::jmax(juce::jmax(h - headingHeight, 0) - statusHeight, 0);
}
} // namespace

ManifoldView::ManifoldView(OrvAudioProcessor& processorToUse) : processor(processorToUse)
{
    // Item ids are the attribute values themselves: "none" has no item.
    for (int id = 1; id < orv::params::numSplatAttributes; ++id)
        colourBox.addItem(juce::String("Colour: ") + theme::attributeLabel(static_cast<orv::params::SplatAttribute>(id)), id);
    // Shows the current `colourBy` without firing `onChange`.
    colourBox.setSelectedId(colourBy, juce::dontSendNotification);
    colourBox.onChange = [this]
    {
        colourBy = colourBox.getSelectedId();
        repaint();
    };
    colourBox.setTooltip("Colour each splat by one of its attributes");
    addAndMakeVisible(colourBox);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    // A click on the view takes the keyboard focus itself. JUCE would otherwise hand it to the
    // view's first control, the colour box, whose colouring the arrow keys would then change.
    setWantsKeyboardFocus(true);
    // About 30 frames a second; each tick repaints only what may have changed since the last paint.
    startTimer(33);
}

ManifoldView::~ManifoldView()
{
    stopTimer();
}

void ManifoldView::resized()
{
    // A 170-px box 12 px in from the right edge, inside the heading strip.
    colourBox.setBounds(getWidth() - 182, 10, 170, 24);
}

// First checks the camera, then whether anything shown has changed, and only then the smallest
// region to repaint.
void ManifoldView::timerCallback()
{
    // A new camera or size moves the rings, the heading and the legend too.
    if (! staticLayerKey.has_value() || ! (*staticLayerKey == StaticLayerKey { getWidth(), getHeight(), orbitYaw, orbitPitch, zoom }))
    {
        repaint();
        return;
    }
    std::shared_ptr<const orv::manifold::GaussianManifold> current;
    {
        const juce::ScopedLock lock(processor.chainLock);
        current = processor.manifold;
    }
    // Nothing the view shows has moved since it was painted: audio stopped or silent, no spin.
    if (paintedInputs.has_value() && *paintedInputs == frameInputs(current) && statusText(current.get()) == paintedStatus)
        return;
    // Areas drawn by earlier paints are repainted too, so pixels left from a previous frame (a
    // splat that moved away, an old hover card) are cleared.
    auto areas = paintedAreas;
    // The paint comes a few milliseconds after this tick: 8 px more for a spin meanwhile.
    areas.add(sceneExtent(current.get(), processor.getShownRotationMatrix(), collectMarkers()).expanded(8).getIntersection(getLocalBounds().reduced(1)));
    if (statusText(current.get()) != paintedStatus)
        areas.add(statusArea());
    if (hoverIndex >= 0)
        areas.add(hoverCardAreas());
    // One rectangle: a clip made of several would cost every path of the scene more to clip
    // than the few pixels it saves.
    repaint(areas.getBounds());
}

// Hides the hover card during a drag; `mouseMove` sets it again afterwards.
void ManifoldView::mouseDown(const juce::MouseEvent& e)
{
    dragStartPos = e.position;
    dragStartYaw = orbitYaw;
    dragStartPitch = orbitPitch;
    hoverIndex = -1;
}

void ManifoldView::mouseDrag(const juce::MouseEvent& e)
{
    const auto delta = e.position - dragStartPos;
    // 0.008 rad per pixel, so a 100-px drag turns the view by 0.8 rad (about 46 degrees).
    orbitYaw = dragStartYaw + 0.008f * delta.x;
    // Held short of the poles, where the orbit would flip over.
    orbitPitch = juce::jlimit(-1.45f, 1.45f, dragStartPitch + 0.008f * delta.y);
    repaint();
}

void ManifoldView::mouseDoubleClick(const juce::MouseEvent&)
{
    orbitYaw = 0.0f;
    orbitPitch = 0.45f;
    // No repaint here: the timer sees the camera changed and repaints everything at its next tick.
    zoom = 1.0f;
}

void ManifoldView::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // No repaint here either: the next tick notices the new zoom.
    zoom = juce::jlimit(0.5f, 2.5f, zoom * (1.0f + 0.6f * wheel.deltaY));
}

// Picks the splat whose last drawn centre is nearest the pointer within 12 px, so it matches what
// is on screen. On an equal distance the nearer splat (smaller depth) wins. No repaint here:
// `hoverIndex` and `mousePos` are part of `frameInputs`, so the timer notices the change.
void ManifoldView::mouseMove(const juce::MouseEvent& e)
{
    mousePos = e.position;
    float best = 12.0f;
    float bestDepth = 1e9f;
    int result = -1;
    for (size_t i = 0; i < projections.size(); ++i)
    {
        const auto& p = projections[i];
        const float dist = std::hypot(p.x - mousePos.x, p.y - mousePos.y);
        if (dist < best || (dist < 12.0f && juce::approximatelyEqual(dist, best) && p.depth < bestDepth))
        {
            best = dist;
            bestDepth = p.depth;
            result = static_cast<int>(i);
        }
    }
    hoverIndex = result;
}

void ManifoldView::mouseExit(const juce::MouseEvent&)
{
    hoverIndex = -1;
}

ManifoldView::Projection ManifoldView::project(glm::vec3 point) const
{
    const float w = static_cast<float>(getWidth());
    const float a = static_cast<float>(availableHeight(getHeight()));
    const float cy = std::cos(orbitYaw), sy = std::sin(orbitYaw);
    const float cp = std::cos(orbitPitch), sp = std::sin(orbitPitch);
    const float x1 = point.x * cy + point.z * sy;
    const float z1 = point.z * cy - point.x * sy;
    const float y2 = point.y * cp - z1 * sp;
    const float z2 = point.y * sp + z1 * cp;
    const float depth = juce::jmax(3.4f - z2, 0.2f);
    const float scale = 1.05f * zoom * juce::jmin(w, a);
    return { w / 2.0f + x1 * scale / depth, (static_cast<float>(headingHeight) + a / 2.0f) - y2 * scale / depth, depth, 3.4f / depth };
}

// Draws the rounded backdrop, its outline, the heading and the rings. The rings are clipped 1 px
// inside the bounds so they never cover the outline.
void ManifoldView::drawStaticLayer(juce::Graphics& g) const
{
    const int w = getWidth();
    const int h = getHeight();
    const auto bounds = getLocalBounds().toFloat();

    g.setGradientFill(juce::ColourGradient(theme::panel.brighter(0.04f), static_cast<float>(w) / 2.0f, static_cast<float>(h) / 2.0f,
                                           theme::panel.darker(0.25f), 0.0f, 0.0f, true));
    g.fillRoundedRectangle(bounds, 6.0f);
    g.setColour(theme::outline);
    g.drawRoundedRectangle(0.5f, 0.5f, juce::jmax(static_cast<float>(w) - 1.0f, 0.0f), juce::jmax(static_cast<float>(h) - 1.0f, 0.0f), 6.0f, 1.0f);

    theme::drawHeading(g, "Manifold View", { 12, 0, juce::jmax(w - 24, 0), juce::jmin(h, headingHeight) }, theme::textDim);

    const juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(getLocalBounds().reduced(1));
    drawReferenceRings(g);
}

// Rebuilds the layer only when the size, the camera or the pixel scale has changed. At scale 2 a
// 600x300 view gives a 1200x600 image.
void ManifoldView::updateStaticLayer(float scale)
{
    const StaticLayerKey key { getWidth(), getHeight(), orbitYaw, orbitPitch, zoom };
    if (staticLayerKey.has_value() && *staticLayerKey == key && juce::approximatelyEqual(staticLayerScale, scale))
        return;
    // Cached: the backdrop and reference rings change only with the camera or the size, and
    // are not worth redrawing under every tick's repaint. Drawn at the pixel density of the
    // context it is painted to, so that it is as sharp there as if drawn in place.
    staticLayer = juce::Image(juce::Image::ARGB, juce::jmax(1, juce::roundToInt(static_cast<float>(getWidth()) * scale)),
                              juce::jmax(1, juce::roundToInt(static_cast<float>(getHeight()) * scale)), true, juce::SoftwareImageType());
    juce::Graphics layerGraphics(staticLayer);
    layerGraphics.addTransform(juce::AffineTransform::scale(scale));
    drawStaticLayer(layerGraphics);
    staticLayerKey = key;
    staticLayerScale = scale;
}

void ManifoldView::paintStaticLayer(juce::Graphics& g) const
{
    // One image pixel to one pixel of the context. The translucent rounded corners come out
    // blended as if drawn in place.
    const juce::Graphics::ScopedSaveState state(g);
    g.setOpacity(1.0f); // an image is drawn with the current colour's alpha
    // Scaling by 1 / scale maps the layer's pixels back onto the view's coordinates.
    g.drawImageTransformed(staticLayer, juce::AffineTransform::scale(1.0f / staticLayerScale));
}

// Order: refresh the cached layer, take the manifold, prune `paintedAreas`, draw the scene, then
// the status line, the legend and the hover card, and finally record the inputs if everything
// shown was repainted.
void ManifoldView::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (getLocalBounds().isEmpty())
        return;

    // A context that maps the view one to one onto pixels: any window at its usual density.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Only at scale 1 does `paintScene` compose in `sceneImage`; at any other scale it draws on
    // the context directly.
    const bool oneToOne = juce::approximatelyEqual(scale, 1.0f);
    updateStaticLayer(oneToOne ? 1.0f : scale);
    {
        const juce::ScopedLock lock(processor.chainLock);
        manifold = processor.manifold;
    }
    rotation = processor.getShownRotationMatrix();
    auto inputs = frameInputs(manifold);

    // Areas that `paintReaches` reports as reached are drawn afresh now and dropped from the list;
    // the others are still on screen and stay in it.
    juce::RectangleList<int> stillShown;
    for (const auto& area : paintedAreas)
        if (! paintReaches(g, area))
            stillShown.add(area);
    paintedAreas.swapWith(stillShown);
    // True only if no earlier area is still outstanding.
    bool reachedAll = paintedAreas.isEmpty();

    const auto extent = paintScene(g, oneToOne);
    paintedAreas.add(extent);
    reachedAll = reachedAll && paintReaches(g, extent);

    // Status line.
    const auto status = statusArea();
    const auto text = statusText(manifold.get());
    // The text is recorded only when this paint reaches the whole strip. A partial repaint that
    // touches the strip clears the record, so the next tick repaints it.
    if (paintReaches(g, status))
        paintedStatus = text;
    else if (g.clipRegionIntersects(status))
        paintedStatus.clear();
    g.setColour(theme::textDim);
    g.setFont(theme::font(11.5f, false));
    g.drawText(text, status, juce::Justification::centredLeft, true);

    // Colour legend at the right end of the status strip.
    const float contentWidth = static_cast<float>(juce::jmax(w - 24, 0));
    const float legendWidth = juce::jmin(contentWidth, 150.0f);
    const float legendLeft = 12.0f + contentWidth - legendWidth;
    const float barTop = static_cast<float>(h - juce::jmin(h, statusHeight) + 8);
    const float barHeight = static_cast<float>(juce::jmax(juce::jmin(h, statusHeight) - 16, 0));
    const float barWidth = juce::jmin(legendWidth, 90.0f);
    const float barLeft = legendLeft + legendWidth - barWidth;
    // One-pixel columns, coloured from 0 up to 89/90 along the ramp.
    for (int i = 0; i < static_cast<int>(barWidth); ++i)
    {
        g.setColour(theme::splatColour(juce::jmin(static_cast<float>(i) / barWidth, 1.0f)));
        g.fillRect(barLeft + static_cast<float>(i), barTop, 1.0f, barHeight);
    }
    g.setColour(theme::textFaint);
    g.setFont(theme::font(10.5f, false));
    // The "0" gets at most 14 px to the left of the bar.
    const float zeroWidth = juce::jmin(legendWidth - barWidth, 14.0f);
    g.drawText("0", juce::Rectangle<float>(barLeft - zeroWidth, barTop, zeroWidth, barHeight), juce::Justification::centredRight, true);
    g.drawText("1", juce::Rectangle<float>(barLeft + barWidth + 3.0f, barTop, 10.0f, barHeight), juce::Justification::centredLeft, true);

    // The index is checked against the manifold taken in this paint, which may have fewer splats
    // than when the pointer moved.
    if (hoverIndex >= 0 && manifold != nullptr && hoverIndex < static_cast<int>(manifold->splats.size()))
    {
        drawHoverCard(g);
        for (const auto& card : hoverCardAreas())
        {
            paintedAreas.add(card);
            reachedAll = reachedAll && paintReaches(g, card);
        }
    }
    // Inputs are recorded only after a complete paint. Otherwise they are reset, so the next tick
    // always finds a difference and repaints.
    if (reachedAll)
        paintedInputs = std::move(inputs);
    else
        paintedInputs.reset();
}

// Collects into one value everything a frame depends on: rotation, hover, pointer, graph,
// per-splat levels, marker positions, meters and speaker names. `timerCallback` compares it with
// `paintedInputs`.
ManifoldView::FrameInputs ManifoldView::frameInputs(std::shared_ptr<const orv::manifold::GaussianManifold> shownManifold) const
{
    FrameInputs inputs;
    const auto shown = processor.getShownRotation();
    inputs.values = { shown.yaw, shown.pitch, shown.roll, static_cast<float>(hoverIndex), mousePos.x, mousePos.y };
    // The graph pointer is read with acquire ordering.
    const auto* graph = processor.engine.currentGraph.load(std::memory_order_acquire);
    inputs.graph = graph;
    // Levels are taken only when there is one voice per splat, the same condition `drawScene` uses
    // for `levelsUsed`.
    if (graph != nullptr && shownManifold != nullptr && graph->voices.size() == shownManifold->splats.size())
        for (const auto& voice : graph->voices)
        {
            // A splat glows only above 0.05.
            const float m = theme::meterPosition(voice->level.load(std::memory_order_relaxed));
            inputs.values.push_back(m > 0.05f ? m : 0.0f);
        }
    // The hovered voice's raw level is included because the card shows it in dB, which changes
    // even below the glow threshold.
    if (graph != nullptr && hoverIndex >= 0 && hoverIndex < static_cast<int>(graph->voices.size()))
        inputs.values.push_back(graph->voices[static_cast<size_t>(hoverIndex)]->level.load(std::memory_order_relaxed));
    const auto markers = collectMarkers();
    for (const auto& p : markers.projections)
        inputs.values.insert(inputs.values.end(), { p.x, p.y });
    for (const auto& drawn : markers.drawn)
        inputs.values.push_back(meterOf(processor, drawn.index));
    for (const auto& speaker : markers.speakers)
        inputs.names.add(speaker.name);
    inputs.manifold = std::move(shownManifold);
    return inputs;
}

// For example, h = 300 and w = 600 give {12, 274, 576, 26}.
juce::Rectangle<int> ManifoldView::statusArea() const
{
    const int h = getHeight();
    return { 12, h - juce::jmin(h, statusHeight), juce::jmax(getWidth() - 24, 0), juce::jmin(h, statusHeight) };
}

// Rotation angles are rounded to whole degrees, so a change smaller than that does not alter the
// text.
juce::String ManifoldView::statusText(const orv::manifold::GaussianManifold* shown) const
{
    const auto rotationNow = processor.getShownRotation();
    const size_t splats = shown != nullptr ? shown->splats.size() : 0;
    const size_t hubs = shown != nullptr ? shown->hubCentres.size() : 0;
    const juce::String dot = juce::String::fromUTF8("\xc2\xb7");
    const juce::String degree = juce::String::fromUTF8("\xc2\xb0");
    return juce::String(static_cast<int>(splats)) + " splats  " + dot + "  " + juce::String(static_cast<int>(hubs)) + " hubs  " + dot + "  yaw "
         + juce::String(juce::roundToInt(rotationNow.yaw)) + degree + "  pitch " + juce::String(juce::roundToInt(rotationNow.pitch))
         + degree + "  roll " + juce::String(juce::roundToInt(rotationNow.roll)) + degree;
}

// The screen rectangle the scene can touch, clipped to 1 px inside the view. `paint` records it
// and `timerCallback` repaints it.
juce::Rectangle<int> ManifoldView::sceneExtent(const orv::manifold::GaussianManifold* shownManifold, const glm::mat3& shownRotation,
                                               const Markers& markers) const
{
    // The listener: a 7-px head with its outline, and the nose.
    const auto head = project({ 0.0f, 0.0f, 0.0f });
    const auto nose = project({ 0.0f, 0.0f, -0.16f });
    auto extent = juce::Rectangle<float>(head.x - 9.0f, head.y - 9.0f, 18.0f, 18.0f)
                      .getUnion(juce::Rectangle<float>(nose.x - 2.0f, nose.y - 2.0f, 4.0f, 4.0f));

    if (shownManifold != nullptr && ! shownManifold->splats.empty())
    {
        // Splat centres and the hub ends of their lines, then room for the largest splat (16 px,
        // stretched 1.9 times, outlined) or its strongest glow (16 px x 3.8).
        const auto first = project(shownRotation * shownManifold->splats.front().position);
        float left = first.x, right = first.x, top = first.y, bottom = first.y;
        auto include = [&](glm::vec3 point)
        {
            const auto p = project(shownRotation * point);
            left = juce::jmin(left, p.x);
            right = juce::jmax(right, p.x);
            top = juce::jmin(top, p.y);
            bottom = juce::jmax(bottom, p.y);
        };
        for (const auto& splat : shownManifold->splats)
            include(splat.position);
        for (const auto& hub : shownManifold->hubCentres)
            include(hub);
        // 62 px covers the widest splat body or glow around the outermost centre.
        extent = extent.getUnion(juce::Rectangle<float>::leftTopRightBottom(left, top, right, bottom).expanded(62.0f));
    }

    for (const auto& drawn : markers.drawn)
    {
        // `projections` has one entry per speaker or object, including ones that are not drawn, so
        // `drawn.index` indexes it directly.
        const auto& p = markers.projections[static_cast<size_t>(drawn.index)];
        // A speaker's square at its widest outline with the name above it; an object's diamond at
        // its widest mitred outline with the number above it.
        extent = extent.getUnion(drawn.kind == kindSpeaker ? juce::Rectangle<float>(p.x - 21.0f, p.y - 19.0f, 42.0f, 27.0f)
                                                           : juce::Rectangle<float>(p.x - 16.0f, p.y - 20.0f, 32.0f, 31.0f));
    }
    return extent.getSmallestIntegerContainer().getIntersection(getLocalBounds().reduced(1));
}

// Plane 0 lies in x-z, plane 1 in x-y and plane 2 in y-z. There are 97 points because i = 96
// returns to angle 2 pi and closes each ring.
void ManifoldView::drawReferenceRings(juce::Graphics& g) const
{
    // Reference rings around the listener: horizontal, frontal and median.
    struct Ring
    {
        int plane;
        juce::Colour colour;
        float thickness;
    };
    for (const auto& ring : { Ring { 0, theme::outline.brighter(0.25f), 1.2f }, Ring { 1, theme::outline, 0.8f },
             Ring { 2, theme::outline, 0.8f } })
    {
        juce::Path path;
        for (int i = 0; i <= 96; ++i)
        {
            const float a = static_cast<float>(i) * juce::MathConstants<float>::twoPi / 96.0f;
            const float c = std::cos(a), s = std::sin(a);
            const glm::vec3 point = ring.plane == 0 ? glm::vec3(c, 0.0f, s) : (ring.plane == 1 ? glm::vec3(c, s, 0.0f) : glm::vec3(0.0f, s, c));
            const auto p = project(point);
            if (i == 0)
                path.startNewSubPath(p.x, p.y);
            else
                path.lineTo(p.x, p.y);
        }
        g.setColour(ring.colour);
        g.strokePath(path, juce::PathStrokeType(ring.thickness));
    }

    // Front is -z, the same direction speakers at azimuth 0 project to, placed a little below the
    // horizontal ring.
    const auto front = project({ 0.0f, -0.2f, -1.05f });
    g.setColour(theme::textFaint);
    g.setFont(theme::font(10.5f, true));
    g.drawText("FRONT", juce::Rectangle<float>(front.x - 30.0f, front.y - 7.0f, 60.0f, 14.0f), juce::Justification::centred, true);
}

// In speaker mode, LFE speakers and speakers past the processor's output channel count get an
// empty projection and no marker, so indices stay aligned with `speakers`. Positions sit at radius
// 1.22, outside the unit rings; positive azimuth goes to -x.
ManifoldView::Markers ManifoldView::collectMarkers() const
{
    Markers markers;
    if (processor.outputMode() == OrvAudioProcessor::OutputMode::speakers)
    {
        markers.speakers = processor.getCurrentSpeakers();
        const int outputs = processor.getTotalNumOutputChannels();
        for (size_t i = 0; i < markers.speakers.size(); ++i)
        {
            const auto& speaker = markers.speakers[i];
            if (speaker.lfe || static_cast<int>(i) >= outputs)
            {
                markers.projections.push_back({});
                continue;
            }
            const float az = speaker.azimuthDeg * radiansPerDegree;
            const float el = speaker.elevationDeg * radiansPerDegree;
            markers.projections.push_back(project(1.22f * glm::vec3(-std::sin(az) * std::cos(el), std::sin(el), -std::cos(az) * std::cos(el))));
            markers.drawn.push_back({ kindSpeaker, static_cast<int>(i) });
        }
    }
    else
    {
        markers.objects = processor.getObjectDirections();
        for (size_t j = 0; j < markers.objects.size(); ++j)
        {
            const glm::vec3 direction { markers.objects[j][0], markers.objects[j][1], markers.objects[j][2] };
            markers.projections.push_back(project(1.22f * direction));
            // Objects with a direction shorter than 0.5 get a projection but no marker.
            if (glm::length(direction) > 0.5f)
                markers.drawn.push_back({ kindObject, static_cast<int>(j) });
        }
    }
    return markers;
}

// Returns the drawn extent.
juce::Rectangle<int> ManifoldView::paintScene(juce::Graphics& g, bool oneToOne)
{
    // One to one, the backdrop and the scene are composed in an image of the view's own, where
    // the glows are blended straight into the pixels, and reach the screen as one image. Under
    // any other scale the scene is drawn on the context itself, at the context's own resolution.
    const auto sceneClip = getLocalBounds().reduced(1);
    // The part of the view this paint touches. An empty area also takes the direct path.
    const auto area = g.getClipBounds().getIntersection(getLocalBounds());
    if (area.isEmpty() || ! oneToOne)
    {
        paintStaticLayer(g);
        const juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(sceneClip);
        return drawScene(g, nullptr, {});
    }

    // `sceneImage` is reallocated only when the size changes. It is not cleared, because every row
    // of `area` is overwritten below.
    if (sceneImage.getBounds() != getLocalBounds())
        sceneImage = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), false, juce::SoftwareImageType());
    {
        // Valid because at one to one `updateStaticLayer` was given scale 1, so layer pixels match
        // view coordinates. Only rows inside `area` are copied.
        const juce::Image::BitmapData from(staticLayer, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                           juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to(sceneImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                         juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            std::memcpy(to.getLinePointer(y), from.getLinePointer(y), static_cast<size_t>(area.getWidth() * from.pixelStride));
    }
    juce::Rectangle<int> extent;
    {
        // The pixel access is held while `sceneGraphics` draws. Glows write through it, limited to
        // the same clip as the context.
        const juce::Image::BitmapData pixels(sceneImage, juce::Image::BitmapData::readWrite);
        juce::Graphics sceneGraphics(sceneImage);
        sceneGraphics.reduceClipRegion(area.getIntersection(sceneClip));
        extent = drawScene(sceneGraphics, &pixels, area.getIntersection(sceneClip));
    }
    // The layer's rounded corners are translucent: blended here they come out as if drawn in place.
    const juce::Graphics::ScopedSaveState state(g);
    g.setOpacity(1.0f); // an image is drawn with the current colour's alpha
    g.drawImageAt(sceneImage, 0, 0);
    return extent;
}

// Painter's algorithm: every splat, marker and the listener are sorted far to near, then drawn in
// that order.
juce::Rectangle<int> ManifoldView::drawScene(juce::Graphics& g, const juce::Image::BitmapData* glowPixels, juce::Rectangle<int> glowClip)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());

    std::vector<Item> items;
    // A static empty list keeps `splats` a valid reference when there is no manifold.
    static const std::vector<orv::manifold::GaussianSplat> noSplats;
    const auto& splats = manifold != nullptr ? manifold->splats : noSplats;
    // The projections are kept for `mouseMove`'s hit test.
    projections.resize(splats.size());
    items.reserve(splats.size() + 66);
    for (size_t i = 0; i < splats.size(); ++i)
    {
        projections[i] = project(rotation * splats[i].position);
        items.push_back({ projections[i].depth, kindSplat, static_cast<int>(i) });
    }

    const auto markers = collectMarkers();
    const auto& others = markers.projections;
    const auto& speakers = markers.speakers;
    const auto& objects = markers.objects;
    for (const auto& drawn : markers.drawn)
        items.push_back({ others[static_cast<size_t>(drawn.index)].depth, drawn.kind, drawn.index });
    // The listener sits at the origin's depth of 3.4.
    items.push_back({ 3.4f, kindListener, 0 });
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.depth > b.depth; });

    const auto* graph = processor.engine.currentGraph.load(std::memory_order_acquire);
    const bool levelsUsed = graph != nullptr && manifold != nullptr && graph->voices.size() == splats.size();
    // Lines to hubs appear only with more splats than hubs; 64 hubs with one splat each draw none.
    const bool hubLines = manifold != nullptr && splats.size() > manifold->hubCentres.size();
    const int hubCount = manifold != nullptr ? static_cast<int>(manifold->hubCentres.size()) : 0;
    orv::params::AttributeValues attributes {};

    for (const auto& item : items)
    {
        if (item.kind == kindListener)
        {
            const auto a = project({ 0.0f, 0.0f, 0.0f });
            const auto b = project({ 0.0f, 0.0f, -0.16f });
            // The head radius is 7 px at the origin's depth.
            const float r = 7.0f * a.perspective;
            juce::Path head;
            head.addEllipse(a.x - r, a.y - r, 2.0f * r, 2.0f * r);
            g.setColour(theme::panelRaised);
            fillPathLocally(g, head);
            g.setColour(theme::text.withAlpha(static_cast<juce::uint8>(0xd9)));
            strokePathLocally(g, head, juce::PathStrokeType(1.4f));
            drawLineLocally(g, { a.x, a.y, b.x, b.y }, 2.0f);
        }
        else if (item.kind == kindObject)
        {
            const auto& p = others[static_cast<size_t>(item.index)];
            const float m = meterOf(processor, item.index);
            const float half = 6.0f + 2.0f * m;
            juce::Path diamond;
            diamond.addQuadrilateral(p.x, p.y - half, p.x + half, p.y, p.x, p.y + half, p.x - half, p.y);
            g.setColour(theme::panelRaised);
            fillPathLocally(g, diamond);
            g.setColour(theme::binding.withAlpha(0.4f + 0.6f * m));
            strokePathLocally(g, diamond, juce::PathStrokeType(1.3f + 1.2f * m));
            // Numbers and names are skipped in dense layouts: more than 32 objects or 24 speakers.
            if (objects.size() <= 32)
            {
                g.setColour(theme::textDim);
                g.setFont(theme::font(9.5f, false));
                g.drawText(juce::String(item.index + 1), juce::Rectangle<float>(p.x - 15.0f, p.y - 19.0f, 30.0f, 12.0f),
                           juce::Justification::centred, true);
            }
        }
        else if (item.kind == kindSpeaker)
        {
            const auto& p = others[static_cast<size_t>(item.index)];
            const float m = meterOf(processor, item.index);
            g.setColour(theme::panelRaised);
            juce::Path square;
            square.addRoundedRectangle(p.x - 5.0f, p.y - 5.0f, 10.0f, 10.0f, 2.5f);
            fillPathLocally(g, square);
            g.setColour(theme::accent.withAlpha(0.35f + 0.65f * m));
            strokePathLocally(g, square, juce::PathStrokeType(1.2f + 1.5f * m));
            if (speakers.size() <= 24)
            {
                g.setColour(theme::textDim);
                g.setFont(theme::font(10.0f, false));
                g.drawText(speakers[static_cast<size_t>(item.index)].name, juce::Rectangle<float>(p.x - 20.0f, p.y - 18.0f, 40.0f, 12.0f),
                           juce::Justification::centred, true);
            }
        }
        else
        {
            const auto& p = projections[static_cast<size_t>(item.index)];
            const auto& splat = splats[static_cast<size_t>(item.index)];
            orv::params::computeAttributes(splat, rotation, hubCount, attributes);
            // `colourBy` is clamped to indices 0 to 12 of the attribute values.
            const float v = orv::params::clamp01(attributes[static_cast<size_t>(juce::jlimit(0, 12, colourBy))]);
            const auto colour = theme::splatColour(v);
            // 1 at depth 2.4 or nearer, 0 at 4.4 or farther; depth 3.4 gives 0.5.
            const float shade = juce::jlimit(0.0f, 1.0f, (4.4f - p.depth) / 2.0f);
            const float meanScale = (splat.scale.x + splat.scale.y + splat.scale.z) / 3.0f;
            // Example: zoom 1, min(w, h) = 300, perspective 1, mean scale 0.5 gives 300 / 520 *
            // 6.1 = 3.5 px. The result is clamped to 2 to 16 px.
            const float r = juce::jlimit(2.0f, 16.0f, zoom * juce::jmin(w, h) / 520.0f * p.perspective * (2.6f + 7.0f * meanScale));
            // For example, shade 0.5 and facing 0.5 give 0.625.
            const float alpha = 0.25f + 0.5f * shade + 0.25f * attributes[static_cast<size_t>(orv::params::SplatAttribute::facing)];

            if (hubLines && splat.hubIndex >= 0 && splat.hubIndex < hubCount)
            {
                const auto hub = project(rotation * manifold->hubCentres[static_cast<size_t>(splat.hubIndex)]);
                g.setColour(colour.withAlpha(0.12f * alpha));
                drawLineLocally(g, { hub.x, hub.y, p.x, p.y }, 1.0f);
            }
            if (levelsUsed)
            {
                const float m = theme::meterPosition(graph->voices[static_cast<size_t>(item.index)]->level.load(std::memory_order_relaxed));
                if (m > 0.05f)
                {
                    // For example, r = 4 and m = 0.5 give a glow radius of 10.8 px.
                    const float glow = r * (1.6f + 2.2f * m);
                    const auto glowColour = colour.withAlpha(0.55f * m * alpha);
                    if (glowPixels != nullptr)
                    {
                        glowPainter.blend(*glowPixels, glowClip, { p.x, p.y }, glow, glowColour);
                    }
                    else
                    {
                        g.setGradientFill(juce::ColourGradient(glowColour, p.x, p.y, glowColour.withAlpha(0.0f), p.x + glow, p.y, true));
                        fillPathLocally(g, ellipse(p.x - glow, p.y - glow, 2.0f * glow, 2.0f * glow));
                    }
                }
            }
            // Eccentricity 0 gives a circle, and 1 gives an ellipse 1.9 times wider and 1 / 1.9 as
            // tall. The body is then turned by `random` full turns.
            const float k = 1.0f + 0.9f * splat.eccentricity;
            juce::Path body;
            body.addEllipse(p.x - r * k, p.y - r / k, 2.0f * r * k, 2.0f * r / k);
            body.applyTransform(juce::AffineTransform::rotation(splat.random * juce::MathConstants<float>::twoPi, p.x, p.y));
            g.setColour(colour.withMultipliedBrightness(0.55f + 0.45f * shade).withAlpha(alpha));
            fillPathLocally(g, body);
            if (item.index == hoverIndex)
            {
                g.setColour(theme::text);
                strokePathLocally(g, body, juce::PathStrokeType(1.5f));
            }
        }
    }
    // Uses the same rotation and markers that were drawn, so the extent matches the pixels.
    return sceneExtent(manifold.get(), rotation, markers);
}

juce::StringArray ManifoldView::hoverCardLines() const
{
    juce::StringArray lines;
    if (manifold == nullptr || hoverIndex < 0 || hoverIndex >= static_cast<int>(manifold->splats.size()))
        return lines;
    const auto& splat = manifold->splats[static_cast<size_t>(hoverIndex)];
    const auto attributes = orv::params::computeAttributes(splat, rotation, static_cast<int>(manifold->hubCentres.size()));
    const auto rotated = rotation * splat.position;
    // Same convention as the speakers: a point at (0, 0, -1) is 0 degrees and (-1, 0, 0) is 90.
    // Elevation clamps y so asin stays defined.
    const int azimuth = juce::roundToInt(std::atan2(-rotated.x, -rotated.z) / radiansPerDegree);
    const int elevation = juce::roundToInt(std::asin(juce::jlimit(-1.0f, 1.0f, rotated.y)) / radiansPerDegree);

    // Labels are padded to 14 characters so the values line up in the monospaced font.
    auto row = [](const char* label, const juce::String& value) { return juce::String(label).paddedRight(' ', 14) + value; };
    auto twoDecimals = [](float v) { return juce::String(v, 2); };
    using A = orv::params::SplatAttribute;
    lines.add("Splat " + juce::String(hoverIndex + 1) + "   hub " + juce::String(splat.hubIndex + 1));
    for (const auto attribute : { A::density, A::eccentricity, A::shColor, A::curvature, A::facing })
        lines.add(row(theme::attributeLabel(attribute), twoDecimals(attributes[static_cast<size_t>(attribute)])));
    const juce::String degree = juce::String::fromUTF8("\xc2\xb0");
    lines.add(row("Direction", juce::String(azimuth) + degree + " / " + juce::String(elevation) + degree));

    const auto* graph = processor.engine.currentGraph.load(std::memory_order_acquire);
    if (graph != nullptr && hoverIndex < static_cast<int>(graph->voices.size()))
    {
        const float level = graph->voices[static_cast<size_t>(hoverIndex)]->level.load(std::memory_order_relaxed);
        // For example, level 0.5 gives -6.0 dB. Silence and anything below -90 dB show -90.
        const float db = level > 0.0f ? juce::jmax(20.0f * std::log10(level), -90.0f) : -90.0f;
        lines.add(row("Level", juce::String(db, 1) + " dB"));
    }
    return lines;
}

// Both sizes are returned because the level line depends on the graph at paint time, and a flip
// can put each size on a different side.
juce::RectangleList<int> ManifoldView::hoverCardAreas() const
{
    // 7 lines, or 8 with the level; the two may sit on different sides of the pointer.
    juce::RectangleList<int> areas;
    for (const int lines : { 7, 8 })
        areas.add(hoverCardArea(lines).getSmallestIntegerContainer().expanded(1));
    return areas;
}

// The card is 12 + 15 px per line tall, 132 px for 8 lines. It flips left (184 = 170 + 14) or up
// when it would come within 6 px of the right or bottom edge.
juce::Rectangle<float> ManifoldView::hoverCardArea(int lineCount) const
{
    const float cardWidth = 170.0f;
    const float cardHeight = 12.0f + 15.0f * static_cast<float>(lineCount);
    float x = mousePos.x + 14.0f;
    float y = mousePos.y + 10.0f;
    if (x + cardWidth > static_cast<float>(getWidth()) - 6.0f)
        x = mousePos.x - 184.0f;
    if (y + cardHeight > static_cast<float>(getHeight()) - 6.0f)
        y = mousePos.y - cardHeight - 10.0f;
    return { x, y, cardWidth, cardHeight };
}

void ManifoldView::drawHoverCard(juce::Graphics& g) const
{
    const auto lines = hoverCardLines();
    // Nothing is drawn when `hoverCardLines` returns no lines.
    if (lines.isEmpty())
        return;
    const auto card = hoverCardArea(lines.size());

    g.setColour(theme::background.withAlpha(static_cast<juce::uint8>(0xeb)));
    g.fillRoundedRectangle(card, 5.0f);
    g.setColour(theme::outline);
    g.drawRoundedRectangle(card, 5.0f, 1.0f);

    g.setFont(makeFont(juce::Font::getDefaultMonospacedFontName(), "Regular", 11.0f));
    auto text = card.reduced(8.0f, 6.0f);
    for (int i = 0; i < lines.size(); ++i)
    {
        g.setColour(i == 0 ? theme::text : theme::textDim);
        g.drawText(lines[i], text.removeFromTop(15.0f), juce::Justification::centredLeft, true);
    }
}

} // namespace orv::app
