#include "dsp/QuarnSpectralShimmer.h"

#include "dsp/QuarnSpectralMath.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
// Nearest integer with halves away from zero, for t in (-0.5, 512.5): the truncation and
// the difference are both exact there, so no rounding sneaks in (t + 0.5 would round
// 0.49999997 up to 1).
int roundHalfAway(float t)
{
    int index = static_cast<int>(t);
    if (t - static_cast<float>(index) >= 0.5f)
        ++index;
    return index;
}
} // namespace

QuarnSpectralShimmer::QuarnSpectralShimmer() = default;
QuarnSpectralShimmer::~QuarnSpectralShimmer() = default;

void QuarnSpectralShimmer::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    fft.prepare(fftOrder);

    // Periodic Hann, applied on analysis and on synthesis: the four squared windows over
    // each sample sum to 1.5, hence the overlap-add gain of 2/3.
    window.resize(frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[static_cast<size_t>(i)] =
            0.5f - 0.5f * std::cos(QuarnSpectralConstants::twoPi * static_cast<float>(i) / static_cast<float>(frameSize));
    overlapGain = 2.0f / 3.0f;

    inputFifo.assign(frameSize, 0.0f);
    outputFifo.assign(frameSize, 0.0f);
    dryDelay.assign(frameSize, 0.0f);
    fftBuffer.assign(2 * frameSize, 0.0f);
    magnitudes.assign(numBins, 0.0f);
    phases.assign(numBins, 0.0f);
    frozenMagnitudes.assign(numBins, 0.0f);
    shiftedMagnitudes.assign(numBins, 0.0f);
    binOrder.resize(numBins);

    reset();
}

void QuarnSpectralShimmer::reset()
{
    std::fill(inputFifo.begin(), inputFifo.end(), 0.0f);
    std::fill(outputFifo.begin(), outputFifo.end(), 0.0f);
    std::fill(dryDelay.begin(), dryDelay.end(), 0.0f);
    std::fill(frozenMagnitudes.begin(), frozenMagnitudes.end(), 0.0f);
    inputWritePos = frameSize - frameHop;
    outputReadPos = 0;
    hopCounter = 0;
    dryPos = 0;
    frozen = false;
    captureRequested = false;
    freezePhase = 0.0f;
    combPhase = 0.0f;
    shuffleBinOrder();
}

void QuarnSpectralShimmer::setVoiceSeed(uint32_t seed)
{
    random.setSeed(static_cast<juce::int64>(static_cast<uint64_t>(seed)));
    freezePhase = random.nextFloat();
    combPhase = random.nextFloat();
    shuffleBinOrder();
}

void QuarnSpectralShimmer::setParameter(int index, float value)
{
    if (! std::isfinite(value))
        return;

    switch (index)
    {
        case freezeRateParameter: freezeRate = std::max(value, 0.0f); break;
        case freezeProbabilityParameter: freezeProbability = std::clamp(value, 0.0f, 1.0f); break;
        case shiftParameter: shiftBins = value; break;
        case stretchParameter: stretch = std::clamp(value, 0.25f, 4.0f); break;
        case combAmountParameter: combAmount = std::clamp(value, 0.0f, 1.0f); break;
        case combRateParameter: combRate = std::max(value, 0.0f); break;
        case mixParameter: mix = std::clamp(value, 0.0f, 1.0f); break;
        default: break;
    }
}

void QuarnSpectralShimmer::shuffleBinOrder()
{
    // Fisher-Yates from the identity: 512 draws.
    if (binOrder.empty())
        return;
    std::iota(binOrder.begin(), binOrder.end(), 0);
    for (int i = static_cast<int>(binOrder.size()); i >= 2; --i)
    {
        const int j = random.nextInt(i);
        std::swap(binOrder[static_cast<size_t>(i - 1)], binOrder[static_cast<size_t>(j)]);
    }
}

void QuarnSpectralShimmer::process(float* samples, int numSamples)
{
    if (numSamples < 1)
        return;

    // Sample by sample: the input enters the FIFO and the dry line, the wet and the dry
    // sample 1024 behind it are mixed, and a frame runs when a hop is complete. Done in runs
    // up to the next frame.
    const float wetMix = mix;
    while (numSamples > 0)
    {
        const int run = std::min(numSamples, frameHop - hopCounter);
        float* in = inputFifo.data() + inputWritePos;
        const float* wetIn = outputFifo.data() + outputReadPos;
        float* dryLine = dryDelay.data();
        int pos = dryPos;
        for (int i = 0; i < run; ++i)
        {
            const float x = QuarnSpectralMath::sanitiseSample(samples[i]);
            in[i] = x;
            const float wet = wetIn[i];
            const float dry = dryLine[pos];
            dryLine[pos] = x;
            pos = (pos + 1) & (frameSize - 1);
            samples[i] = dry + wetMix * (wet - dry);
        }
        dryPos = pos;
        inputWritePos += run;
        outputReadPos += run;
        hopCounter += run;
        samples += run;
        numSamples -= run;

        if (hopCounter == frameHop)
        {
            hopCounter = 0;
            processFrame();
        }
    }
}

void QuarnSpectralShimmer::processFrame()
{
    float* buffer = fftBuffer.data();
    const float* w = window.data();

    for (int i = 0; i < frameSize; ++i)
        buffer[i] = inputFifo[static_cast<size_t>(i)] * w[i];
    std::fill(buffer + frameSize, buffer + 2 * frameSize, 0.0f);

    std::copy(inputFifo.begin() + frameHop, inputFifo.end(), inputFifo.begin());
    inputWritePos = frameSize - frameHop;

    // Freeze clock: at each wrap one draw decides whether the spectrum is (or stays) frozen;
    // a freeze that begins captures this frame's magnitudes.
    if (freezeProbability > 0.0f)
    {
        freezePhase += freezeRate * static_cast<float>(frameHop) / static_cast<float>(sampleRate);
        if (freezePhase >= 1.0f)
        {
            freezePhase -= std::floor(freezePhase);
            const bool nowFrozen = random.nextFloat() < freezeProbability;
            if (nowFrozen && ! frozen)
                captureRequested = true;
            frozen = nowFrozen;
        }
    }
    else
    {
        frozen = false;
    }

    // Comb clock: each wrap draws a fresh order of removed bins, starting from the identity.
    combPhase += combRate * static_cast<float>(frameHop) / static_cast<float>(sampleRate);
    if (combPhase >= 1.0f)
    {
        combPhase -= std::floor(combPhase);
        shuffleBinOrder();
    }

    const bool shiftActive = std::fabs(shiftBins) > 0.01f || std::fabs(stretch - 1.0f) > 0.001f;
    const int removeCount = static_cast<int>(std::floor(combAmount * static_cast<float>(numBins)));

    // Nothing to do to the spectrum: the windowed frame goes straight to the overlap-add,
    // which is what an unchanged spectrum would give, without the two transforms.
    if (frozen || shiftActive || removeCount > 0)
    {
        fft.forward(buffer);
        QuarnSpectralMath::magnitudesAndPhases(buffer, magnitudes.data(), phases.data(), numBins);

        if (captureRequested)
        {
            std::copy(magnitudes.begin(), magnitudes.end(), frozenMagnitudes.begin());
            captureRequested = false;
        }
        const std::vector<float>& source = frozen ? frozenMagnitudes : magnitudes;

        if (shiftActive)
        {
            // Source bin k goes to round(k * stretch + shift), halves away from zero; what
            // lands outside 0..512 is dropped, what lands on one bin adds up.
            std::fill(shiftedMagnitudes.begin(), shiftedMagnitudes.end(), 0.0f);
            for (int k = 0; k < numBins; ++k)
            {
                const float t = std::fma(static_cast<float>(k), stretch, shiftBins);
                if (t > -0.5f && t < static_cast<float>(numBins - 1) + 0.5f)
                    shiftedMagnitudes[static_cast<size_t>(roundHalfAway(t))] += source[static_cast<size_t>(k)];
            }
            std::copy(shiftedMagnitudes.begin(), shiftedMagnitudes.end(), magnitudes.begin());
        }
        else if (frozen)
        {
            std::copy(frozenMagnitudes.begin(), frozenMagnitudes.end(), magnitudes.begin());
        }

        for (int i = 0; i < removeCount; ++i)
            magnitudes[static_cast<size_t>(binOrder[static_cast<size_t>(i)])] = 0.0f;

        // Resynthesis with the frame's own phases.
        QuarnSpectralMath::polarToBins(magnitudes.data(), phases.data(), buffer, numBins);
        fft.inverse(buffer);
    }

    float* out = outputFifo.data();
    const float gain = overlapGain;
    for (int i = 0; i < frameSize - frameHop; ++i)
        out[i] = out[i + frameHop] + buffer[i] * w[i] * gain;
    for (int i = frameSize - frameHop; i < frameSize; ++i)
        out[i] = 0.0f + buffer[i] * w[i] * gain;
    outputReadPos = 0;
}
