#include "support/FftwProbe.h"

#include <atomic>
#include <cstdlib>

#include <dlfcn.h>

namespace
{
std::atomic<int64_t> complexPlans { 0 }, realForwardPlans { 0 }, realInversePlans { 0 };
std::atomic<int64_t> complexExecutions { 0 }, realForwardExecutions { 0 }, realInverseExecutions { 0 };

// The library's own definition of a symbol this executable also defines. An executable that
// never transforms anything may not load FFTW at all; then there is nothing to forward to,
// and nothing calls these.
void* realSymbol(const char* name) { return dlsym(RTLD_NEXT, name); }

template <typename Function> Function present(Function f)
{
    if (f == nullptr)
        std::abort(); // called, yet FFTW is not loaded: a broken build
    return f;
}

// Looked up once at start-up, so that the counted calls themselves never enter the dynamic
// linker (which may allocate) on a real-time path under test.
struct RealFftw
{
    void* (*planDft1d)(int, void*, void*, int, unsigned);
    void* (*planR2c1d)(int, void*, void*, unsigned);
    void* (*planC2r1d)(int, void*, void*, unsigned);
    void (*executeDft)(void*, void*, void*);
    void (*executeR2c)(void*, void*, void*);
    void (*executeC2r)(void*, void*, void*);
};

RealFftw lookUpRealFftw()
{
    RealFftw f {};
    f.planDft1d = reinterpret_cast<decltype(f.planDft1d)>(realSymbol("fftwf_plan_dft_1d"));
    f.planR2c1d = reinterpret_cast<decltype(f.planR2c1d)>(realSymbol("fftwf_plan_dft_r2c_1d"));
    f.planC2r1d = reinterpret_cast<decltype(f.planC2r1d)>(realSymbol("fftwf_plan_dft_c2r_1d"));
    f.executeDft = reinterpret_cast<decltype(f.executeDft)>(realSymbol("fftwf_execute_dft"));
    f.executeR2c = reinterpret_cast<decltype(f.executeR2c)>(realSymbol("fftwf_execute_dft_r2c"));
    f.executeC2r = reinterpret_cast<decltype(f.executeC2r)>(realSymbol("fftwf_execute_dft_c2r"));
    return f;
}

const RealFftw& realFftw()
{
    static const RealFftw f = lookUpRealFftw();
    return f;
}

// Forces the look-up during static initialisation.
const RealFftw& startUpLookUp = realFftw();
} // namespace

// Same signatures as JUCE declares them for its static FFTW build (plans as opaque pointers).
extern "C"
{
    void* fftwf_plan_dft_1d(int n, void* in, void* out, int sign, unsigned flags)
    {
        complexPlans.fetch_add(1);
        return present(realFftw().planDft1d)(n, in, out, sign, flags);
    }

    void* fftwf_plan_dft_r2c_1d(int n, void* in, void* out, unsigned flags)
    {
        realForwardPlans.fetch_add(1);
        return present(realFftw().planR2c1d)(n, in, out, flags);
    }

    void* fftwf_plan_dft_c2r_1d(int n, void* in, void* out, unsigned flags)
    {
        realInversePlans.fetch_add(1);
        return present(realFftw().planC2r1d)(n, in, out, flags);
    }

    void fftwf_execute_dft(void* plan, void* in, void* out)
    {
        complexExecutions.fetch_add(1, std::memory_order_relaxed);
        present(realFftw().executeDft)(plan, in, out);
    }

    void fftwf_execute_dft_r2c(void* plan, void* in, void* out)
    {
        realForwardExecutions.fetch_add(1, std::memory_order_relaxed);
        present(realFftw().executeR2c)(plan, in, out);
    }

    void fftwf_execute_dft_c2r(void* plan, void* in, void* out)
    {
        realInverseExecutions.fetch_add(1, std::memory_order_relaxed);
        present(realFftw().executeC2r)(plan, in, out);
    }
}

namespace orv::test
{

FftwCalls fftwCallsSoFar()
{
    return { complexPlans.load(), realForwardPlans.load(), realInversePlans.load(),
             complexExecutions.load(), realForwardExecutions.load(), realInverseExecutions.load() };
}

FftwCallCounter::FftwCallCounter() : start(fftwCallsSoFar()) { }

FftwCalls FftwCallCounter::calls() const
{
    const FftwCalls now = fftwCallsSoFar();
    return { now.complexPlans - start.complexPlans,
             now.realForwardPlans - start.realForwardPlans,
             now.realInversePlans - start.realInversePlans,
             now.complexExecutions - start.complexExecutions,
             now.realForwardExecutions - start.realForwardExecutions,
             now.realInverseExecutions - start.realInverseExecutions };
}

} // namespace orv::test
