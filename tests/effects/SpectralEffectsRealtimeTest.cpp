// What the four spectral effects share on the audio path: their transforms run on FFTW, and
// after prepare nothing allocates, frees or locks.

#include "effects/ShimmerEffect.h"
#include "effects/VocoderEffects.h"

#include "support/AllocationGuard.h"
#include "support/EffectHarness.h"
#include "support/FftwProbe.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

using namespace orv::engine;
using namespace orv::engine::effects;
using namespace orv::test;

namespace
{

// One parameterised case: a display name, a factory for a fresh effect, where its descriptor comes
// from, and the parameter settings applied at start.
struct SpectralCase
{
    std::string name;
    std::function<std::unique_ptr<EffectProcessor>()> make;
    std::function<EffectDescriptor()> describe;
    std::vector<ParameterSetting> settings; // settings that make every frame transform

    // Lets GoogleTest print a case by its name rather than as raw bytes.
    friend void PrintTo(const SpectralCase& c, std::ostream* os) { *os << c.name; }
};

// Wraps default construction of Effect, so each test gets a new instance.
template <typename Effect> std::function<std::unique_ptr<EffectProcessor>()> maker()
{
    return [] { return std::make_unique<Effect>(); };
}

const std::vector<SpectralCase> spectralEffects = {
    { "Shimmer", maker<ShimmerEffect>(), ShimmerEffect::describe, { { 1, 0.8f }, { 2, 7.0f }, { 4, 0.3f } } },
    { "PitchShift", maker<PitchShiftEffect>(), PitchShiftEffect::describe, { { 0, 5.0f } } },
    { "Robot", maker<RobotEffect>(), RobotEffect::describe, {} },
    { "Whisper", maker<WhisperEffect>(), WhisperEffect::describe, {} },
};

class SpectralEffect : public ::testing::TestWithParam<SpectralCase>
{
};

TEST_P(SpectralEffect, TransformsWithFftw)
{
    const auto& param = GetParam();
    auto effect = param.make();
    // Counts FFTW calls from its construction onward, so this counter covers the start-up and the
    // settings.
    const FftwCallCounter planning;
    startLikeRenderGraph(*effect, param.describe(), 48000.0, 512, 9, param.settings);
    EXPECT_GE(planning.calls().plans(), 1) << "prepare made an FFTW-backed transform";

    const FftwCallCounter running;
    const int frames = 16;
    // The input is 16 hops of 256 samples (4096 in all), fed in blocks of 512, so exactly 16
    // frames must run.
    processedBy(*effect, whiteNoise(frames * 256, 2, 0.5f), 512);
    // One forward and one inverse real transform per frame, on FFTW's own real plans, and no
    // planning while running.
    const auto calls = running.calls();
    EXPECT_EQ(calls.realForwardExecutions, frames);
    EXPECT_EQ(calls.realInverseExecutions, frames);
    EXPECT_EQ(calls.complexExecutions, 0);
    EXPECT_EQ(calls.plans(), 0);
}

TEST_P(SpectralEffect, NeitherAllocatesNorLocksAfterPrepare)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    const auto& param = GetParam();
    auto effect = param.make();
    startLikeRenderGraph(*effect, param.describe(), 48000.0, 512, 9, param.settings);
    auto signal = whiteNoise(24 * 256, 4, 0.5f);
    std::vector<float> highest;
    for (const auto& parameter : param.describe().parameters)
        highest.push_back(parameter.max);

    AllocationGuard guard;
    int start = 0;
    // Block sizes sit around one hop (255, 256, 257) or are odd (1, 3, 100, 511); together they
    // take 2407 of the 6144 noise samples. After each block every parameter jumps to its maximum,
    // so changes happen between blocks of every size.
    for (int block : { 512, 1, 255, 256, 257, 100, 512, 3, 511 })
    {
        effect->process(signal.data() + start, block);
        start += block;
        for (size_t index = 0; index < highest.size(); ++index)
            effect->setParameter(static_cast<int>(index), highest[index]);
    }
    // Reseeding, resetting, a full block and an empty block must also stay off the heap and free
    // of locks.
    effect->setVoiceSeed(1234);
    effect->reset();
    effect->process(signal.data() + start, 512);
    effect->process(signal.data(), 0);
    const auto violations = guard.violations();
    EXPECT_EQ(violations.allocations, 0);
    EXPECT_EQ(violations.frees, 0);
    EXPECT_EQ(violations.mutexLocks, 0);
}

// Uses each case's name as the instance suffix in test names.
INSTANTIATE_TEST_SUITE_P(Spectral, SpectralEffect, ::testing::ValuesIn(spectralEffects),
                         [](const auto& info) { return info.param.name; });

} // namespace
