#include "effects/EffectRegistry.h"

#include "support/AllocationGuard.h"
#include "support/EffectHarness.h"
#include "support/TestNames.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace orv::engine;
using namespace orv::test;

namespace
{
const EffectRegistryEntry& rowOf(const std::string& id)
{
    if (const auto* row = catalogueRow(id))
        return *row;
    throw std::runtime_error("no effect " + id);
}

// An instance driven as the render graph drives one (factory, prepare, seed, every parameter at
// its default or a given value, reset), always with the same seed.
std::unique_ptr<EffectProcessor> makeInstance(const EffectRegistryEntry& row, double rate, int blockSize,
                                              const std::vector<float>& values = {})
{
    return startedInstance(row, rate, blockSize, 12345u, values);
}

// The effects of the time-domain families, with settings that exercise their state hard:
// long feedback, high resonance, full depth.
struct FamilyCase
{
    std::string id;
    std::vector<float> values;
};

const std::vector<FamilyCase> timeDomainCases = {
    { "decorrelate", { 5.0f, 0.9f } },
    { "delay", { 20.0f, 0.95f, 3000.0f, 0.5f } },
    { "flanger", { 1.0f, 3.0f, 1.0f, 0.95f, 0.3f } },
    { "chorus", { 2.0f, 10.0f, 8.0f, 1.0f, 0.6f } },
    { "vibrato", { 6.0f, 4.0f, 0.2f } },
    { "filter", { 4.0f, 900.0f, 16.0f, 24.0f } },
    { "tilt", { 12.0f, 300.0f } },
    { "wahwah", { 1.0f, 0.5f, 4.0f, 1.0f, 0.1f } },
    { "tremolo", { 8.0f, 1.0f, 1.0f, 0.3f } },
    { "ringmod", { 440.0f, 1.0f, 0.0f, 0.7f } },
};

std::vector<FamilyCase> casesFor(const std::vector<std::string>& ids)
{
    std::vector<FamilyCase> cases;
    for (const auto& c : timeDomainCases)
        if (std::find(ids.begin(), ids.end(), c.id) != ids.end())
            cases.push_back(c);
    return cases;
}
} // namespace

class TimeDomainFamily : public ::testing::TestWithParam<FamilyCase>
{
};

TEST_P(TimeDomainFamily, NonFiniteInputSamplesActAsSilence)
{
    // A NaN or an infinity must not settle in a delay line, a filter or an allpass ring: the
    // sample is taken as silence, so the effect carries on exactly as if it had been 0.
    const auto& row = rowOf(GetParam().id);
    auto poisoned = makeInstance(row, 48000.0, 256, GetParam().values);
    auto clean = makeInstance(row, 48000.0, 256, GetParam().values);
    auto signal = whiteNoise(12000, 3, 0.5f);
    auto reference = signal;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const auto& [position, value] : { std::pair { 100, nan }, std::pair { 101, inf }, std::pair { 2000, -inf },
                                           std::pair { 5000, nan }, std::pair { 5001, nan } })
    {
        signal[static_cast<size_t>(position)] = value;
        reference[static_cast<size_t>(position)] = 0.0f;
    }
    const auto out = processedBy(*poisoned, signal, 256);
    EXPECT_TRUE(allFinite(out));
    EXPECT_EQ(out, processedBy(*clean, reference, 256));
}

TEST_P(TimeDomainFamily, OverflowInsideTheEffectNeverTurnsIntoNotANumber)
{
    // Full-scale float bursts overflow feedback sums and resonant filters; what would be
    // infinite is dropped, so nothing non-finite recirculates, and after the burst the
    // effect sounds as it did before.
    const auto& row = rowOf(GetParam().id);
    auto effect = makeInstance(row, 48000.0, 128, GetParam().values);
    auto signal = whiteNoise(96000, 4, 0.5f);
    for (int n = 1000; n < 1400; ++n)
        signal[static_cast<size_t>(n)] = (n % 3 == 0 ? -1.0f : 1.0f) * std::numeric_limits<float>::max();
    const auto out = processedBy(*effect, signal, 128);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(rms(out, 90000, 96000), 1e-3);
}

// The filters forget a burst within milliseconds (the delay lines keep echoing it, finite):
// after an overflow they must sound exactly as if it never happened.
class FilterFamily : public ::testing::TestWithParam<FamilyCase>
{
};

TEST_P(FilterFamily, ReturnsToItsSteadyStateAfterAnOverflow)
{
    const auto& row = rowOf(GetParam().id);
    auto hit = makeInstance(row, 48000.0, 128, GetParam().values);
    auto calm = makeInstance(row, 48000.0, 128, GetParam().values);
    auto signal = whiteNoise(48000, 5, 0.5f);
    auto reference = signal;
    for (int n = 1000; n < 1100; ++n)
        signal[static_cast<size_t>(n)] = std::numeric_limits<float>::max();
    const auto out = processedBy(*hit, signal, 128);
    const auto expected = processedBy(*calm, reference, 128);
    for (int n = 24000; n < 48000; ++n)
        ASSERT_NEAR(out[static_cast<size_t>(n)], expected[static_cast<size_t>(n)], 1e-4f) << n;
}

TEST_P(TimeDomainFamily, ExtremeParameterValuesNeitherHangNorLeakNonFiniteOutput)
{
    // Values arrive in range from the render graph; anything else gets a clamp or is ignored.
    const auto& row = rowOf(GetParam().id);
    const float extremes[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -1.0e30f, 1.0e30f, -1.0f, 0.0f };
    for (size_t index = 0; index < row.descriptor.parameters.size(); ++index)
        for (float value : extremes)
        {
            auto effect = makeInstance(row, 44100.0, 64, GetParam().values);
            effect->setParameter(static_cast<int>(index), value);
            const auto out = processedBy(*effect, whiteNoise(4410, 6, 0.5f), 64);
            ASSERT_TRUE(allFinite(out)) << "parameter " << index << " = " << value;
        }
}

INSTANTIATE_TEST_SUITE_P(EffectRobustness, TimeDomainFamily, ::testing::ValuesIn(timeDomainCases),
    [](const auto& info) { return testCaseName(info.param.id); });

INSTANTIATE_TEST_SUITE_P(EffectRobustness, FilterFamily,
    ::testing::ValuesIn(casesFor({ "filter", "tilt", "wahwah" })),
    [](const auto& info) { return testCaseName(info.param.id); });

TEST(EffectRobustness, PreparedAtNonsenseSampleRatesStillProcess)
{
    for (const auto& c : timeDomainCases)
        for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 1.0 })
        {
            auto effect = makeInstance(rowOf(c.id), rate, 64, c.values);
            const auto out = processedBy(*effect, whiteNoise(256, 7, 0.5f), 64);
            EXPECT_TRUE(allFinite(out)) << c.id << " at " << rate;
        }
}

// ---- Fuzz over the whole catalogue ----

struct FuzzCase
{
    double rate;
    int blockSize;
};

class CatalogueFuzz : public ::testing::TestWithParam<FuzzCase>
{
};

TEST_P(CatalogueFuzz, RandomParametersEveryBlockKeepOutputsFiniteAndTheAudioPathAllocationFree)
{
    // Every catalogue effect, in-range parameter values changed every block (choices as
    // unrounded indices, as the render graph sends them), through noise, impulses and
    // silence. Output always finite; after a stretch of silence no denormals (this thread
    // runs without flush-to-zero); and neither process nor setParameter touches the heap.
    const auto [rate, blockSize] = GetParam();
    const bool checkAllocations = AllocationGuard::available();
    std::mt19937 random(static_cast<uint32_t>(rate) + static_cast<uint32_t>(blockSize));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int segment = static_cast<int>(rate * 0.05); // 50 ms per kind of signal

    for (const auto& row : EffectRegistry::all())
    {
        const auto& parameters = row.descriptor.parameters;
        auto effect = row.factory();
        effect->prepare(rate, blockSize);
        effect->setVoiceSeed(static_cast<uint32_t>(random()));
        for (size_t i = 0; i < parameters.size(); ++i)
            effect->setParameter(static_cast<int>(i), parameters[i].range().convertFrom0to1(unit(random)));
        effect->reset();

        // Noise at random levels, sparse impulses, then silence (twice, so the effect meets
        // silence after impulses too).
        std::vector<float> signal;
        for (int pass = 0; pass < 2; ++pass)
        {
            auto noise = whiteNoise(segment, static_cast<uint32_t>(random()), unit(random));
            signal.insert(signal.end(), noise.begin(), noise.end());
            auto clicks = silence(segment);
            for (int n = 0; n < segment; n += 1 + static_cast<int>(random() % 997))
                clicks[static_cast<size_t>(n)] = unit(random) * 2.0f - 1.0f;
            signal.insert(signal.end(), clicks.begin(), clicks.end());
            auto quiet = silence(4 * segment);
            signal.insert(signal.end(), quiet.begin(), quiet.end());
        }

        // Draw every block's parameter changes first: the guarded region must not allocate.
        const int blocks = (static_cast<int>(signal.size()) + blockSize - 1) / blockSize;
        std::vector<std::pair<int, float>> changes;
        for (int b = 0; b < blocks && ! parameters.empty(); ++b)
        {
            const auto index = static_cast<int>(random() % parameters.size());
            changes.emplace_back(index, parameters[static_cast<size_t>(index)].range().convertFrom0to1(unit(random)));
        }

        bool finite = true;
        RealtimeViolations violations;
        {
            AllocationGuard guard;
            for (int b = 0; b < blocks; ++b)
            {
                if (! changes.empty())
                    effect->setParameter(changes[static_cast<size_t>(b)].first, changes[static_cast<size_t>(b)].second);
                const int start = b * blockSize;
                const int count = std::min(blockSize, static_cast<int>(signal.size()) - start);
                effect->process(signal.data() + start, count);
                finite = finite && allFinite(signal.data() + start, count);
            }
            violations = guard.violations();
        }

        const auto& id = row.descriptor.id;
        EXPECT_TRUE(finite) << id;
        if (checkAllocations)
        {
            EXPECT_FALSE(violations.any()) << id << ": " << violations.allocations << " allocations, "
                                           << violations.frees << " frees, " << violations.mutexLocks << " locks";
        }
        // The last half of each silent stretch.
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto from = static_cast<size_t>((pass * 6 + 4) * segment);
            const std::vector<float> tail(signal.begin() + static_cast<long>(from),
                                          signal.begin() + static_cast<long>(from + 2 * static_cast<size_t>(segment)));
            EXPECT_FALSE(anyDenormal(tail)) << id << " after silence, pass " << pass;
        }
    }
}

std::vector<FuzzCase> everyRateAndBlockSize()
{
    std::vector<FuzzCase> cases;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int blockSize : { 1, 17, 64, 512 })
            cases.push_back({ rate, blockSize });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EffectRobustness, CatalogueFuzz, ::testing::ValuesIn(everyRateAndBlockSize()),
    [](const auto& info) {
        return std::to_string(static_cast<int>(info.param.rate)) + "Hz_block" + std::to_string(info.param.blockSize);
    });
