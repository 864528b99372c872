#pragma once

// The spectral shimmer engine: 1024-sample frames every 256 samples whose magnitude spectrum
// is, at random moments, frozen, then shifted and stretched along the bin axis and thinned
// by a random subset of removed bins, resynthesised with the frame's own phases and mixed
// with the dry signal delayed by the same 1024 samples.
//
// Every random choice comes from the instance's one generator; with the call order
// prepare -> setVoiceSeed -> parameters -> reset, a voice's output is a function of its seed,
// its parameters and its input.

#include "dsp/QuarnRealFft.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

class QuarnSpectralShimmer
{
public:
    static constexpr int frameSize = 1024;
    static constexpr int frameHop = 256;
    static constexpr int numBins = frameSize / 2 + 1;
    static constexpr int fftOrder = 10;
    static constexpr int latencySamples = 1024;

    enum Parameter
    {
        freezeRateParameter = 0,
        freezeProbabilityParameter,
        shiftParameter,
        stretchParameter,
        combAmountParameter,
        combRateParameter,
        mixParameter
    };

    QuarnSpectralShimmer();
    ~QuarnSpectralShimmer();

    QuarnSpectralShimmer(const QuarnSpectralShimmer&) = delete;
    QuarnSpectralShimmer& operator=(const QuarnSpectralShimmer&) = delete;

    // Makes the transform, the window and every buffer, then resets. Allocates.
    void prepare(double newSampleRate);

    // Clears the signal state, restarts both clocks at phase 0 and draws a fresh bin order;
    // parameters stay.
    void reset();

    // Reseeds the generator, then draws the two clock phases and a bin order.
    void setVoiceSeed(uint32_t seed);

    // Real units, with the effect's limits; values that are not finite change nothing.
    void setParameter(int index, float value);

    // In place; dry + mix * (wet - dry), both paths 1024 samples late.
    void process(float* samples, int numSamples);

    bool isFrozen() const { return frozen; }

private:
    void processFrame();
    void shuffleBinOrder();

    double sampleRate = 44100.0;
    QuarnRealFft fft; // real transforms of order 10; its buffers hold the frame and the bins
    std::vector<float> window;
    std::vector<float> inputFifo;
    std::vector<float> outputFifo;
    std::vector<float> dryDelay;
    std::vector<float> magnitudes;
    std::vector<float> phases;
    std::vector<float> frozenMagnitudes;
    std::vector<float> shiftedMagnitudes;
    std::vector<float> shiftTargets; // scratch: each source bin's target bin, -1 when dropped
    std::vector<int32_t> binOrder;
    int32_t inputWritePos = frameSize - frameHop;
    int32_t outputReadPos = 0;
    int32_t hopCounter = 0;
    int32_t dryPos = 0;
    float overlapGain = 2.0f / 3.0f;
    float freezeRate = 2.0f;
    float freezeProbability = 0.0f;
    float shiftBins = 0.0f;
    float stretch = 1.0f;
    float combAmount = 0.0f;
    float combRate = 4.0f;
    float mix = 1.0f;
    bool frozen = false;
    bool captureRequested = false;
    float freezePhase = 0.0f;
    float combPhase = 0.0f;
    juce::Random random;
};
