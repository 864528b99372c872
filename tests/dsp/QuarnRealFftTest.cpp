#include "dsp/QuarnRealFft.h"

#include "support/AllocationGuard.h"
#include "support/FftwProbe.h"
#include "support/TestSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace orv::test;

namespace
{

// Bins 0..n/2 of a real frame by the definition, in double precision, one sum per bin.
std::vector<double> plainDft(const std::vector<float>& frame)
{
    const size_t n = frame.size();
    std::vector<double> bins(n + 2, 0.0);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            // (k i) mod n keeps the angle small, so the sum is not blurred by a large argument.
            const double angle = -2.0 * 3.14159265358979323846 * static_cast<double>((k * i) % n) / static_cast<double>(n);
            re += frame[i] * std::cos(angle);
            im += frame[i] * std::sin(angle);
        }
        bins[2 * k] = re;
        bins[2 * k + 1] = im;
    }
    return bins;
}

// Forward against the plain DFT, then back; the worst error of each way.
struct RoundTrip
{
    double worstBin = 0.0;
    double worstSample = 0.0;
};

RoundTrip roundTrip(QuarnRealFft& fft, const std::vector<float>& frame, const std::vector<double>& reference)
{
    const size_t n = frame.size();
    std::vector<float> buffer(2 * n, 0.0f);
    std::copy(frame.begin(), frame.end(), buffer.begin());
    fft.forward(buffer.data());
    RoundTrip result;
    for (size_t f = 0; f < n + 2; ++f)
        result.worstBin = std::max(result.worstBin, std::fabs(buffer[f] - reference[f]));
    fft.inverse(buffer.data());
    for (size_t i = 0; i < n; ++i)
        result.worstSample = std::max(result.worstSample, static_cast<double>(std::fabs(buffer[i] - frame[i])));
    return result;
}

class RealFftOrder : public ::testing::TestWithParam<int>
{
};

TEST_P(RealFftOrder, MatchesTheDiscreteFourierTransformAndRoundTrips)
{
    const int order = GetParam(), n = 1 << order;
    const FftwCallCounter planning;
    QuarnRealFft fft;
    fft.prepare(order);
    ASSERT_EQ(fft.getSize(), n);
    EXPECT_EQ(planning.calls().realForwardPlans, 1);
    EXPECT_EQ(planning.calls().realInversePlans, 1);

    const auto frame = whiteNoise(n, static_cast<uint32_t>(order), 1.0f);
    const auto reference = plainDft(frame);

    std::vector<float> buffer(2 * static_cast<size_t>(n), 7.0f);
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
    for (size_t f = static_cast<size_t>(n) + 2; f < buffer.size(); ++f)
        ASSERT_EQ(buffer[f], 7.0f) << "float " << f << " lies beyond the bins";

    fft.inverse(buffer.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(buffer[static_cast<size_t>(i)], frame[static_cast<size_t>(i)], 2e-6) << i;
    const auto calls = counter.calls();
    EXPECT_EQ(calls.realForwardExecutions, 1) << "FFTW's own real transform each way";
    EXPECT_EQ(calls.realInverseExecutions, 1);
    EXPECT_EQ(calls.complexExecutions, 0);
    EXPECT_EQ(calls.plans(), 0) << "running never plans";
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

// The buffers a caller hands in need no particular alignment: the transform copies them into
// its own aligned ones, so an odd float offset gives the same bins.
TEST(QuarnRealFft, CallersBufferAlignmentDoesNotMatter)
{
    QuarnRealFft fft;
    fft.prepare(10);
    const auto frame = whiteNoise(1024, 5, 1.0f);
    std::vector<float> storage(2048 + 3, 0.0f);
    float* aligned = storage.data();
    float* offset = storage.data() + 1;
    std::vector<float> a(frame), b;
    a.resize(2048, 0.0f);
    std::copy(a.begin(), a.end(), aligned);
    fft.forward(aligned);
    b.assign(aligned, aligned + 1026);
    std::fill(storage.begin(), storage.end(), 0.0f);
    std::copy(a.begin(), a.end(), offset);
    fft.forward(offset);
    for (size_t f = 0; f < 1026; ++f)
        ASSERT_EQ(offset[f], b[f]) << f;
}

// Many transforms made, run and destroyed on several threads at once, as graphs of voices are
// built on one thread while another renders, and while juce::dsp::FFT plans through the same
// FFTW planner under a lock of its own: planning is serialised for both, running is not, and
// every thread still gets the right bins.
TEST(QuarnRealFft, TransformsMadeAndRunOnSeveralThreadsAtOnceBesideJucesFftStayCorrect)
{
    const auto frame = whiteNoise(256, 3, 1.0f);
    const auto reference = plainDft(frame);
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
            {
                QuarnRealFft fft;
                fft.prepare(8);
                const auto result = roundTrip(fft, frame, reference);
                if (! (result.worstBin < 2e-5 * 16.0 && result.worstSample < 2e-6))
                    wrong.fetch_add(1);
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
            {
                juce::dsp::FFT fft(8 + (round + t) % 3);
                std::vector<float> buffer(2 * static_cast<size_t>(fft.getSize()), 0.0f);
                std::copy(frame.begin(), frame.end(), buffer.begin());
                fft.performRealOnlyForwardTransform(buffer.data(), true);
                if (! (std::fabs(buffer[0] - reference[0]) < 1e-3))
                    wrong.fetch_add(1);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
