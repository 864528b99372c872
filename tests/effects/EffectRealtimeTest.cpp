#include "effects/EffectRegistry.h"
#include "support/AllocationGuard.h"
#include "support/EffectHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace orv::engine;
using namespace orv::test;

// Rules every effect of the catalogue keeps on the audio path, checked row by row.
namespace
{
std::vector<int> allPositions()
{
    std::vector<int> positions;
    for (int i = 0; i < static_cast<int>(EffectRegistry::all().size()); ++i)
        positions.push_back(i);
    return positions;
}

std::string rowName(const ::testing::TestParamInfo<int>& info)
{
    return EffectRegistry::all()[size_t(info.param)].descriptor.id.toStdString();
}

// An instance driven the way the render graph drives it: prepared, seeded, every parameter
// pushed at its default, reset.
std::unique_ptr<EffectProcessor> preparedInstance(const EffectRegistryEntry& row, double sampleRate, int maxBlock)
{
    return startedInstance(row, sampleRate, maxBlock, 0x12345678u);
}
} // namespace

class EffectOnTheAudioPath : public ::testing::TestWithParam<int>
{
};

TEST_P(EffectOnTheAudioPath, ProcessAndSetParameterNeverAllocateOrLock)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    const auto& row = EffectRegistry::all()[size_t(GetParam())];
    const int maxBlock = 512;
    auto effect = preparedInstance(row, 48000.0, maxBlock);
    auto signal = whiteNoise(maxBlock * 8, 21, 0.5f);
    const auto& ps = row.descriptor.parameters;

    AllocationGuard guard;
    int block = 0;
    for (int start = 0; start + maxBlock <= static_cast<int>(signal.size()); start += maxBlock, ++block)
    {
        // Sweep every parameter across its range, choices included, between blocks.
        for (size_t i = 0; i < ps.size(); ++i)
        {
            const float x = static_cast<float>((block * 37 + int(i) * 11) % 101) / 100.0f;
            effect->setParameter(static_cast<int>(i), ps[i].range().convertFrom0to1(x));
        }
        effect->setParameter(static_cast<int>(ps.size()), 1.0f); // an index it does not have
        const int count = block % 2 == 0 ? maxBlock : 1 + (block * 97) % maxBlock;
        effect->process(signal.data() + start, count);
    }
    effect->process(signal.data(), 0);
    EXPECT_FALSE(guard.violations().any()) << "allocations " << guard.violations().allocations << ", frees "
                                           << guard.violations().frees << ", locks " << guard.violations().mutexLocks;
}

TEST_P(EffectOnTheAudioPath, StaysFiniteOverItsWholeParameterRange)
{
    const auto& row = EffectRegistry::all()[size_t(GetParam())];
    auto effect = preparedInstance(row, 48000.0, 256);
    const auto& ps = row.descriptor.parameters;
    for (float x : { 0.0f, 1.0f, 0.5f })
    {
        for (size_t i = 0; i < ps.size(); ++i)
            effect->setParameter(static_cast<int>(i), ps[i].range().convertFrom0to1(x));
        auto signal = whiteNoise(4096, 8, 1.0f);
        processInBlocks(signal, 256, [&](float* d, int n) { effect->process(d, n); });
        EXPECT_TRUE(allFinite(signal)) << "normalised " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(EffectCatalogue, EffectOnTheAudioPath, ::testing::ValuesIn(allPositions()), rowName);

// One NaN or infinite sample must not leave an effect's running state poisoned: once finite
// input resumes, the effect behaves exactly as a freshly started one. For the compressor and the
// gate that is their detector falling back to rest; gain and distortion keep no state of the
// signal, and their samples after the bad one must be untouched by it.
namespace
{
struct PoisonCase
{
    std::string effect;
    std::string label;
    float badSample;
};

void PrintTo(const PoisonCase& c, std::ostream* os) { *os << c.effect << " fed " << c.badSample; }
} // namespace

class EffectRecovery : public ::testing::TestWithParam<PoisonCase>
{
};

TEST_P(EffectRecovery, RecoversOnTheNextFiniteSample)
{
    const auto& p = GetParam();
    const EffectRegistryEntry* row = catalogueRow(p.effect);
    ASSERT_NE(row, nullptr);

    // The bad sample sits inside a block, so the samples after it in the same block count too.
    const int badAt = 200, length = 3 * 512;
    auto signal = whiteNoise(length, 4, 0.8f);
    signal[size_t(badAt)] = p.badSample;
    auto poisoned = preparedInstance(*row, 48000.0, 512);
    const auto out = processedBy(*poisoned, signal, 512);
    EXPECT_TRUE(allFinite(out.data(), badAt)) << "before the bad sample";

    // From the next sample on, the output is exactly that of a fresh instance started on the
    // rest of the signal: nothing of the bad sample is left in the effect.
    const std::vector<float> rest(signal.begin() + badAt + 1, signal.end());
    auto fresh = preparedInstance(*row, 48000.0, 512);
    const auto expected = processedBy(*fresh, rest, 512);
    const std::vector<float> after(out.begin() + badAt + 1, out.end());
    EXPECT_TRUE(allFinite(after));
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(EffectCatalogue, EffectRecovery,
    ::testing::Values(PoisonCase { "compressor", "nan", std::numeric_limits<float>::quiet_NaN() },
        PoisonCase { "compressor", "plus_infinity", std::numeric_limits<float>::infinity() },
        PoisonCase { "compressor", "minus_infinity", -std::numeric_limits<float>::infinity() },
        PoisonCase { "gate", "nan", std::numeric_limits<float>::quiet_NaN() },
        PoisonCase { "gate", "plus_infinity", std::numeric_limits<float>::infinity() },
        PoisonCase { "gate", "minus_infinity", -std::numeric_limits<float>::infinity() },
        PoisonCase { "gain", "nan", std::numeric_limits<float>::quiet_NaN() },
        PoisonCase { "gain", "plus_infinity", std::numeric_limits<float>::infinity() },
        PoisonCase { "distortion", "nan", std::numeric_limits<float>::quiet_NaN() },
        PoisonCase { "distortion", "plus_infinity", std::numeric_limits<float>::infinity() }),
    [](const auto& info) { return info.param.effect + "_" + info.param.label; });
