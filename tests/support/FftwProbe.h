#pragma once

// Counts calls into FFTW's single-precision planner and executor. The test executables define
// these FFTW entry points themselves and forward to the real library, so whatever calls them
// (JUCE's FFT among others) is seen here: a count that grows when a juce::dsp::FFT is made or
// run proves that FFTW, not JUCE's own fallback, does the work.

#include <cstdint>

namespace orv::test
{

struct FftwCalls
{
    int64_t complexPlans = 0; // fftwf_plan_dft_1d
    int64_t realForwardPlans = 0; // fftwf_plan_dft_r2c_1d
    int64_t realInversePlans = 0; // fftwf_plan_dft_c2r_1d
    int64_t complexExecutions = 0; // fftwf_execute_dft
    int64_t realForwardExecutions = 0; // fftwf_execute_dft_r2c
    int64_t realInverseExecutions = 0; // fftwf_execute_dft_c2r

    int64_t plans() const { return complexPlans + realForwardPlans + realInversePlans; }
    int64_t executions() const { return complexExecutions + realForwardExecutions + realInverseExecutions; }
};

// Totals since the program started, over all threads.
FftwCalls fftwCallsSoFar();

// The calls made since construction.
class FftwCallCounter
{
public:
    FftwCallCounter();
    FftwCalls calls() const;

private:
    FftwCalls start;
};

} // namespace orv::test
