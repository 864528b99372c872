#include "dsp/QuarnSpectralShimmer.h"

#include "dsp/QuarnSpectralMath.h"

#include <algorithm>
#include <cmath>
#include <numeric>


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
    magnitudes.assign(numBins, 0.0f);
    phases.assign(numBins, 0.0f);
    frozenMagnitudes.assign(numBins, 0.0f);
    shiftedMagnitudes.assign(numBins, 0.0f);
    shiftTargets.assign(numBins, 0.0f);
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

    // Sample by sample: the input enters the FIFO and the dry line, the wet sample and the dry
    // one 1024 behind it are mixed, and a frame runs when a hop is complete. Done in runs that
    // end at the next frame or at the end of the dry line.
    const float wetMix = mix;
    while (numSamples > 0)
    {
        const int run = std::min({ numSamples, frameHop - hopCounter, frameSize - dryPos });
        float* in = inputFifo.data() + inputWritePos;
        const float* wetIn = outputFifo.data() + outputReadPos;
        float* dryLine = dryDelay.data() + dryPos;
        quarnForEachLane(run, [&](auto lane, int i) {
            using L = decltype(lane);
            const auto x = QuarnSpectralKernels<L>::sanitise(L::load(samples + i), QuarnSpectralMath::maxInputMagnitude);
            L::store(in + i, x);
            const auto wet = L::load(wetIn + i);
            const auto dry = L::load(dryLine + i);
            L::store(dryLine + i, x);
            L::store(samples + i, dry + L::splat(wetMix) * (wet - dry));
        });
        dryPos = (dryPos + run) & (frameSize - 1);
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
    // The frame is windowed straight into the transform's own buffer, and the bins are read
    // and written in the transform's own buffer: no copies in or out.
    float* frame = fft.frameData();
    const float* w = window.data();

    const float* in = inputFifo.data();
    quarnForEachLane(frameSize, [&](auto lane, int i) {
        using L = decltype(lane);
        L::store(frame + i, L::load(in + i) * L::load(w + i));
    });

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
    // which is what an unchanged spectrum would give, without the two transforms. The inverse
    // comes back frameSize times too large; the overlap-add applies its scale (exactly 1 for
    // the untransformed frame).
    float scale = 1.0f;
    if (frozen || shiftActive || removeCount > 0)
    {
        fft.forwardFrame();
        float* bins = fft.binData();
        QuarnSpectralMath::magnitudesAndPhases(bins, magnitudes.data(), phases.data(), numBins);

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
            // The targets first (as floats, -1 for dropped), then the sums in ascending source order.
            float* target = shiftTargets.data();
            const float stretchNow = stretch, shiftNow = shiftBins;
            quarnForEachLane(numBins, [&](auto lane, int k) {
                using L = decltype(lane);
                const auto t = L::fma(L::ramp(static_cast<float>(k)), L::splat(stretchNow), L::splat(shiftNow));
                const auto inRange = L::both(L::greater(t, L::splat(-0.5f)),
                                             L::greater(L::splat(static_cast<float>(numBins - 1) + 0.5f), t));
                // Halves away from zero: the truncation and the remainder are exact in range
                // (t + 0.5 would round 0.49999997 up to 1).
                const auto whole = L::truncate(t);
                const auto up = L::greaterEqual(t - whole, L::splat(0.5f));
                const auto rounded = whole + L::select(up, L::splat(1.0f), L::splat(0.0f));
                L::store(target + k, L::select(inRange, rounded, L::splat(-1.0f)));
            });
            std::fill(shiftedMagnitudes.begin(), shiftedMagnitudes.end(), 0.0f);
            for (int k = 0; k < numBins; ++k)
            {
                const int t = static_cast<int>(target[k]);
                if (t >= 0)
                    shiftedMagnitudes[static_cast<size_t>(t)] += source[static_cast<size_t>(k)];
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
        QuarnSpectralMath::polarToBins(magnitudes.data(), phases.data(), bins, numBins);
        fft.inverseBins();
        scale = fft.inverseScale();
    }

    float* out = outputFifo.data();
    const float gain = overlapGain;
    quarnForEachLane(frameSize - frameHop, [&](auto lane, int i) {
        using L = decltype(lane);
        L::store(out + i, L::load(out + i + frameHop) + L::load(frame + i) * L::splat(scale) * L::load(w + i) * L::splat(gain));
    });
    quarnForEachLane(frameSize - frameHop, frameHop, [&](auto lane, int i) {
        using L = decltype(lane);
        L::store(out + i, L::splat(0.0f) + L::load(frame + i) * L::splat(scale) * L::load(w + i) * L::splat(gain));
    });
    outputReadPos = 0;
}
