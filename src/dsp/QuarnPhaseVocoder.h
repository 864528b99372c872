#pragma once

// Short-time Fourier engine of the phase-vocoder effects: the mono signal is cut into
// 1024-sample Hann-windowed frames every 256 samples, each frame is transformed, edited by a
// subclass through one hook, transformed back, windowed again and overlap-added. An unedited
// spectrum gives the input back 1024 samples late.

#include "dsp/QuarnRealFft.h"

#include <juce_core/juce_core.h>

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

class QuarnPhaseVocoder
{
public:
    static constexpr uint32_t fftSize = 1024; // N
    static constexpr uint32_t hopSize = 256;
    static constexpr uint32_t numBins = fftSize / 2 + 1;
    static constexpr int fftOrder = 10;
    static constexpr int latencySamples = 1024;

    using Complex = std::complex<float>;

    QuarnPhaseVocoder();
    virtual ~QuarnPhaseVocoder();

    QuarnPhaseVocoder(const QuarnPhaseVocoder&) = delete;
    QuarnPhaseVocoder& operator=(const QuarnPhaseVocoder&) = delete;

    // Makes the transform, the window and every buffer, then clears as reset does.
    // Allocates: message thread only.
    void prepare();

    // Starts the frame clock afresh (first frame after 256 samples) and zeroes the phase memory.
    void reset();

    // Processes numSamples samples in place; the output is the edited input 1024 samples late.
    void overlapAdd(float* samples, uint32_t numSamples);

    float sampleRate = 44100.0f;

protected:
    // Edits bins 0..N/2 of one frame's spectrum in place. The frame is real, so the bins above
    // N/2 are the conjugates of those below: the real transforms neither give nor take them.
    virtual void modification() { }

    std::vector<float> inputFifo;
    std::vector<float> outputFifo;
    uint32_t inputWritePos = 0;
    uint32_t outputReadPos = 0;
    uint32_t hopCounter = 0;
    float overlapGain = 1.0f;
    QuarnRealFft fft;
    juce::HeapBlock<float> window;
    juce::HeapBlock<Complex> spectrum; // bins 0..N/2, for the hook; the transform keeps the frame

    // Per-bin state and scratch of the pitch shifter (N/2 + 1 entries each).
    //
    // The phase bookkeeping (the accumulated phases and the per-hop advances, in radians) is
    // kept in double precision: it is an integrator, and in floats its rounding errors, the same
    // hop after hop for a steady tone, add up to an audible drift away from the input within a
    // minute. The frequencies (in bins) are only reported from it, since as floats of up to
    // 512 bins they would carry a phase advance to no better than about 1e-5 rad.
    std::vector<float> lastPhase;
    std::vector<double> sumPhase;
    std::vector<float> analysisMagnitude;
    std::vector<float> analysisFrequency;
    std::vector<float> synthesisMagnitude;
    std::vector<double> analysisDeviation; // each source bin's advance beyond its centre's
    std::vector<double> synthesisAdvance;  // each target bin's advance, less whole turns
    std::vector<float> synthesisPhase;     // sumPhase as floats, for the sines and cosines

    float* spectrumFloats() { return reinterpret_cast<float*>(spectrum.get()); }

private:
    void processFrame();
};
