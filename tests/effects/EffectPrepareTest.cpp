#include "effects/EffectRegistry.h"
#include "support/EffectHarness.h"
#include "support/TestNames.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <string>

using namespace orv;

namespace
{
std::vector<int> catalogueRows()
{
    std::vector<int> rows;
    for (int i = 0; i < static_cast<int>(engine::EffectRegistry::all().size()); ++i)
        rows.push_back(i);
    return rows;
}
} // namespace

class EffectPrepare : public ::testing::TestWithParam<int>
{
};

// prepare sizes and clears every buffer: an instance prepared a second time (at another rate,
// after playing loud noise) must sound exactly like a fresh one, with no old audio replayed.
TEST_P(EffectPrepare, SecondPrepareSoundsLikeAFreshInstance)
{
    const auto& row = engine::EffectRegistry::all()[static_cast<size_t>(GetParam())];

    auto reused = test::startedInstance(row, 44100.0, 512, 7);
    test::processedBy(*reused, test::whiteNoise(8192, 3));
    test::startLikeRenderGraph(*reused, row.descriptor, 96000.0, 256, 7);

    auto fresh = test::startedInstance(row, 96000.0, 256, 7);
    const auto probe = test::impulse(4096, 10);
    const auto fromReused = test::processedBy(*reused, probe, 256);
    const auto fromFresh = test::processedBy(*fresh, probe, 256);
    for (size_t i = 0; i < probe.size(); ++i)
        ASSERT_EQ(fromReused[i], fromFresh[i]) << row.descriptor.id << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EffectPrepare, ::testing::ValuesIn(catalogueRows()), [](const auto& info) {
    return test::testCaseName(
        engine::EffectRegistry::all()[static_cast<size_t>(info.param)].descriptor.id.toStdString());
});
