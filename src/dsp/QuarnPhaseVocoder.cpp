#include "dsp/QuarnPhaseVocoder.h"

#include "dsp/QuarnSpectralMath.h"

#include <algorithm>
#include <cmath>

QuarnPhaseVocoder::QuarnPhaseVocoder() = default;
QuarnPhaseVocoder::~QuarnPhaseVocoder() = default;

void QuarnPhaseVocoder::prepare()
{
    fft.prepare(fftOrder);

    inputFifo.assign(fftSize, 0.0f);
    outputFifo.assign(fftSize, 0.0f);
    spectrum.allocate(numBins, false);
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

    for (auto* list : { &lastPhase, &analysisMagnitude, &analysisFrequency, &synthesisMagnitude, &synthesisPhase })
        list->assign(numBins, 0.0f);
    for (auto* list : { &sumPhase, &analysisDeviation, &synthesisAdvance })
        list->assign(numBins, 0.0);

    reset();
}

void QuarnPhaseVocoder::reset()
{
    std::fill(inputFifo.begin(), inputFifo.end(), 0.0f);
    std::fill(outputFifo.begin(), outputFifo.end(), 0.0f);
    std::fill(lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill(sumPhase.begin(), sumPhase.end(), 0.0);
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
        quarnForEachLane(static_cast<int>(run), [&](auto lane, int i) {
            using L = decltype(lane);
            L::store(in + i, QuarnSpectralKernels<L>::sanitise(L::load(samples + i), QuarnSpectralMath::maxInputMagnitude));
            L::store(samples + i, L::load(out + i));
        });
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

    float* frame = fft.frameData();
    const float* in = inputFifo.data();
    const float* w = window.get();
    quarnForEachLane(static_cast<int>(n), [&](auto lane, int i) {
        using L = decltype(lane);
        L::store(frame + i, L::load(in + i) * L::load(w + i));
    });

    std::copy(inputFifo.begin() + hop, inputFifo.end(), inputFifo.begin());
    inputWritePos = n - hop;

    // A real frame: the real transform gives bins 0..N/2, all the hook needs.
    fft.forwardFrame();
    std::copy_n(fft.binData(), 2 * numBins, spectrumFloats());
    modification();
    std::copy_n(spectrumFloats(), 2 * numBins, fft.binData());
    fft.inverseBins();

    // The inverse comes back N times too large; its scale is applied here on the way out.
    float* out = outputFifo.data();
    const float scale = fft.inverseScale(), gain = overlapGain;
    const int shifted = static_cast<int>(n - hop);
    quarnForEachLane(shifted, [&](auto lane, int i) {
        using L = decltype(lane);
        L::store(out + i, L::load(out + i + hop) + L::load(frame + i) * L::splat(scale) * L::load(w + i) * L::splat(gain));
    });
    quarnForEachLane(shifted, static_cast<int>(hop), [&](auto lane, int i) {
        using L = decltype(lane);
        L::store(out + i, L::splat(0.0f) + L::load(frame + i) * L::splat(scale) * L::load(w + i) * L::splat(gain));
    });
    outputReadPos = 0;
}
