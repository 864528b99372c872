#include "dsp/QuarnPhaseVocoder.h"

#include "dsp/QuarnSpectralMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

QuarnPhaseVocoder::QuarnPhaseVocoder() = default;
QuarnPhaseVocoder::~QuarnPhaseVocoder() = default;

void QuarnPhaseVocoder::prepare()
{
    fftSize = frameSize;
    hopSize = frameHop;
    fft = std::make_unique<juce::dsp::FFT>(fftOrder);

    inputFifo.assign(fftSize, 0.0f);
    outputFifo.assign(fftSize, 0.0f);
    timeBuffer.allocate(fftSize, false);
    spectrum.allocate(fftSize, false);
    window.allocate(fftSize, false);

    // Periodic Hann. Each frame is windowed on analysis and again on synthesis, so the gain
    // that makes four overlapping frames sum to one is 1 / (mean(w^2) * N / hop) = 2/3.
    double sumOfSquares = 0.0;
    for (uint32_t i = 0; i < fftSize; ++i)
    {
        window[i] = 0.5f * (1.0f - std::cos(QuarnSpectralConstants::twoPi * static_cast<float>(i)
                                            / static_cast<float>(fftSize)));
        const float square = window[i] * window[i];
        sumOfSquares += static_cast<double>(square);
    }
    const float meanSquare = static_cast<float>(sumOfSquares / fftSize);
    overlapGain = 1.0f / (meanSquare * static_cast<float>(fftSize / hopSize));

    for (auto* list : { &lastPhase, &sumPhase, &analysisMagnitude, &analysisFrequency, &synthesisMagnitude,
                        &synthesisFrequency })
        list->assign(fftSize / 2 + 1, 0.0f);

    reset();
}

void QuarnPhaseVocoder::reset()
{
    std::fill(inputFifo.begin(), inputFifo.end(), 0.0f);
    std::fill(outputFifo.begin(), outputFifo.end(), 0.0f);
    std::fill(lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill(sumPhase.begin(), sumPhase.end(), 0.0f);
    inputWritePos = fftSize - hopSize;
    outputReadPos = 0;
    hopCounter = 0;
}

void QuarnPhaseVocoder::overlapAdd(float* samples, uint32_t numSamples)
{
    // Sample by sample this is: take the input into the FIFO, hand out the next output,
    // and run a frame when a hop is complete. Done in runs up to the next frame.
    while (numSamples > 0)
    {
        const uint32_t run = std::min(numSamples, hopSize - hopCounter);
        float* in = inputFifo.data() + inputWritePos;
        const float* out = outputFifo.data() + outputReadPos;
        for (uint32_t i = 0; i < run; ++i)
        {
            in[i] = QuarnSpectralMath::sanitiseSample(samples[i]);
            samples[i] = out[i];
        }
        inputWritePos += run;
        outputReadPos += run;
        hopCounter += run;
        samples += run;
        numSamples -= run;

        if (hopCounter == hopSize)
        {
            hopCounter = 0;
            processFrame();
        }
    }
}

void QuarnPhaseVocoder::processFrame()
{
    const uint32_t n = fftSize, hop = hopSize;

    for (uint32_t i = 0; i < n; ++i)
        timeBuffer[i] = Complex(inputFifo[i] * window[i], 0.0f);

    std::copy(inputFifo.begin() + hop, inputFifo.end(), inputFifo.begin());
    inputWritePos = n - hop;

    fft->perform(timeBuffer.get(), spectrum.get(), false);
    modification();
    fft->perform(spectrum.get(), timeBuffer.get(), true);

    float* out = outputFifo.data();
    const float gain = overlapGain;
    for (uint32_t i = 0; i < n - hop; ++i)
        out[i] = out[i + hop] + timeBuffer[i].real() * window[i] * gain;
    for (uint32_t i = n - hop; i < n; ++i)
        out[i] = 0.0f + timeBuffer[i].real() * window[i] * gain;
    outputReadPos = 0;
}
