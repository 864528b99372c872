#pragma once

// Real-input transform of 2^order samples with the layout of juce::dsp::FFT's real-only pair
// (frame in floats 0..N-1, bins 0..N/2 interleaved in floats 0..N+1, a buffer of 2N floats),
// run by FFTW's own real transforms (r2c / c2r) on buffers of FFTW's alignment.
//
// Why not juce::dsp::FFT: JUCE plans every FFTW transform for unaligned arrays, which keeps
// FFTW on its scalar code (a 1024-point real pair costs about 3.5 times as much), and plans its
// real-only pair in place, where FFTW allocates a buffer on every call.
//
// The plans are made in prepare, through FFTW's planner made thread-safe for the whole process
// (it is not by itself, and JUCE's FFT plans through it too); running them takes no lock: a
// plan is executed on this object's own aligned buffers through FFTW's new-array calls, which
// may run on any thread at the same time as other plans.

#include <cstddef>
#include <memory>

class QuarnRealFft
{
public:
    QuarnRealFft();
    ~QuarnRealFft();

    QuarnRealFft(const QuarnRealFft&) = delete;
    QuarnRealFft& operator=(const QuarnRealFft&) = delete;

    // Makes the plans and the aligned buffers. Allocates and locks: never on the audio thread.
    void prepare(int order);

    int getSize() const { return size; }

    // Frame in floats 0..N-1 -> bins 0..N/2 as (re, im) pairs, unscaled; the imaginary parts of
    // bins 0 and N/2 are 0. Needs 2N floats; floats beyond N+1 are left as they are.
    void forward(float* data);

    // Bins 0..N/2 -> frame in floats 0..N-1, scaled so that forward then inverse gives the
    // frame back. The imaginary parts of bins 0 and N/2 are ignored, as a real frame has none.
    // Floats N..2N-1 are left as they are.
    void inverse(float* data);

    // The same transforms on the object's own aligned buffers, for callers that build the frame
    // or the bins in place and so save the copies in and out: forwardFrame takes frameData()
    // (N floats) to binData() (bins 0..N/2 as N + 2 floats, laid out as above);
    // inverseBins takes binData() back to frameData() unscaled, that is N times the frame
    // (multiply by inverseScale()), and leaves binData() undefined.
    float* frameData();
    float* binData();
    void forwardFrame();
    void inverseBins();
    float inverseScale() const { return 1.0f / static_cast<float>(size); }

private:
    struct Plans;

    int size = 0;
    std::unique_ptr<Plans> plans;
};
