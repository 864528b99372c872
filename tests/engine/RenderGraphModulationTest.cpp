// Effect parameters that follow a splat attribute, through the real render graph while the
// manifold turns: azimuth wraps from 1 to 0 behind the listener, so a parameter bound to it jumps
// across its whole range once a turn, and moves a little every block in between.

#include "RenderGraphTestSupport.h"

#include "effects/EffectRegistry.h"
#include "engine/RenderGraph.h"
#include "manifold/GaussianManifold.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace orv::engine;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double pi = 3.14159265358979323846;

const EffectRegistryEntry& catalogueRow(const char* id)
{
    for (const auto& row : EffectRegistry::all())
        if (row.descriptor.id == id)
            return row;
    throw std::runtime_error(std::string("no effect ") + id);
}

// One splat straight ahead, on one direct output, through a resonant low-pass (Q 16) whose
// cutoff follows the splat's azimuth over the whole 20 Hz .. 20 kHz range.
std::unique_ptr<RenderGraph> azimuthSweptLowPass()
{
    auto slot = orv::test::makeSlot(catalogueRow("filter"), 1);
    const auto& parameters = slot->entry->descriptor.parameters;
    slot->controls[0]->value = parameters[0].range().convertTo0to1(0.0f);  // "Low Pass"
    slot->controls[2]->value = parameters[2].range().convertTo0to1(16.0f); // resonance
    slot->controls[1]->attribute = orv::params::SplatAttribute::azimuth;
    slot->controls[1]->low = 0.0f;
    slot->controls[1]->high = 1.0f;

    GraphSpec spec;
    spec.manifold = orv::test::placedManifold({ orv::test::SplatPlacement {} });
    spec.chain = { slot };
    spec.renderMode = 2;
    spec.numOutputs = 1;
    spec.sampleRate = rate;
    spec.maxBlockSize = blockSize;
    return RenderGraph::build(spec);
}

// Renders the input with the manifold's yaw at yawAt(block), one block at a time; the output
// channel.
template <typename YawOfBlock>
std::vector<float> renderTurning(RenderGraph& graph, const std::vector<float>& input, YawOfBlock&& yawAt)
{
    std::vector<float> out(input.size(), 0.0f);
    for (size_t start = 0, block = 0; start < input.size(); start += blockSize, ++block)
    {
        const int n = static_cast<int>(std::min<size_t>(blockSize, input.size() - start));
        BlockControls controls;
        controls.occlusion = 0.0f;
        controls.rotation = orv::manifold::ManifoldRotator::matrix({ static_cast<float>(yawAt(block)), 0.0f, 0.0f });
        float* channel = out.data() + start;
        graph.render(input.data() + start, &channel, n, controls);
    }
    return out;
}
} // namespace

TEST(RenderGraphModulation, AFilterCutoffBoundToAzimuthStaysNearItsRestPeakWhileTheManifoldTurns)
{
    const auto noise = orv::test::whiteNoise(static_cast<int>(1.2 / 0.05 * rate), 41, 0.5f);

    // At rest, anywhere around the listener: the loudest of 24 positions, once settled.
    double restPeak = 0.0;
    for (int k = 0; k < 24; ++k)
    {
        auto graph = azimuthSweptLowPass();
        const std::vector<float> input(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(rate));
        const auto out = renderTurning(*graph, input, [k](size_t) { return 2.0 * pi * k / 24.0; });
        restPeak = std::max(restPeak, static_cast<double>(orv::test::peak(out, static_cast<int>(rate / 4))));
    }

    // Turning, slowly to quickly, for 1.2 turns or more: every position is passed, the wrap
    // behind at least once.
    for (const double turnsPerSecond : { 0.05, 0.25, 1.0, 4.0 })
    {
        auto graph = azimuthSweptLowPass();
        const double seconds = std::max(1.2 / turnsPerSecond, 1.5);
        const std::vector<float> input(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(seconds * rate));
        const double radiansPerBlock = 2.0 * pi * turnsPerSecond * blockSize / rate;
        const auto out = renderTurning(*graph, input, [&](size_t block) { return radiansPerBlock * static_cast<double>(block); });
        ASSERT_TRUE(orv::test::allFinite(out));
        const double turningPeak = orv::test::peak(out, static_cast<int>(rate / 4));
        EXPECT_LT(orv::test::gainToDb(turningPeak / restPeak), 3.0)
            << turnsPerSecond << " turns per second: peak " << turningPeak << ", at rest at most " << restPeak;
    }
}
