#pragma once

// Real-input transform of 2^order samples with the layout of juce::dsp::FFT's real-only pair
// (frame in floats 0..N-1, bins 0..N/2 interleaved in floats 0..N+1, a buffer of 2N floats),
// computed with a half-size complex juce::dsp::FFT and one pass of twiddles.
//
// Why not the real-only pair itself: on FFTW, JUCE plans the real transforms in place with
// FFTW_UNALIGNED | FFTW_ESTIMATE, and FFTW then runs a buffered solver that allocates and frees
// a buffer on every call, which the audio thread must never do. The complex transforms it plans
// do not.

#include <juce_core/juce_core.h>

#include <complex>
#include <memory>
#include <vector>

namespace juce::dsp
{
class FFT;
}

class QuarnRealFft
{
public:
    QuarnRealFft();
    ~QuarnRealFft();

    QuarnRealFft(const QuarnRealFft&) = delete;
    QuarnRealFft& operator=(const QuarnRealFft&) = delete;

    // Makes the half-size transform, the twiddles and the scratch. Allocates.
    void prepare(int order);

    int getSize() const { return size; }

    // Frame in floats 0..N-1 -> bins 0..N/2 as (re, im) pairs, unscaled; the imaginary parts of
    // bins 0 and N/2 are 0. Needs 2N floats; floats beyond N+1 are left as they are.
    void forward(float* data);

    // Bins 0..N/2 -> frame in floats 0..N-1, scaled so that forward then inverse gives the
    // frame back. The imaginary parts of bins 0 and N/2 are ignored, as a real frame has none.
    void inverse(float* data);

private:
    using Complex = std::complex<float>;

    int size = 0;
    std::unique_ptr<juce::dsp::FFT> halfFft;
    std::vector<float> twiddleCos; // cos(2 pi k / N), k = 0..N/2
    std::vector<float> twiddleSin; // sin(2 pi k / N)
    juce::HeapBlock<Complex> scratch;
};
