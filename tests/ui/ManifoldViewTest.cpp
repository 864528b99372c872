#include "app_support/JuceTestEnvironment.h"
#include "app_support/MouseEvents.h"
#include "app_support/ProcessorHarness.h"
#include "app_support/Snapshot.h"
#include "ui/ManifoldView.h"
#include "ui/OrvLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using orv::app::ManifoldView;

// The view at its size in the editor's first window, on a processor that never runs audio.
class ManifoldViewFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OrvAudioProcessor>();
        view = std::make_unique<ManifoldView>(*processor);
        view->setLookAndFeel(&lookAndFeel);
        view->setSize(532, 495);
    }

    void TearDown() override
    {
        view->setLookAndFeel(nullptr);
        view.reset();
        processor.reset();
    }

    void setParameter(const char* id, float realValue)
    {
        auto* parameter = processor->apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(realValue));
    }

    juce::Image paint(const juce::String& name) { return orv::test::saveSnapshot(*view, name); }

    orv::app::OrvLookAndFeel lookAndFeel;
    std::unique_ptr<OrvAudioProcessor> processor;
    std::unique_ptr<ManifoldView> view;
};

// The projection written out in double precision from the camera's description.
juce::Point<double> expectedPixel(double x, double y, double z, double yaw, double pitch, double zoom, double w, double h)
{
    const double a = std::max(std::max(h - 34.0, 0.0) - 26.0, 0.0);
    const double x1 = x * std::cos(yaw) + z * std::sin(yaw);
    const double z1 = z * std::cos(yaw) - x * std::sin(yaw);
    const double y2 = y * std::cos(pitch) - z1 * std::sin(pitch);
    const double z2 = y * std::sin(pitch) + z1 * std::cos(pitch);
    const double depth = std::max(3.4 - z2, 0.2);
    const double s = 1.05 * zoom * std::min(w, a);
    return { w / 2.0 + x1 * s / depth, 34.0 + a / 2.0 - y2 * s / depth };
}

TEST_F(ManifoldViewFixture, ProjectionFollowsTheOrbitCameraAndZoom)
{
    struct Camera
    {
        float yaw, pitch, zoom;
    };
    const glm::vec3 points[] = { { 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, -1.0f }, { 1.0f, 0.0f, 0.0f }, { 0.3f, 0.8f, 0.52f } };
    for (const auto& camera : { Camera { 0.0f, 0.45f, 1.0f }, Camera { 1.2f, -0.7f, 2.5f }, Camera { -3.0f, 1.45f, 0.5f } })
    {
        view->orbitYaw = camera.yaw;
        view->orbitPitch = camera.pitch;
        view->zoom = camera.zoom;
        for (const auto& p : points)
        {
            const auto projected = view->project(p);
            const auto expected = expectedPixel(p.x, p.y, p.z, camera.yaw, camera.pitch, camera.zoom, 532.0, 495.0);
            EXPECT_NEAR(projected.x, expected.x, 1e-3) << camera.yaw;
            EXPECT_NEAR(projected.y, expected.y, 1e-3) << camera.yaw;
        }
    }
    // The listener sits at the centre of the scene area, 3.4 units from the camera.
    const auto listener = view->project({ 0.0f, 0.0f, 0.0f });
    EXPECT_FLOAT_EQ(listener.depth, 3.4f);
    EXPECT_FLOAT_EQ(listener.perspective, 1.0f);
    // A view of 60 px or less has no scene height: every point falls on (W/2, 34).
    view->setSize(300, 60);
    const auto flat = view->project({ 0.7f, 0.2f, -0.3f });
    EXPECT_FLOAT_EQ(flat.x, 150.0f);
    EXPECT_FLOAT_EQ(flat.y, 34.0f);
}

TEST_F(ManifoldViewFixture, DragTurnsTheCameraWheelZoomsDoubleClickResets)
{
    const juce::Point<float> start { 200.0f, 200.0f };
    view->mouseDown(orv::test::mouseEventAt(*view, start, start));
    view->mouseDrag(orv::test::mouseEventAt(*view, { 300.0f, 250.0f }, start, true));
    EXPECT_NEAR(view->orbitYaw, 0.8f, 1e-6f);
    EXPECT_NEAR(view->orbitPitch, 0.45f + 0.4f, 1e-6f);
    view->mouseDrag(orv::test::mouseEventAt(*view, { 2000.0f, 2000.0f }, start, true));
    EXPECT_FLOAT_EQ(view->orbitPitch, 1.45f);
    EXPECT_NEAR(view->orbitYaw, 14.4f, 1e-4f); // no wrap
    view->mouseDrag(orv::test::mouseEventAt(*view, { 200.0f, -2000.0f }, start, true));
    EXPECT_FLOAT_EQ(view->orbitPitch, -1.45f);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    const auto e = orv::test::mouseEventAt(*view, start, start);
    view->zoom = 1.0f;
    view->mouseWheelMove(e, wheel);
    EXPECT_FLOAT_EQ(view->zoom, 1.3f);
    for (int i = 0; i < 10; ++i)
        view->mouseWheelMove(e, wheel);
    EXPECT_FLOAT_EQ(view->zoom, 2.5f);
    wheel.deltaY = -5.0f; // a factor below zero gives the lowest zoom
    view->mouseWheelMove(e, wheel);
    EXPECT_FLOAT_EQ(view->zoom, 0.5f);

    view->mouseDoubleClick(e);
    EXPECT_FLOAT_EQ(view->orbitYaw, 0.0f);
    EXPECT_FLOAT_EQ(view->orbitPitch, 0.45f);
    EXPECT_FLOAT_EQ(view->zoom, 1.0f);
}

TEST_F(ManifoldViewFixture, HoverPicksTheNearestSplatAndShowsItsCard)
{
    paint("manifold-view-before-hover");
    ASSERT_EQ(view->projections.size(), 64u);
    // Pick the splat nearest the camera and point just beside it.
    size_t target = 0;
    for (size_t i = 1; i < view->projections.size(); ++i)
        if (view->projections[i].depth < view->projections[target].depth)
            target = i;
    const auto& p = view->projections[target];
    const juce::Point<float> near { p.x + 2.0f, p.y + 1.0f };
    view->mouseMove(orv::test::mouseEventAt(*view, near, near));
    ASSERT_EQ(view->hoverIndex, (int) target);

    const auto lines = view->hoverCardLines();
    ASSERT_EQ(lines.size(), 7); // no graph: no level line
    const auto& splat = view->manifold->splats[target];
    EXPECT_EQ(lines[0], "Splat " + juce::String((int) target + 1) + "   hub " + juce::String(splat.hubIndex + 1));
    EXPECT_TRUE(lines[1].startsWith("Density       "));
    // The density written with two decimals, as the attribute rule gives it (unrotated view).
    const auto attributes = orv::params::computeAttributes(splat, glm::mat3(1.0f), 64);
    EXPECT_EQ(lines[1], "Density       " + juce::String(attributes[1], 2));
    EXPECT_TRUE(lines[6].startsWith("Direction     "));
    paint("manifold-view-hover-card");

    // Far from every splat: nothing is picked; a press clears the hover too.
    const juce::Point<float> corner { 3.0f, 480.0f };
    view->mouseMove(orv::test::mouseEventAt(*view, corner, corner));
    EXPECT_EQ(view->hoverIndex, -1);
    view->mouseMove(orv::test::mouseEventAt(*view, near, near));
    view->mouseDown(orv::test::mouseEventAt(*view, near, near));
    EXPECT_EQ(view->hoverIndex, -1);
}

TEST_F(ManifoldViewFixture, ColourBoxRecolours)
{
    EXPECT_EQ(view->colourBox.getSelectedId(), 3);
    EXPECT_EQ(view->colourBox.getText(), "Colour: SH Colour");
    const auto before = paint("manifold-view-sh-colour");
    view->colourBox.setSelectedId(12, juce::sendNotificationSync);
    EXPECT_EQ(view->colourBy, 12);
    const auto after = paint("manifold-view-height");
    int changed = 0;
    for (int y = 40; y < 460; y += 2)
        for (int x = 0; x < 532; x += 2)
            changed += before.getPixelAt(x, y) != after.getPixelAt(x, y);
    EXPECT_GT(changed, 50);
}

TEST_F(ManifoldViewFixture, SnapshotsInEveryMode)
{
    struct Case
    {
        const char* name;
        float mode;
    };
    for (const auto& c : { Case { "speakers", 0.0f }, Case { "ambisonics", 1.0f }, Case { "direct", 2.0f }, Case { "atmos", 3.0f } })
    {
        setParameter("mode", c.mode);
        paint(juce::String("manifold-view-") + c.name);
    }
}

// With audio playing, every splat glows by its level. At the usual display density the view
// composes its scene in an image of its own and blends the glows straight into its pixels; at
// any other density it draws them with JUCE's gradient fills. Both must show the same glows:
// a picture at twice the density, brought back to the view's size, differs from the usual one
// by a small part of what the glows themselves change.
TEST(ManifoldViewLevels, GlowsAndBackdropLookTheSameAtEveryDisplayDensity)
{
    orv::test::HarnessSetup setup;
    setup.beforePrepare = [](OrvAudioProcessor& p) { orv::test::setParameter(p, "source", 1.0f); }; // pink noise
    orv::test::ProcessorHarness harness(setup);
    auto& processor = harness.processor();
    auto graphRenders = [&]
    {
        const auto* graph = processor.engine.currentGraph.load();
        const juce::ScopedLock lock(processor.chainLock);
        return graph != nullptr && processor.manifold != nullptr && graph->voices.size() == processor.manifold->splats.size()
            && ! graph->voices.empty();
    };
    for (int i = 0; i < 300 && ! graphRenders(); ++i)
    {
        harness.processSilence(harness.blockSize());
        orv::test::runMessageLoopUntil([] { return false; }, 5);
    }
    ASSERT_TRUE(graphRenders());
    // A second of pink noise: the levels the splats glow by have risen.
    for (int i = 0; i < 100; ++i)
        harness.processSilence(harness.blockSize());

    orv::app::OrvLookAndFeel lookAndFeel;
    ManifoldView view(processor);
    view.setLookAndFeel(&lookAndFeel);
    view.setSize(532, 495);
    view.stopTimer();
    const auto usual = orv::test::saveSnapshot(view, "manifold-view-levels");
    const auto dense = orv::test::saveSnapshot(view, "manifold-view-levels-2x", 2.0f);
    // The same moment without levels: no splat glows.
    const auto* graph = processor.engine.currentGraph.load();
    for (const auto& voice : graph->voices)
        voice->level.store(0.0f);
    const auto silent = view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f);
    view.setLookAndFeel(nullptr);

    // Summed channel differences over the scene, between the heading and the status strip,
    // where no text is drawn that the two densities would hint apart.
    auto difference = [&](auto&& colourA, auto&& colourB)
    {
        double sum = 0.0;
        for (int y = 40; y < view.getHeight() - 30; ++y)
            for (int x = 4; x < view.getWidth() - 4; ++x)
            {
                const juce::Colour a = colourA(x, y), b = colourB(x, y);
                sum += std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) + std::abs(a.getBlue() - b.getBlue());
            }
        return sum;
    };
    auto at = [](const juce::Image& image) { return [&image](int x, int y) { return image.getPixelAt(x, y); }; };
    auto denseBroughtBack = [&](int x, int y)
    {
        int r = 0, g = 0, b = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
            {
                const auto c = dense.getPixelAt(2 * x + dx, 2 * y + dy);
                r += c.getRed();
                g += c.getGreen();
                b += c.getBlue();
            }
        return juce::Colour(static_cast<juce::uint8>((r + 2) / 4), static_cast<juce::uint8>((g + 2) / 4), static_cast<juce::uint8>((b + 2) / 4));
    };
    // The backdrop (heading, rings) is drawn at the context's density too, not enlarged from
    // the usual one: the heading's letters are as sharp. Sharpness: the largest step in
    // brightness between neighbouring pixels, which an enlarged picture halves.
    auto sharpness = [](const juce::Image& image, juce::Rectangle<int> area)
    {
        float largest = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x + 1 < area.getRight(); ++x)
                largest = std::max(largest, std::abs(image.getPixelAt(x + 1, y).getBrightness() - image.getPixelAt(x, y).getBrightness()));
        return largest;
    };
    const juce::Rectangle<int> heading(12, 8, 120, 20);
    EXPECT_GT(sharpness(dense, heading * 2), 0.8f * sharpness(usual, heading));

    const double glows = difference(at(usual), at(silent));
    const double densities = difference(at(usual), denseBroughtBack);
    EXPECT_GT(glows, 1.0e5) << "the splats hardly glow";
    EXPECT_LT(densities, 0.25 * glows) << "glows " << glows << ", the two densities " << densities;
}

} // namespace
