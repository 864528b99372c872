#include "dsp/QuarnRealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>

namespace
{
// FFTW's planner keeps global state (its tables of solvers, twiddles and wisdom), and
// juce::dsp::FFT plans through it as well, under a lock of its own that we cannot take. So
// the planner guards itself: FFTW's thread library wraps every plan-making and plan-destroying
// call of the process, ours and JUCE's alike, in one lock of FFTW's. It is installed before
// main runs (no other thread exists yet) and again, harmlessly, before our first plan, in
// case a static initialiser elsewhere plans first. Executing a plan needs no lock.
bool makePlannerThreadSafe()
{
    fftwf_make_planner_thread_safe();
    return true;
}

void ensurePlannerThreadSafe()
{
    static const bool installed = makePlannerThreadSafe();
    (void) installed;
}

[[maybe_unused]] const bool plannerThreadSafeAtStartUp = (ensurePlannerThreadSafe(), true);

struct FftwFree
{
    void operator()(void* p) const noexcept { fftwf_free(p); }
};
} // namespace

// The frame and the bins live in buffers from fftwf_malloc, so FFTW may choose its vector
// code. Callers either work in these buffers directly or hand in a buffer of any alignment,
// which is copied in and out.
struct QuarnRealFft::Plans
{
    std::unique_ptr<float, FftwFree> frame; // N floats
    std::unique_ptr<fftwf_complex, FftwFree> bins; // N/2 + 1 complex values
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    explicit Plans(int n)
        : frame(static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(n))))
        , bins(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * static_cast<size_t>(n / 2 + 1))))
    {
        if (frame == nullptr || bins == nullptr)
            throw std::bad_alloc();
        std::fill(frame.get(), frame.get() + n, 0.0f);
        std::fill(&bins.get()[0][0], &bins.get()[0][0] + 2 * (n / 2 + 1), 0.0f);

        // Once aligned, measuring instead of estimating gains nothing at these sizes; the
        // estimate leaves the buffers alone and takes microseconds.
        ensurePlannerThreadSafe();
        forward = fftwf_plan_dft_r2c_1d(n, frame.get(), bins.get(), FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(n, bins.get(), frame.get(), FFTW_ESTIMATE);
        if (forward == nullptr || inverse == nullptr)
        {
            destroyPlans();
            throw std::bad_alloc();
        }
    }

    ~Plans() { destroyPlans(); }

    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;

private:
    void destroyPlans() noexcept
    {
        if (forward != nullptr)
            fftwf_destroy_plan(forward);
        if (inverse != nullptr)
            fftwf_destroy_plan(inverse);
        forward = inverse = nullptr;
    }
};

QuarnRealFft::QuarnRealFft() = default;
QuarnRealFft::~QuarnRealFft() = default;

void QuarnRealFft::prepare(int order)
{
    plans.reset();
    size = 1 << order;
    plans = std::make_unique<Plans>(size);
}

float* QuarnRealFft::frameData() { return plans->frame.get(); }

float* QuarnRealFft::binData() { return &plans->bins.get()[0][0]; }

void QuarnRealFft::forwardFrame()
{
    fftwf_execute_dft_r2c(plans->forward, plans->frame.get(), plans->bins.get());
    float* bins = binData();
    bins[1] = 0.0f;
    bins[size + 1] = 0.0f;
}

void QuarnRealFft::inverseBins()
{
    float* bins = binData();
    bins[1] = 0.0f;
    bins[size + 1] = 0.0f;
    // The complex-to-real transform overwrites its input.
    fftwf_execute_dft_c2r(plans->inverse, plans->bins.get(), plans->frame.get());
}

void QuarnRealFft::forward(float* data)
{
    const size_t n = static_cast<size_t>(size);
    std::memcpy(frameData(), data, sizeof(float) * n);
    forwardFrame();
    std::memcpy(data, binData(), sizeof(float) * (n + 2));
}

void QuarnRealFft::inverse(float* data)
{
    const size_t n = static_cast<size_t>(size);
    std::memcpy(binData(), data, sizeof(float) * (n + 2));
    inverseBins();
    const float* frame = frameData();
    const float scale = inverseScale();
    for (size_t i = 0; i < n; ++i)
        data[i] = frame[i] * scale;
}
