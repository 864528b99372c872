#include "dsp/QuarnSpectralShimmer.h"

#include "dsp/QuarnSpectralMath.h"

#include <algorithm>
#include <cmath>
#include <numeric>


QuarnSpectralShimmer::QuarnSpectralShimmer() = default;
QuarnSpectralShimmer::~QuarnSpectralShimmer() = default;

void QuarnSpectralShimmer::makeWindow(std::vector<float>& window)
{
    // Periodic Hann, applied on analysis and on synthesis: the four squared windows over
    // each sample sum to 1.5, hence the overlap-add gain of 2/3.
    window.resize(frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[static_cast<size_t>(i)] =
            0.5f - 0.5f * std::cos(QuarnSpectralConstants::twoPi * static_cast<float>(i) / static_cast<float>(frameSize));
}

void QuarnSpectralShimmer::InputStage::prepare()
{
    fifo.assign(frameSize, 0.0f);
    dryDelay.assign(frameSize, 0.0f);
    reset();
}

void QuarnSpectralShimmer::InputStage::reset()
{
    std::fill(fifo.begin(), fifo.end(), 0.0f);
    std::fill(dryDelay.begin(), dryDelay.end(), 0.0f);
    writePos = frameSize - frameHop;
    dryPos = 0;
    hopCounter = 0;
}

int QuarnSpectralShimmer::InputStage::nextRun(int remaining) const
{
    return std::min({ remaining, frameHop - hopCounter, frameSize - dryPos });
}

bool QuarnSpectralShimmer::InputStage::take(float* samples, int run)
{
    float* in = fifo.data() + writePos;
    float* dryLine = dryDelay.data() + dryPos;
    quarnForEachLane(run, [&](auto lane, int i) {
        using L = decltype(lane);
        const auto x = QuarnSpectralKernels<L>::sanitise(L::load(samples + i), QuarnSpectralMath::maxInputMagnitude);
        L::store(in + i, x);
        L::store(samples + i, L::load(dryLine + i));
        L::store(dryLine + i, x);
    });
    dryPos = (dryPos + run) & (frameSize - 1);
    writePos += run;
    hopCounter += run;
    if (hopCounter < frameHop)
        return false;
    hopCounter = 0;
    return true;
}

void QuarnSpectralShimmer::InputStage::takeFrame(const float* window, float* frame)
{
    const float* in = fifo.data();
    quarnForEachLane(frameSize, [&](auto lane, int i) {
        using L = decltype(lane);
        L::store(frame + i, L::load(in + i) * L::load(window + i));
    });
    std::copy(fifo.begin() + frameHop, fifo.end(), fifo.begin());
    writePos = frameSize - frameHop;
}

void QuarnSpectralShimmer::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    fft.prepare(fftOrder);
    makeWindow(window);
    overlapGain = 2.0f / 3.0f;

    input.prepare();
    outputFifo.assign(frameSize, 0.0f);
    magnitudes.assign(numBins, 0.0f);
    phases.assign(numBins, 0.0f);
    frozenMagnitudes.assign(numBins, 0.0f);
    workMagnitudes.assign(numBins, 0.0f);
    shiftTargets.assign(numBins, 0.0f);
    binOrder.resize(numBins);

    reset();
}

void QuarnSpectralShimmer::reset()
{
    input.reset();
    std::fill(outputFifo.begin(), outputFifo.end(), 0.0f);
    std::fill(frozenMagnitudes.begin(), frozenMagnitudes.end(), 0.0f);
    outputReadPos = 0;
    frozen = false;
    captureRequested = false;
    freezePhase = 0.0f;
    combPhase = 0.0f;
    shuffleBinOrder();
    // A held-over frame would have been resynthesised into the output FIFO just cleared.
    deferred = Deferred::none;
    // The shared analysis has the input of every block since its own reset; this instance now
    // starts from silence, so the two no longer agree.
    attach(nullptr);
}

void QuarnSpectralShimmer::attach(const InputAnalysis* analysis)
{
    sharedAnalysis = analysis;
    sharedBlocksTaken = analysis != nullptr ? analysis->blocksAnalysed : 0;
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

void QuarnSpectralShimmer::setFrameWorkDeferred(bool shouldDefer)
{
    if (! shouldDefer)
        finishDeferredFrame();
    deferFrameWork = shouldDefer;
}

void QuarnSpectralShimmer::deferFrame(const float* sharedMagnitudes, const float* sharedPhases)
{
    deferredEdit = currentEdit();
    if (sharedMagnitudes == nullptr)
    {
        deferred = Deferred::ownFrame;
        return;
    }
    std::copy_n(sharedMagnitudes, numBins, magnitudes.begin());
    std::copy_n(sharedPhases, numBins, phases.begin());
    deferred = Deferred::analysedFrame;
}

void QuarnSpectralShimmer::finishDeferredFrame()
{
    if (deferred == Deferred::none)
        return;
    if (deferred == Deferred::ownFrame)
    {
        fft.forwardFrame();
        QuarnSpectralMath::magnitudesAndPhases(fft.binData(), magnitudes.data(), phases.data(), numBins);
    }
    deferred = Deferred::none;
    resynthesise(magnitudes.data(), phases.data(), deferredEdit);
}

void QuarnSpectralShimmer::process(float* samples, int numSamples)
{
    if (numSamples < 1)
        return;
    // Before the first sample, which reads what that frame adds to the output.
    finishDeferredFrame();
    if (sharedAnalysis != nullptr)
    {
        const InputAnalysis& shared = *sharedAnalysis;
        const bool inStep = shared.blocksAnalysed == sharedBlocksTaken + 1 && shared.blockLength == numSamples
                            && shared.blockStartHop == input.hopCounter;
        if (inStep)
        {
            sharedBlocksTaken = shared.blocksAnalysed;
            processSharedInput(samples, numSamples);
            return;
        }
        reset(); // detaches
    }
    processOwnInput(samples, numSamples);
}

void QuarnSpectralShimmer::processOwnInput(float* samples, int numSamples)
{
    // In runs that end at the next frame or at the end of the dry line: the input enters the
    // FIFO and the dry line, the dry sample 1024 behind it is mixed with the wet one, and a
    // frame runs when a hop is complete.
    while (numSamples > 0)
    {
        const int run = input.nextRun(numSamples);
        const bool hopComplete = input.take(samples, run);
        mixWithWet(samples, samples, run);
        samples += run;
        numSamples -= run;
        if (hopComplete)
            processOwnFrame(numSamples == 0 && deferFrameWork);
    }
}

void QuarnSpectralShimmer::processSharedInput(float* samples, int numSamples)
{
    // The same runs and frames as with the own input, the dry path and the analysed frames
    // read from the shared analysis.
    const InputAnalysis& shared = *sharedAnalysis;
    const float* dryIn = shared.delayedInput.data();
    int frameIndex = 0;
    while (numSamples > 0)
    {
        const int run = std::min(numSamples, frameHop - input.hopCounter);
        mixWithWet(dryIn, samples, run);
        input.hopCounter += run;
        dryIn += run;
        samples += run;
        numSamples -= run;

        if (input.hopCounter == frameHop)
        {
            input.hopCounter = 0;
            const auto& frame = shared.frames[static_cast<size_t>(frameIndex++)];
            if (! advanceClocks())
                overlapAdd(frame.windowed.data(), 1.0f);
            else if (numSamples == 0 && deferFrameWork)
                deferFrame(frame.magnitudes.data(), frame.phases.data());
            else
                resynthesise(frame.magnitudes.data(), frame.phases.data(), currentEdit());
        }
    }
}

void QuarnSpectralShimmer::mixWithWet(const float* dry, float* out, int run)
{
    const float wetMix = mix;
    const float* wetIn = outputFifo.data() + outputReadPos;
    quarnForEachLane(run, [&](auto lane, int i) {
        using L = decltype(lane);
        const auto d = L::load(dry + i);
        L::store(out + i, d + L::splat(wetMix) * (L::load(wetIn + i) - d));
    });
    outputReadPos += run;
}

bool QuarnSpectralShimmer::advanceClocks()
{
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
    return spectrumNeeded();
}

bool QuarnSpectralShimmer::spectrumNeeded() const
{
    return frozen || std::fabs(shiftBins) > 0.01f || std::fabs(stretch - 1.0f) > 0.001f
           || static_cast<int>(std::floor(combAmount * static_cast<float>(numBins))) > 0;
}

void QuarnSpectralShimmer::processOwnFrame(bool mayDefer)
{
    // The frame is windowed straight into the transform's own buffer, and the bins are read
    // and written in the transform's own buffer: no copies in or out.
    float* frame = fft.frameData();
    input.takeFrame(window.data(), frame);

    // Nothing to do to the spectrum: the windowed frame goes straight to the overlap-add,
    // which is what an unchanged spectrum would give, without the two transforms.
    if (! advanceClocks())
    {
        overlapAdd(frame, 1.0f);
        return;
    }
    if (mayDefer)
    {
        deferFrame(nullptr, nullptr);
        return;
    }
    fft.forwardFrame();
    QuarnSpectralMath::magnitudesAndPhases(fft.binData(), magnitudes.data(), phases.data(), numBins);
    resynthesise(magnitudes.data(), phases.data(), currentEdit());
}

void QuarnSpectralShimmer::resynthesise(const float* analysedMagnitudes, const float* analysedPhases,
                                        const SpectrumEdit& edit)
{
    if (captureRequested)
    {
        std::copy_n(analysedMagnitudes, numBins, frozenMagnitudes.begin());
        captureRequested = false;
    }
    const float* source = frozen ? frozenMagnitudes.data() : analysedMagnitudes;
    float* work = workMagnitudes.data();

    const bool shiftActive = std::fabs(edit.shiftBins) > 0.01f || std::fabs(edit.stretch - 1.0f) > 0.001f;
    if (shiftActive)
    {
        // Source bin k goes to round(k * stretch + shift), halves away from zero; what
        // lands outside 0..512 is dropped, what lands on one bin adds up.
        // The targets first (as floats, -1 for dropped), then the sums in ascending source order.
        float* target = shiftTargets.data();
        const float stretchNow = edit.stretch, shiftNow = edit.shiftBins;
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
        std::fill_n(work, numBins, 0.0f);
        for (int k = 0; k < numBins; ++k)
        {
            const int t = static_cast<int>(target[k]);
            if (t >= 0)
                work[t] += source[k];
        }
    }
    else
    {
        std::copy_n(source, numBins, work);
    }

    const int removeCount = static_cast<int>(std::floor(edit.combAmount * static_cast<float>(numBins)));
    for (int i = 0; i < removeCount; ++i)
        work[binOrder[static_cast<size_t>(i)]] = 0.0f;

    // Resynthesis with the frame's own phases. The inverse comes back frameSize times too
    // large; the overlap-add applies its scale.
    QuarnSpectralMath::polarToBins(work, analysedPhases, fft.binData(), numBins);
    fft.inverseBins();
    overlapAdd(fft.frameData(), fft.inverseScale());
}

void QuarnSpectralShimmer::overlapAdd(const float* frame, float scale)
{
    float* out = outputFifo.data();
    const float* w = window.data();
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

QuarnSpectralShimmer::InputAnalysis::InputAnalysis() = default;
QuarnSpectralShimmer::InputAnalysis::~InputAnalysis() = default;

void QuarnSpectralShimmer::InputAnalysis::prepare(int newMaxBlockSize)
{
    maxBlockSize = std::max(newMaxBlockSize, 1);
    fft.prepare(fftOrder);
    makeWindow(window);
    input.prepare();
    delayedInput.assign(static_cast<size_t>(maxBlockSize), 0.0f);
    // A block of n samples completes at most n / hop + 1 frames.
    frames.resize(static_cast<size_t>(maxBlockSize / frameHop + 1));
    for (auto& frame : frames)
    {
        frame.windowed.assign(frameSize, 0.0f);
        frame.magnitudes.assign(numBins, 0.0f);
        frame.phases.assign(numBins, 0.0f);
    }
    reset();
}

void QuarnSpectralShimmer::InputAnalysis::reset()
{
    input.reset();
    blocksAnalysed = 0;
    blockLength = 0;
    blockStartHop = 0;
    framesInBlock = 0;
}

void QuarnSpectralShimmer::InputAnalysis::analyse(const float* block, int numSamples)
{
    ++blocksAnalysed;
    blockStartHop = input.hopCounter;
    framesInBlock = 0;
    if (numSamples < 1 || numSamples > maxBlockSize)
    {
        blockLength = -1; // no instance processes a block of this length from here
        return;
    }
    blockLength = numSamples;

    float* dry = delayedInput.data();
    if (block != nullptr)
        std::copy_n(block, numSamples, dry);
    else
        std::fill_n(dry, numSamples, 0.0f);

    while (numSamples > 0)
    {
        const int run = input.nextRun(numSamples);
        const bool hopComplete = input.take(dry, run);
        dry += run;
        numSamples -= run;
        if (hopComplete)
        {
            Frame& frame = frames[static_cast<size_t>(framesInBlock++)];
            input.takeFrame(window.data(), frame.windowed.data());
            std::copy_n(frame.windowed.data(), frameSize, fft.frameData());
            fft.forwardFrame();
            QuarnSpectralMath::magnitudesAndPhases(fft.binData(), frame.magnitudes.data(), frame.phases.data(),
                                                   numBins);
        }
    }
}
