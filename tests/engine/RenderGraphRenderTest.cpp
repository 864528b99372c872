/*
 * Checks the graph's render path against closed-form models. A graph is built from a GraphSpec
 * (manifold, effect chain, integer render mode, output count) and driven block by block through
 * renderSignal or render with BlockControls (occlusion, spread, rotation). The models cover summed
 * direct voices, linear gain ramps between blocks, a one-pole low-pass for occlusion, SN3D/ACN
 * spherical harmonics and per-speaker gains. Other tests cover level metering, effect bypass and
 * parameter delivery, silencing of non-finite values, and rendering without allocations, frees or
 * locks. Each graph keeps the previous block's gains, so ramp tests must render a first block
 * before the measured one.
 */
#include "RenderGraphTestSupport.h"

#include "engine/RenderGraph.h"
#include "engine/SpeakerLayouts.h"
#include "support/AllocationGuard.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <ostream>
#include <string>

using namespace orv::engine;
using orv::test::ProbeEffect;
using orv::test::SplatPlacement;
using orv::test::hubManifold;
using orv::test::makeSlot;
using orv::test::placedManifold;
using orv::test::probeEntry;
using orv::test::probeOf;
using orv::test::renderSignal;

namespace
{
constexpr double pi = 3.14159265358979323846;
// Sample rate shared by every spec and by the reference filter models, so the test's coefficients
// equal the engine's.
constexpr double rate = 48000.0;

// Front is minus z and back plus z, the same axes ambixComponent assumes (x right, y up, z back).
const glm::vec3 front { 0.0f, 0.0f, -1.0f };
const glm::vec3 back { 0.0f, 0.0f, 1.0f };

// Mode is a plain integer: the realtime suite names 0 speakers, 1 Ambisonics and 2 direct. Every
// graph runs at 48 kHz with a 512-sample block cap unless a test overrides it.
GraphSpec spec(std::shared_ptr<const orv::manifold::GaussianManifold> manifold, int mode, int outputs,
               std::vector<std::shared_ptr<EffectSlot>> chain = {})
{
    GraphSpec s;
    s.manifold = std::move(manifold);
    s.chain = std::move(chain);
    s.renderMode = mode;
    s.numOutputs = outputs;
    s.sampleRate = rate;
    // The cap bounds one render call: a longer request renders only this many samples, as the test
    // of longer requests shows with a cap of 64.
    s.maxBlockSize = 512;
    return s;
}

// The default identity rotation leaves a front source at the front.
BlockControls controlsWith(float occlusion, float spreadRadians = 0.0f, glm::mat3 rotation = glm::mat3(1.0f))
{
    BlockControls c;
    c.occlusion = occlusion;
    c.spreadRadians = spreadRadians;
    c.rotation = rotation;
    return c;
}

std::vector<float> constant(int n, float value) { return std::vector<float>(static_cast<size_t>(n), value); }

// Real spherical harmonic of degree l and order m, SN3D, no Condon-Shortley phase.
double sn3d(int l, int m, double azimuth, double elevation)
{
    // The loop below divides by every integer from l-|m|+1 to l+|m|. For l=2, m=1 it divides by 2
    // and 3, giving ratio 1/6 = 1!/3!. For m=0 it runs no steps and the ratio stays 1.
    const int am = std::abs(m);
    double ratio = 1.0; // (l - |m|)! / (l + |m|)!
    for (int i = l - am + 1; i <= l + am; ++i)
        ratio /= i;
    // SN3D factor sqrt((2 - delta_m0) * ratio). For l=1, m=1: ratio 1/2, so norm is 1.
    const double norm = std::sqrt((m == 0 ? 1.0 : 2.0) * ratio);
    // std::assoc_legendre leaves out the Condon-Shortley phase, as the header says. Its argument
    // is the sine of elevation.
    const double legendre = std::assoc_legendre(static_cast<unsigned>(l), static_cast<unsigned>(am), std::sin(elevation));
    // Non-negative orders take the cosine of |m|·azimuth and negative orders the sine.
    return norm * legendre * (m >= 0 ? std::cos(am * azimuth) : std::sin(am * azimuth));
}

// ACN channel k of a source at unit direction p (x right, y up, z back).
double ambixComponent(int k, const glm::dvec3& p)
{
    // Degree l is floor(sqrt(k)). The 1e-9 keeps a perfect square such as k=4 from rounding to
    // just below 2.
    const int l = static_cast<int>(std::floor(std::sqrt(static_cast<double>(k)) + 1e-9));
    // Order m = k - l² - l. Traced: k=0 gives (0,0), k=1 gives (1,-1), k=3 gives (1,1), k=4 gives
    // (2,-2).
    const int m = k - l * l - l;
    // Maps engine axes to Ambisonic front/left/up: front is minus z and left is minus x. The front
    // direction (0,0,-1) becomes x=1, y=0, z=0, azimuth 0 and elevation 0, so ACN 0 and ACN 3 both
    // come out as 1.
    const double x = -p.z, y = -p.x, z = p.y; // front, left, up
    return sn3d(l, m, std::atan2(y, x), std::atan2(z, std::hypot(x, y)));
}

glm::dvec3 rotated(const glm::mat3& r, const glm::vec3& p)
{
    // Rotates in double so the reference direction adds no float rounding of its own.
    return glm::dmat3(r) * glm::dvec3(p);
}

// One-pole low-pass y += c (x - y) at this cutoff, magnitude at frequency f.
double onePoleMagnitude(double cutoff, double f)
{
    // Coefficient of y += c(x - y) for this cutoff. For 1200 Hz: 2π·1200/48000 ≈ 0.1571,
    // exp(-0.1571) ≈ 0.8546, so c ≈ 0.1454.
    const double c = 1.0 - std::exp(-2.0 * pi * cutoff / rate);
    // Unit phasor e^(-jω) for frequency f at this rate.
    const std::complex<double> z = std::polar(1.0, -2.0 * pi * f / rate);
    // Magnitude of c / (1 - (1 - c)e^(-jω)), the one-pole response at f.
    return std::abs(c / (1.0 - (1.0 - c) * z));
}
} // namespace

// ---- sums, first block and ramps ----

TEST(RenderGraphRender, SixtyFourDirectVoicesOnOneOutputGiveEightTimesTheInput)
{
    // Direct mode with one output puts all 64 voices on channel 0. Each voice carries 1/sqrt(64) =
    // 1/8, so the sum is 64/8 = 8 times the input.
    const auto graph = RenderGraph::build(spec(hubManifold(64), 2, 1));
    const auto input = orv::test::sine(440.0, rate, 2048, 0.5f);
    // 2048 samples in 512-sample blocks make four blocks; the tolerance must hold across every
    // block boundary.
    const auto out = renderSignal(*graph, input, 512, controlsWith(0.0f));
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(out[0][i], 8.0 * input[i], 2e-5) << i;
}

TEST(RenderGraphRender, FirstBlockPlaysAtTheTargetGainsFromTheFirstSample)
{
    // A source to the left and up in first-order Ambisonics: no ramp from silence.
    const auto graph = RenderGraph::build(spec(placedManifold({ SplatPlacement {} }), 1, 4));
    const auto rotation = orv::manifold::ManifoldRotator::matrix({ 0.9f, 0.3f, 0.0f });
    // A single block from a fresh graph: sample 0 must already equal the target, so there is no
    // ramp up from silence.
    const auto out = renderSignal(*graph, constant(512, 1.0f), 512, controlsWith(0.0f, 0.0f, rotation));
    // The default placement sits at the front, so the expected direction is the front turned by
    // the block's rotation.
    const auto p = rotated(rotation, front);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(out[static_cast<size_t>(k)][0], ambixComponent(k, p), 1e-5) << k;
        EXPECT_NEAR(out[static_cast<size_t>(k)][511], ambixComponent(k, p), 1e-5) << k;
    }
}

TEST(RenderGraphRender, GainsRampLinearlyFromLastBlockToTheNewTarget)
{
    const auto graph = RenderGraph::build(spec(placedManifold({ SplatPlacement {} }), 1, 4));
    const auto r1 = orv::manifold::ManifoldRotator::matrix({ 0.2f, 0.0f, 0.0f });
    const auto r2 = orv::manifold::ManifoldRotator::matrix({ 1.4f, -0.5f, 0.0f });
    const int n = 256;
    // This block only establishes r1's gains as the starting point of the next ramp.
    renderSignal(*graph, constant(n, 1.0f), n, controlsWith(0.0f, 0.0f, r1));
    const auto out = renderSignal(*graph, constant(n, 1.0f), n, controlsWith(0.0f, 0.0f, r2));
    const auto p1 = rotated(r1, front), p2 = rotated(r2, front);
    for (int k = 0; k < 4; ++k)
    {
        const double a = ambixComponent(k, p1), b = ambixComponent(k, p2);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(out[static_cast<size_t>(k)][static_cast<size_t>(i)], a + (b - a) * (i + 1) / n, 2e-5)
                << "channel " << k << " sample " << i;
    }
}

TEST(RenderGraphRender, LongerRequestsRenderOnlyOneBlockAndEmptyOnesNothing)
{
    GraphSpec s = spec(hubManifold(4), 2, 2);
    s.maxBlockSize = 64;
    const auto graph = RenderGraph::build(s);
    // Outputs are prefilled with 7 so that untouched samples can be told from written ones.
    std::vector<float> input(100, 1.0f), a(100, 7.0f), b(100, 7.0f);
    float* outs[] = { a.data(), b.data() };
    graph->render(input.data(), outs, 100, controlsWith(0.0f));
    for (int i = 0; i < 64; ++i)
        ASSERT_NE(a[static_cast<size_t>(i)] + b[static_cast<size_t>(i)], 7.0f);
    for (int i = 64; i < 100; ++i)
        ASSERT_EQ(a[static_cast<size_t>(i)], 7.0f);
    // numSamples records the length actually rendered, the cap rather than the request.
    EXPECT_EQ(graph->numSamples, 64);

    std::fill(a.begin(), a.end(), 7.0f);
    // A zero-length request must leave the outputs untouched.
    graph->render(input.data(), outs, 0, controlsWith(0.0f));
    EXPECT_EQ(a[0], 7.0f);
}

TEST(RenderGraphRender, MissingInputIsSilence)
{
    const auto graph = RenderGraph::build(spec(hubManifold(4), 2, 2));
    // Prefilled with 3, so a zero peak proves the outputs were overwritten with silence rather
    // than skipped.
    std::vector<float> a(512, 3.0f), b(512, 3.0f);
    float* outs[] = { a.data(), b.data() };
    graph->render(nullptr, outs, 512, controlsWith(0.0f));
    EXPECT_EQ(orv::test::peak(a) + orv::test::peak(b), 0.0f);
}

// ---- occlusion ----

struct OcclusionCase
{
    // Used as the gtest case name and by the stream operator below.
    const char* name;
    float occlusion;
    glm::vec3 normal;
    double gain;   // expected steady gain
    double cutoff; // expected low-pass cutoff in Hz; 0 = no filtering

    // Lets gtest print a failing case by name instead of as raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const OcclusionCase& c) { return os << c.name; }
};

class RenderGraphOcclusion : public ::testing::TestWithParam<OcclusionCase>
{
};

TEST_P(RenderGraphOcclusion, AttenuatesAndMufflesSplatsTurnedAway)
{
    const auto& c = GetParam();
    // Each frequency gets a fresh graph, so the filter state and gains from one frequency cannot
    // leak into the next.
    for (const double f : { 100.0, 1200.0, 8000.0, 15000.0 })
    {
        const auto graph = RenderGraph::build(spec(placedManifold({ SplatPlacement { front, c.normal } }), 2, 1));
        const int settle = 2048, measure = 9600; // whole periods of every test frequency
        const auto input = orv::test::sine(f, rate, settle + measure);
        const auto out = renderSignal(*graph, input, 512, controlsWith(c.occlusion));
        // Expected amplitude is the steady gain, times the one-pole magnitude only when a cutoff
        // is given.
        const double expected = c.gain * (c.cutoff > 0.0 ? onePoleMagnitude(c.cutoff, f) : 1.0);
        // Amplitude is measured after the settle samples, once the filter transient has died away.
        // The tolerance is 1e-3 absolute plus 1e-3 relative.
        EXPECT_NEAR(orv::test::amplitudeAt(out[0], f, rate, settle), expected, 1e-3 + 1e-3 * expected) << f << " Hz";
        // Voice 0 is the only voice, since there is one placement.
        EXPECT_NEAR(graph->voices[0]->occlusionGain, c.gain, 1e-6);
    }
}

// The cases fit gain 1 - 0.7·amount and cutoff 20000·0.06^amount when the normal faces back. Full
// gives 0.3 at 1200 Hz and half gives 0.65 at about 4899 Hz. A sideways normal at full occlusion
// gives the half values, a front-facing normal gives no change, and amounts above 1 act as 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderGraphOcclusion,
    ::testing::Values(OcclusionCase { "NoneFacingBack", 0.0f, back, 1.0, 0.0 },
                      OcclusionCase { "FullFacingBack", 1.0f, back, 0.3, 1200.0 },
                      OcclusionCase { "HalfFacingBack", 0.5f, back, 0.65, 20000.0 * std::sqrt(0.06) },
                      OcclusionCase { "FullFacingSideways", 1.0f, glm::vec3(1.0f, 0.0f, 0.0f), 0.65,
                                      20000.0 * std::sqrt(0.06) },
                      OcclusionCase { "FullFacingFront", 1.0f, front, 1.0, 0.0 },
                      OcclusionCase { "AboveOneClamps", 3.0f, back, 0.3, 1200.0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderGraphRender, OcclusionGainStartsAtItsTargetAndTheFilterFromZero)
{
    // The source is at the front with its normal facing back, which is the fully turned-away case
    // (gain 0.3, 1200 Hz).
    const auto graph = RenderGraph::build(spec(placedManifold({ SplatPlacement { front, back } }), 2, 1));
    const auto input = orv::test::whiteNoise(512, 3);
    const auto out = renderSignal(*graph, input, 512, controlsWith(1.0f));
    // Same coefficient as onePoleMagnitude at 1200 Hz, about 0.1454.
    const double c = 1.0 - std::exp(-2.0 * pi * 1200.0 / rate);
    double state = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        // The filter state starts at zero while the gain starts at 0.3, so the first sample is
        // 0.3·c·x.
        state += c * (input[i] - state);
        ASSERT_NEAR(out[0][i], 0.3 * state, 1e-5) << i;
    }
}

TEST(RenderGraphRender, OcclusionGainRampsWhenTheAmountChanges)
{
    const auto graph = RenderGraph::build(spec(placedManifold({ SplatPlacement { front, back } }), 2, 1));
    // Settles the voice at occlusion 0, gain 1, with unit input.
    renderSignal(*graph, constant(512, 1.0f), 512, controlsWith(0.0f));
    // Occlusion 0 -> 0.001 keeps the filter off but moves the gain from 1 to 1 - 0.0007.
    const auto out = renderSignal(*graph, constant(512, 1.0f), 512, controlsWith(0.001f));
    // The first sample of the ramp has moved 1/512 of the 0.0007 drop.
    EXPECT_NEAR(out[0][0], 1.0 - 0.0007 / 512.0, 1e-6);
    // Sample 255 is (255 + 1)/512, exactly half way.
    EXPECT_NEAR(out[0][255], 1.0 - 0.0007 * 256.0 / 512.0, 1e-6);
    EXPECT_NEAR(out[0][511], 1.0 - 0.0007, 1e-6);
}

TEST(RenderGraphRender, OcclusionMatchesAReferenceVoiceAcrossChangingBlocks)
{
    // Block lengths that are not multiples of the vector width and an occlusion that changes
    // every block (including below the filter threshold): the output follows a plain
    // double-precision model of the low-pass and the gain ramps sample by sample.
    const auto graph = RenderGraph::build(spec(placedManifold({ SplatPlacement { front, back } }), 2, 1));
    const auto input = orv::test::whiteNoise(2000, 11);
    // The lengths sum to 1233, within the 2000 noise samples. Lengths 13, 7, 1 and 203 are not
    // multiples of the vector width.
    const int lengths[] = { 13, 100, 7, 512, 1, 64, 203, 333 };
    const float occlusions[] = { 0.2f, 0.9f, 0.0f, 0.6f, 1.0f, 0.0005f, 0.35f, 1.0f };

    // A double-precision reference voice: one-pole state and the gain the previous block ended on.
    double state = 0.0, gain = 0.0;
    // Only the first block starts at its target; every later block ramps from the previous target.
    bool first = true;
    size_t at = 0;
    for (size_t b = 0; b < std::size(lengths); ++b)
    {
        const int n = lengths[b];
        const double occlusion = occlusions[b];
        const double target = 1.0 - 0.7 * occlusion; // facing 0
        // At occlusion 0.2 this gives 20000·0.06^0.2 ≈ 20000·0.5697 ≈ 11394 Hz. The 0.45·rate cap,
        // 21600 Hz, is above 20000, so it never binds here.
        const double cutoff = std::min(20000.0 * std::pow(0.06, occlusion), 0.45 * rate);
        // Below 0.001 the model uses c = 1, which makes the state equal the input, so there is no
        // filtering. That covers the 0 and 0.0005 blocks.
        const double c = occlusion < 0.001 ? 1.0 : 1.0 - std::exp(-2.0 * pi * cutoff / rate);
        const double start = first ? target : gain;
        first = false;

        // Takes the next n samples, so the model and the graph see one continuous signal across
        // blocks.
        std::vector<float> block(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at) + n);
        const auto out = renderSignal(*graph, block, n, controlsWith(occlusions[b]));
        for (int i = 0; i < n; ++i)
        {
            state += c * (block[static_cast<size_t>(i)] - state);
            // Linear ramp from the block's start gain to its target, with the same (i + 1)/n step
            // as the spatial gains.
            const double g = start + (target - start) * (i + 1) / n;
            ASSERT_NEAR(out[0][static_cast<size_t>(i)], g * state, 2e-6) << "block " << b << " sample " << i;
        }
        gain = target;
        at += static_cast<size_t>(n);
    }
}

// ---- level ----

TEST(RenderGraphRender, LevelIsThePeakOfTheVoiceAndDecaysPerBlock)
{
    // Direct mode with 64 hub voices on 4 outputs; each voice's level is checked on its own.
    const auto graph = RenderGraph::build(spec(hubManifold(64), 2, 4));
    // The level is an atomic float read outside the render call; this assert stops the build where
    // it would need a lock.
    static_assert(std::atomic<float>::is_always_lock_free);
    const auto input = orv::test::sine(1000.0, rate, 512, 0.5f);
    renderSignal(*graph, input, 512, controlsWith(0.0f));
    // Level is taken from the voice signal before panning, so it equals the input peak rather than
    // peak/8.
    const float peakIn = orv::test::peak(input);
    for (const auto& voice : graph->voices)
        EXPECT_NEAR(voice->level.load(), peakIn, 1e-6); // before panning and the 1/sqrt(64)

    float expected = peakIn;
    for (int block = 0; block < 5; ++block)
    {
        renderSignal(*graph, constant(512, 0.0f), 512, controlsWith(0.0f));
        // Each silent block multiplies the held peak by levelDecay once. After five blocks the
        // level is peakIn·levelDecay⁵.
        expected *= graph->levelDecay;
        EXPECT_NEAR(graph->voices[7]->level.load(), expected, 1e-6);
    }
}

// ---- effects and parameters ----

TEST(RenderGraphRender, BypassedSlotPassesTheSignalButKeepsReceivingParameters)
{
    const auto entry = probeEntry();
    auto slot = makeSlot(entry, 1);
    slot->controls[0]->value = 0.25f; // gain 0.5
    const auto graph = RenderGraph::build(spec(placedManifold({ SplatPlacement {} }), 2, 1, { slot }));
    // Probe of voice 0, slot 0; the graph has only one voice here.
    auto& probe = probeOf(*graph, 0, 0);
    const auto input = orv::test::sine(300.0, rate, 512);

    auto out = renderSignal(*graph, input, 512, controlsWith(0.0f));
    EXPECT_NEAR(orv::test::peak(out[0]), 0.5f * orv::test::peak(input), 1e-5);
    // One block processed once.
    EXPECT_EQ(probe.processCount, 1);

    slot->bypassed = true;
    slot->controls[0]->value = 1.0f; // gain 2, set while bypassed
    out = renderSignal(*graph, input, 512, controlsWith(0.0f));
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(out[0][i], input[i], 1e-6);
    // Bypassed, the effect is not run: the process count stays at 1.
    EXPECT_EQ(probe.processCount, 1);
    // The value set while bypassed still reaches the effect, mapped from 1.0 to gain 2.
    EXPECT_EQ(probe.values[0], 2.0f);

    slot->bypassed = false;
    out = renderSignal(*graph, input, 512, controlsWith(0.0f));
    // After un-bypassing, gain 2 applies in the first block, with no further parameter step.
    EXPECT_NEAR(orv::test::peak(out[0]), 2.0f * orv::test::peak(input), 1e-5);
    EXPECT_EQ(probe.processCount, 2);
}

TEST(RenderGraphRender, ParametersAreSetOnTheFirstBlockAndThenOnlyWhenTheirValueChanges)
{
    const auto entry = probeEntry();
    auto slot = makeSlot(entry, 1);
    const auto graph = RenderGraph::build(spec(placedManifold({ SplatPlacement {} }), 2, 1, { slot }));
    auto& probe = probeOf(*graph, 0, 0);
    const int perBlock = ProbeEffect::numParameters;
    // Build hands every parameter over once.
    EXPECT_EQ(probe.setCount, perBlock); // from build

    renderSignal(*graph, constant(64, 0.0f), 64, controlsWith(0.0f));
    EXPECT_EQ(probe.setCount, 2 * perBlock); // the first block gives every value again
    renderSignal(*graph, constant(64, 0.0f), 64, controlsWith(0.0f));
    // An unchanged block sends no parameters at all.
    EXPECT_EQ(probe.setCount, 2 * perBlock);

    slot->controls[2]->value = 1.0f;
    renderSignal(*graph, constant(64, 0.0f), 64, controlsWith(0.0f));
    // Changing one control sends exactly that one parameter.
    EXPECT_EQ(probe.setCount, 2 * perBlock + 1);
    EXPECT_EQ(probe.values[2], 2.0f);

    // Bound to azimuth over the whole range: follows the block's rotation.
    slot->controls[1]->attribute = orv::params::SplatAttribute::azimuth;
    renderSignal(*graph, constant(64, 0.0f), 64, controlsWith(0.0f));
    EXPECT_EQ(probe.setCount, 2 * perBlock + 2);
    // Range of slot 0, parameter 1, used to map the 0..1 azimuth into the parameter's own units.
    const auto& range = graph->ranges[0][1];
    EXPECT_FLOAT_EQ(probe.values[1], range.convertFrom0to1(0.5f)); // straight ahead

    // Yaw of π/2 turns the front source hard left, as the Left Ambisonic case also uses.
    const auto left = orv::manifold::ManifoldRotator::matrix({ static_cast<float>(pi / 2), 0.0f, 0.0f });
    renderSignal(*graph, constant(64, 0.0f), 64, controlsWith(0.0f, 0.0f, left));
    EXPECT_EQ(probe.setCount, 2 * perBlock + 3);
    EXPECT_NEAR(probe.values[1], range.convertFrom0to1(0.75f), 1e-2); // hard left
    renderSignal(*graph, constant(64, 0.0f), 64, controlsWith(0.0f, 0.0f, left));
    // Same rotation again: the bound value is unchanged, so nothing is sent.
    EXPECT_EQ(probe.setCount, 2 * perBlock + 3);
}

TEST(RenderGraphRender, EverySlotProcessesTheVoiceSignalInTurn)
{
    const auto entry = probeEntry();
    auto a = makeSlot(entry, 1), b = makeSlot(entry, 2), c = makeSlot(entry, 3);
    a->controls[0]->value = 0.25f; // x 0.5
    b->controls[0]->value = 1.0f;  // x 2
    c->controls[0]->value = 0.75f; // x 1.5
    // Four hub voices on four outputs put one voice per channel. The chain gains multiply:
    // 0.5·2·1.5 = 1.5, times 1/sqrt(4), gives 0.75.
    const auto graph = RenderGraph::build(spec(hubManifold(4), 2, 4, { a, b, c }));
    const auto out = renderSignal(*graph, constant(512, 1.0f), 512, controlsWith(0.0f));
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR(out[static_cast<size_t>(ch)][100], 0.5 * 2.0 * 1.5 * 0.5, 1e-6); // 1/sqrt(4) per voice
    // Every slot of every voice processed exactly once in the single block.
    for (size_t v = 0; v < 4; ++v)
        for (size_t s = 0; s < 3; ++s)
            EXPECT_EQ(probeOf(*graph, v, s).processCount, 1);
}

// ---- spatial modes ----

struct RotationCase
{
    const char* name;
    orv::manifold::RotationAngles angles;

    friend std::ostream& operator<<(std::ostream& os, const RotationCase& c) { return os << c.name; }
};

class RenderGraphAmbisonics : public ::testing::TestWithParam<RotationCase>
{
};

TEST_P(RenderGraphAmbisonics, ThirdOrderMatchesTheSphericalHarmonics)
{
    // Sixteen outputs hold ACN 0 to 15, third order. A fresh graph plays target gains from sample
    // 0, so sample 10 is steady.
    const auto graph = RenderGraph::build(spec(placedManifold({ SplatPlacement {} }), 1, 16));
    const auto rotation = orv::manifold::ManifoldRotator::matrix(GetParam().angles);
    const auto out = renderSignal(*graph, constant(64, 1.0f), 64, controlsWith(0.0f, 0.0f, rotation));
    const auto p = rotated(rotation, front);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(out[static_cast<size_t>(k)][10], ambixComponent(k, p), 2e-6) << "ACN " << k;
}

// The first angle is yaw (π/2 turns to the left) and the second is elevation (π/2 points up).
INSTANTIATE_TEST_SUITE_P(Directions, RenderGraphAmbisonics,
                         ::testing::Values(RotationCase { "Front", { 0.0f, 0.0f, 0.0f } },
                                           RotationCase { "Left", { 1.5707964f, 0.0f, 0.0f } },
                                           RotationCase { "Right", { -1.5707964f, 0.0f, 0.0f } },
                                           RotationCase { "Behind", { 3.1415927f, 0.0f, 0.0f } },
                                           RotationCase { "Up", { 0.0f, 1.5707964f, 0.0f } },
                                           RotationCase { "DownLeft", { 0.8f, -1.1f, 0.0f } },
                                           RotationCase { "Oblique", { 0.3f, 0.4f, 0.5f } },
                                           RotationCase { "BackUpRight", { -2.4f, 0.6f, -1.0f } }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderGraphRender, FirstOrderLeavesHigherChannelsSilentAndSpreadWeightsTheOrder)
{
    GraphSpec s = spec(placedManifold({ SplatPlacement {} }), 1, 16);
    s.ambisonicOrder = 1;
    const auto rotation = orv::manifold::ManifoldRotator::matrix({ 0.7f, 0.35f, 0.0f });
    // Two separate graphs, so neither block ramps from the other's gains.
    const auto narrow = RenderGraph::build(s);
    const auto wide = RenderGraph::build(s);
    const auto outNarrow = renderSignal(*narrow, constant(64, 1.0f), 64, controlsWith(0.0f, 0.0f, rotation));
    const auto outWide = renderSignal(*wide, constant(64, 1.0f), 64, controlsWith(0.0f, 0.5f, rotation));
    for (int k = 4; k < 16; ++k)
    {
        EXPECT_EQ(orv::test::peak(outNarrow[static_cast<size_t>(k)]), 0.0f) << k;
        EXPECT_EQ(orv::test::peak(outWide[static_cast<size_t>(k)]), 0.0f) << k;
    }
    // Spread leaves the order-0 channel unweighted.
    EXPECT_NEAR(outWide[0][5], outNarrow[0][5], 1e-7);
    for (int k = 1; k < 4; ++k)
    {
        ASSERT_GT(std::fabs(outNarrow[static_cast<size_t>(k)][5]), 0.05f);
        // 0.7788 is exp(-l(l+1)σ²/2) for l = 1, σ = 0.5: exp(-0.25).
        EXPECT_NEAR(outWide[static_cast<size_t>(k)][5] / outNarrow[static_cast<size_t>(k)][5], 0.7788, 1e-4) << k;
    }
}

TEST(RenderGraphRender, AmbisonicSpreadWeightsEachOrder)
{
    const auto graph = RenderGraph::build(spec(placedManifold({ SplatPlacement {} }), 1, 16));
    const auto rotation = orv::manifold::ManifoldRotator::matrix({ 0.3f, 0.4f, 0.5f });
    const float spread = 0.8f;
    const auto out = renderSignal(*graph, constant(64, 1.0f), 64, controlsWith(0.0f, spread, rotation));
    const auto p = rotated(rotation, front);
    for (int k = 0; k < 16; ++k)
    {
        // Degree from the ACN index: k=3 gives floor(sqrt(3.5)) = 1, and k=4 gives
        // floor(sqrt(4.5)) = 2.
        const int l = static_cast<int>(std::floor(std::sqrt(k + 0.5)));
        // At σ = 0.8 the order 1 weight is exp(-0.64) ≈ 0.527 and the order 3 weight is exp(-3.84)
        // ≈ 0.0215.
        const double weight = std::exp(-l * (l + 1) * double(spread) * spread / 2.0);
        EXPECT_NEAR(out[static_cast<size_t>(k)][10], ambixComponent(k, p) * weight, 2e-6) << k;
    }
}

TEST(RenderGraphRender, AmbisonicsOnFewerOutputsWritesOnlyThoseChannels)
{
    // Six outputs hold ACN 0 to 5, only part of second order.
    const auto graph = RenderGraph::build(spec(placedManifold({ SplatPlacement {} }), 1, 6));
    const auto rotation = orv::manifold::ManifoldRotator::matrix({ 0.3f, 0.4f, 0.5f });
    const auto out = renderSignal(*graph, constant(64, 1.0f), 64, controlsWith(0.0f, 0.0f, rotation));
    ASSERT_EQ(out.size(), 6u);
    const auto p = rotated(rotation, front);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(out[static_cast<size_t>(k)][10], ambixComponent(k, p), 2e-6) << k;
}

TEST(RenderGraphRender, StereoPansAFrontSourceEquallyAtMinusThreeDecibels)
{
    GraphSpec s = spec(placedManifold({ SplatPlacement {} }), 0, 2);
    s.speakers = SpeakerLayouts::create(LayoutPreset::stereo, 2);
    const auto graph = RenderGraph::build(s);
    const auto out = renderSignal(*graph, constant(64, 1.0f), 64, controlsWith(0.0f));
    // The front source sits between the stereo speakers: sqrt(0.5) ≈ 0.7071 on each, power summing
    // to 1.
    EXPECT_NEAR(out[0][20], std::sqrt(0.5), 1e-5);
    EXPECT_NEAR(out[1][20], std::sqrt(0.5), 1e-5);
}

class RenderGraphSpeakers : public ::testing::TestWithParam<float>
{
};

TEST_P(RenderGraphSpeakers, EachChannelGetsItsSpeakersGainAndTheLfeNothing)
{
    const float spread = GetParam();
    // 16 hub voices on the 12 channels of the 7.1.4 layout.
    GraphSpec s = spec(hubManifold(16), 0, 12);
    s.speakers = SpeakerLayouts::create(LayoutPreset::surround714, 12);
    const auto graph = RenderGraph::build(s);
    const auto rotation = orv::manifold::ManifoldRotator::matrix({ 0.4f, 0.1f, 0.0f });
    const auto controls = controlsWith(0.0f, spread, rotation);
    renderSignal(*graph, constant(64, 1.0f), 64, controls);

    const auto& sp = graph->spatializer;
    for (size_t v = 0; v < graph->voices.size(); ++v)
    {
        const auto& voice = *graph->voices[v];
        // Zero-initialised to maxDirections, the size computeSpreadGains writes into.
        float directionGains[Spatializer::maxDirections] {};
        // Each voice's position turned by the same rotation the block used.
        const glm::vec3 p = glm::vec3(rotated(rotation, voice.splat.position));
        sp.computeSpreadGains(p, spread, directionGains);
        std::vector<float> expected(12, 0.0f);
        // Directions with a negative channel index feed no output; the other directions set their
        // channel's expected gain.
        for (size_t d = 0; d < sp.directions.size(); ++d)
            if (sp.directionChannels[d] >= 0)
                expected[static_cast<size_t>(sp.directionChannels[d])] = directionGains[d];
        double power = 0.0;
        for (size_t ch = 0; ch < 12; ++ch)
        {
            // Expected is the spatializer's direction gain times the graph's per-voice
            // normalisation.
            EXPECT_NEAR(voice.gains[ch], expected[ch] * graph->voiceNorm, 1e-4) << "voice " << v << " channel " << ch;
            power += double(voice.gains[ch]) * voice.gains[ch];
        }
        EXPECT_EQ(voice.gains[3], 0.0f); // "Lfe"
        // Power is preserved: the squared channel gains sum to voiceNorm² for every spread.
        EXPECT_NEAR(power, graph->voiceNorm * graph->voiceNorm, 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(Spreads, RenderGraphSpeakers, ::testing::Values(0.0f, 0.17453292f, 1.0f),
                         [](const auto& info) { return "Spread" + std::to_string(int(std::lround(info.param * 100))); });

TEST(RenderGraphRender, DirectModeFallsBackToHubIndexModuloOutputsPastTheHubTable)
{
    // Two hub centres, so the table has two entries; the other hub indices lie past it.
    std::vector<SplatPlacement> placements(5);
    // -3 cannot be expressed as a placement, so it is placed as 0 and written directly below.
    const int hubIndices[] = { 0, 1, 6, 9, -3 };
    for (size_t i = 0; i < placements.size(); ++i)
        placements[i].hubIndex = hubIndices[i] < 0 ? 0 : hubIndices[i];
    // A mutable copy of the manifold, so one splat's hub index can be edited before build.
    auto manifold = std::make_shared<orv::manifold::GaussianManifold>(*placedManifold(placements, 2));
    manifold->splats[4].hubIndex = -3;
    const auto graph = RenderGraph::build(spec(manifold, 2, 4));
    // Two hub centres give exactly two table entries; indices 6, 9 and -3 lie outside it.
    ASSERT_EQ(graph->spatializer.hubChannels.size(), 2u);

    const auto out = renderSignal(*graph, constant(64, 1.0f), 64, controlsWith(0.0f));
    // Five voices, each scaled 1/sqrt(5).
    const double norm = 1.0 / std::sqrt(5.0);
    EXPECT_NEAR(out[0][30], 2 * norm, 1e-6); // hubs 0 and -3 (read as 0)
    EXPECT_NEAR(out[1][30], 2 * norm, 1e-6); // hubs 1 and 9 % 4
    EXPECT_NEAR(out[2][30], 1 * norm, 1e-6); // hub 6 % 4
    // No hub maps to channel 3.
    EXPECT_EQ(out[3][30], 0.0f);
}

TEST(RenderGraphRender, SilentVoicesLeaveTheMixBufferMarkedClear)
{
    // An unknown mode leaves the spatializer unconfigured: every voice is silent.
    const auto graph = RenderGraph::build(spec(hubManifold(8), 5, 2));
    // 1024 samples in 512-sample blocks make two blocks.
    const auto out = renderSignal(*graph, constant(1024, 1.0f), 512, controlsWith(0.0f));
    EXPECT_EQ(orv::test::peak(out[0]) + orv::test::peak(out[1]), 0.0f);
    // With no voice writing, thread 0's mix buffer stays flagged as cleared.
    EXPECT_TRUE(graph->threadBuffers[0].hasBeenCleared());

    // Direct mode with no outputs: nothing to mix into.
    const auto none = RenderGraph::build(spec(hubManifold(8), 2, 0));
    renderSignal(*none, constant(512, 1.0f), 512, controlsWith(0.0f));
    EXPECT_TRUE(none->threadBuffers[0].hasBeenCleared());
}

// ---- faults: non-finite signals and controls ----

class RenderGraphBlowUp : public ::testing::TestWithParam<float>
{
};

TEST_P(RenderGraphBlowUp, ABadVoiceIsSilencedResetAndFadesBackIn)
{
    const auto entry = probeEntry();
    // One probe slot on four hub voices in direct mode, one voice per output.
    const auto graph = RenderGraph::build(spec(hubManifold(4), 2, 4, { makeSlot(entry, 1) }));
    const int n = 256;
    const float norm = graph->voiceNorm;
    const auto input = constant(n, 1.0f);
    // The warm-up block settles every voice at its target gain, so the bad block shows no ramp.
    renderSignal(*graph, input, n, controlsWith(0.0f));

    auto& bad = probeOf(*graph, 2, 0);
    const int resetsBefore = bad.resetCount;
    // The next processed block of voice 2's probe outputs this non-finite value.
    bad.poisonValue = GetParam();
    bad.poisonNextBlock = true;
    auto out = renderSignal(*graph, input, n, controlsWith(0.0f));
    // Channel fed by voice 2's hub, the only channel that must go silent.
    const int badChannel = graph->spatializer.hubChannels[2];
    for (size_t ch = 0; ch < 4; ++ch)
    {
        ASSERT_TRUE(orv::test::allFinite(out[ch])) << ch;
        // The bad channel is zero for the whole block. The others carry unit input times
        // voiceNorm.
        const float expected = static_cast<int>(ch) == badChannel ? 0.0f : norm;
        EXPECT_NEAR(out[ch][0], expected, 1e-6) << ch;
        EXPECT_NEAR(out[ch][n - 1], expected, 1e-6) << ch;
    }
    // The bad voice's effect is reset exactly once.
    EXPECT_EQ(bad.resetCount, resetsBefore + 1);
    EXPECT_TRUE(std::isfinite(graph->voices[2]->level.load()));
    EXPECT_EQ(probeOf(*graph, 1, 0).resetCount, resetsBefore); // the others are left alone

    // The next block fades the voice back in from silence, then it plays as before.
    out = renderSignal(*graph, input, n, controlsWith(0.0f));
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[static_cast<size_t>(badChannel)][static_cast<size_t>(i)], norm * (i + 1) / n, 1e-6) << i;
    out = renderSignal(*graph, input, n, controlsWith(0.0f));
    EXPECT_NEAR(out[static_cast<size_t>(badChannel)][0], norm, 1e-6);
    // Level returns to the input peak of 1.
    EXPECT_NEAR(graph->voices[2]->level.load(), 1.0f, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Values, RenderGraphBlowUp,
                         ::testing::Values(std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity()),
                         [](const auto& info) {
                             const float v = info.param;
                             // Test names for NaN and the two infinities.
                             return std::string(std::isnan(v) ? "NaN" : v > 0 ? "PlusInfinity" : "MinusInfinity");
                         });

TEST(RenderGraphRender, NonFiniteInputSilencesTheBlockAndRecovers)
{
    const auto graph = RenderGraph::build(spec(hubManifold(4), 2, 2));
    auto input = constant(256, 0.5f);
    // Occlusion 0.5 runs the low-pass, so its state is non-zero before the bad block.
    renderSignal(*graph, input, 256, controlsWith(0.5f));
    input[100] = std::numeric_limits<float>::quiet_NaN();
    auto out = renderSignal(*graph, input, 256, controlsWith(0.5f));
    EXPECT_TRUE(orv::test::allFinite(out[0]) && orv::test::allFinite(out[1]));
    for (const auto& voice : graph->voices)
        EXPECT_EQ(voice->lowpassState, 0.0f);
    input[100] = 0.5f;
    // Three clean blocks to ramp the voices back in.
    for (int block = 0; block < 3; ++block)
        out = renderSignal(*graph, input, 256, controlsWith(0.5f));
    EXPECT_TRUE(orv::test::allFinite(out[0]));
    EXPECT_GT(orv::test::peak(out[0]) + orv::test::peak(out[1]), 0.1f);
}

TEST(RenderGraphRender, NonFiniteControlsFallBackToNeutralValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const int mode : { 0, 1, 2 })
    {
        GraphSpec s = spec(hubManifold(16), mode, 12);
        s.speakers = SpeakerLayouts::create(LayoutPreset::surround714, 12);
        // Two identical graphs: one gets neutral controls, the other non-finite ones.
        const auto clean = RenderGraph::build(s);
        const auto broken = RenderGraph::build(s);
        BlockControls bad;
        // A NaN rotation entry, NaN occlusion and infinite spread must render like identity
        // rotation, zero occlusion and zero spread.
        bad.rotation[1][2] = nan;
        bad.occlusion = nan;
        bad.spreadRadians = inf;
        // 1024 samples make two blocks, so the fallback must also hold on the second, ramped
        // block.
        const auto input = orv::test::sine(500.0, rate, 1024);
        const auto expected = renderSignal(*clean, input, 512, controlsWith(0.0f));
        const auto out = renderSignal(*broken, input, 512, bad);
        for (size_t ch = 0; ch < 12; ++ch)
            for (size_t i = 0; i < input.size(); ++i)
                ASSERT_NEAR(out[ch][i], expected[ch][i], 1e-6) << "mode " << mode << " channel " << ch;
    }
}

// ---- real-time rules ----

class RenderGraphRealtime : public ::testing::TestWithParam<int>
{
};

TEST_P(RenderGraphRealtime, RenderingNeitherAllocatesNorFrees)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    const auto entry = probeEntry();
    auto bound = makeSlot(entry, 1);
    bound->controls[1]->attribute = orv::params::SplatAttribute::azimuth; // set on every moving block
    auto bypassed = makeSlot(entry, 2);
    bypassed->bypassed = true;
    // Sixteen outputs in every mode. The 7.1.4 layout is used only when the mode is speakers.
    GraphSpec s = spec(hubManifold(64), GetParam(), 16, { bound, bypassed, makeSlot(entry, 3) });
    s.speakers = SpeakerLayouts::create(LayoutPreset::surround714, 12);
    // Three threads are requested, but render is called without a worker pool.
    s.numThreads = 3;
    const auto graph = RenderGraph::build(s);
    const auto input = orv::test::sine(200.0, rate, 512);
    std::vector<std::vector<float>> out(16, std::vector<float>(512));
    std::vector<float*> pointers;
    for (auto& channel : out)
        pointers.push_back(channel.data());

    // Created after build and buffer setup, so only the render calls are counted.
    orv::test::AllocationGuard guard;
    for (int block = 0; block < 8; ++block)
    {
        BlockControls controls;
        // The rotation changes every block, so the azimuth-bound parameter is sent every block.
        controls.rotation = orv::manifold::ManifoldRotator::matrix({ 0.1f * block, 0.05f * block, 0.0f });
        controls.spreadRadians = block % 2 == 0 ? 0.0f : 0.2f;
        // Block 3 is a short 100-sample block inside the run.
        graph->render(input.data(), pointers.data(), block == 3 ? 100 : 512, controls);
    }
    const auto violations = guard.violations();
    EXPECT_EQ(violations.allocations, 0);
    EXPECT_EQ(violations.frees, 0);
    EXPECT_EQ(violations.mutexLocks, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderGraphRealtime, ::testing::Values(0, 1, 2), [](const auto& info) {
    // Test names for the three modes.
    return std::string(info.param == 0 ? "Speakers" : info.param == 1 ? "Ambisonics" : "Direct");
});
