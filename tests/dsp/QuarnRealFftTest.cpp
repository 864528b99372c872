#include "dsp/QuarnRealFft.h"

#include "support/AllocationGuard.h"
#include "support/FftwProbe.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace orv::test;

namespace
{

class RealFftOrder : public ::testing::TestWithParam<int>
{
};

TEST_P(RealFftOrder, MatchesTheDiscreteFourierTransformAndRoundTrips)
{
    const int order = GetParam(), n = 1 << order;
    QuarnRealFft fft;
    fft.prepare(order);
    ASSERT_EQ(fft.getSize(), n);

    const auto frame = whiteNoise(n, static_cast<uint32_t>(order), 1.0f);
    std::vector<double> reference(2 * static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
        reference[2 * static_cast<size_t>(i)] = frame[static_cast<size_t>(i)];
    referenceFft(reference, false);

    std::vector<float> buffer(2 * static_cast<size_t>(n), 0.0f);
    std::copy(frame.begin(), frame.end(), buffer.begin());
    const FftwCallCounter counter;
    fft.forward(buffer.data());
    double worst = 0.0;
    for (int k = 0; k <= n / 2; ++k)
        for (int part = 0; part < 2; ++part)
            worst = std::max(worst, std::fabs(buffer[2 * static_cast<size_t>(k) + part] - reference[2 * static_cast<size_t>(k) + part]));
    // Single-precision transform of n unit-level samples: errors of a few ulp of sqrt(n).
    EXPECT_LT(worst, 2e-5 * std::sqrt(static_cast<double>(n)));
    EXPECT_EQ(buffer[1], 0.0f);
    EXPECT_EQ(buffer[static_cast<size_t>(n) + 1], 0.0f);

    fft.inverse(buffer.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(buffer[static_cast<size_t>(i)], frame[static_cast<size_t>(i)], 2e-6) << i;
    EXPECT_EQ(counter.calls().complexExecutions, 2) << "a complex FFTW transform each way";
}

INSTANTIATE_TEST_SUITE_P(QuarnRealFft, RealFftOrder, ::testing::Values(4, 5, 10, 11),
                         [](const auto& info) { return "Order" + std::to_string(info.param); });

TEST(QuarnRealFft, InverseIgnoresImaginaryPartsAtZeroAndHalfTheRate)
{
    QuarnRealFft fft;
    fft.prepare(10);
    const auto frame = whiteNoise(1024, 8, 1.0f);
    std::vector<float> a(2048, 0.0f);
    std::copy(frame.begin(), frame.end(), a.begin());
    fft.forward(a.data());
    auto b = a;
    b[1] = 3.0f;
    b[1025] = -2.0f;
    fft.inverse(a.data());
    fft.inverse(b.data());
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(a[static_cast<size_t>(i)], b[static_cast<size_t>(i)]) << i;
}

TEST(QuarnRealFft, NeitherAllocatesNorLocksWhenRunning)
{
    ORV_REQUIRE_ALLOCATION_GUARD();
    QuarnRealFft fft;
    fft.prepare(10);
    std::vector<float> buffer(2048, 0.25f);
    AllocationGuard guard;
    for (int i = 0; i < 4; ++i)
    {
        fft.forward(buffer.data());
        fft.inverse(buffer.data());
    }
    EXPECT_FALSE(guard.violations().any());
}

} // namespace
