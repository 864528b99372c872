#pragma once

// The spectral shimmer engine: 1024-sample frames every 256 samples whose magnitude spectrum
// is, at random moments, frozen, then shifted and stretched along the bin axis and thinned
// by a random subset of removed bins, resynthesised with the frame's own phases and mixed
// with the dry signal delayed by the same 1024 samples.
//
// Every random choice comes from the instance's one generator; with the call order
// prepare -> setVoiceSeed -> parameters -> reset, a voice's output is a function of its seed,
// its parameters and its input.
//
// The analysis half of a frame (the input's delay line and frame buffer, the window, the
// forward transform, magnitudes and phases) depends on nothing but the input and the frame
// clock. Many voices fed the same input from the same reset can therefore share one
// `InputAnalysis`, run once per block before the voices, and each voice does only its own
// random choices and the resynthesis: the output is the same, bit for bit.

#include "dsp/QuarnRealFft.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

class QuarnSpectralShimmer
{
public:
    class InputAnalysis;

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

    // From now until the next reset, takes its input from `analysis` instead of `samples`:
    // every block given to process must be the one `analysis` has just analysed (the same
    // input, the same length, no block skipped), and both must start from a reset. A block
    // that is not (a programming error) drops the analysis and restarts this instance from
    // silence rather than play another voice's frames. The analysis must outlive the
    // attachment; null detaches.
    void attach(const InputAnalysis* analysis);
    bool isAttached() const { return sharedAnalysis != nullptr; }

    bool isFrozen() const { return frozen; }

    // With deferral on, a frame that completes exactly at the end of a block has its
    // resynthesis (the costly half: spectrum edit, inverse transform, overlap-add) done at the
    // start of the next process call instead, just before its first output sample is needed.
    // The clocks and random draws still advance at the frame, and the edit uses the parameters
    // of that moment, so the output is the same, bit for bit; only the block that pays differs.
    void setFrameWorkDeferred(bool shouldDefer);

private:
    // The parameters a spectrum edit reads, as they were when its frame completed.
    struct SpectrumEdit
    {
        float shiftBins = 0.0f;
        float stretch = 1.0f;
        float combAmount = 0.0f;
    };
    // The input's way in: a frame FIFO, the dry delay line and the frame clock.
    struct InputStage
    {
        std::vector<float> fifo;
        std::vector<float> dryDelay;
        int32_t writePos = frameSize - frameHop;
        int32_t dryPos = 0;
        int32_t hopCounter = 0;

        void prepare();
        void reset();
        // The samples up to the next frame or the end of the dry line, at most `remaining`.
        int nextRun(int remaining) const;
        // Sanitises `run` samples into the FIFO and the dry line and leaves the dry path
        // (the input 1024 samples earlier) in their place; true when a hop is complete.
        bool take(float* samples, int run);
        // Windows the FIFO into `frame` and moves the FIFO on by a hop.
        void takeFrame(const float* window, float* frame);
    };

    static void makeWindow(std::vector<float>& window);

    void processOwnInput(float* samples, int numSamples);
    void processSharedInput(float* samples, int numSamples);
    // mayDefer: the frame ends the block, and its resynthesis may wait for the next one.
    void processOwnFrame(bool mayDefer);
    // out = dry + mix * (wet - dry) for the next `run` samples of the wet path; `dry` may be `out`.
    void mixWithWet(const float* dry, float* out, int run);
    // Moves the freeze and comb clocks on by a hop; true when the spectrum is to be changed.
    bool advanceClocks();
    bool spectrumNeeded() const;
    SpectrumEdit currentEdit() const { return { shiftBins, stretch, combAmount }; }
    // Changes the analysed spectrum as the edit and draws say and adds its inverse to the output.
    void resynthesise(const float* analysedMagnitudes, const float* analysedPhases, const SpectrumEdit& edit);
    // Holds a completed frame's resynthesis over to the next process call: the analysed
    // spectrum is kept (the shared one is copied; an own frame waits in the transform's buffer,
    // not yet transformed) together with the edit.
    void deferFrame(const float* sharedMagnitudes, const float* sharedPhases);
    void finishDeferredFrame();
    void overlapAdd(const float* frame, float scale);
    void shuffleBinOrder();

    double sampleRate = 44100.0;
    QuarnRealFft fft; // real transforms of order 10; its buffers hold the frame and the bins
    std::vector<float> window;
    InputStage input;
    std::vector<float> outputFifo;
    std::vector<float> magnitudes;
    std::vector<float> phases;
    std::vector<float> frozenMagnitudes;
    std::vector<float> workMagnitudes; // the spectrum being resynthesised
    std::vector<float> shiftTargets; // scratch: each source bin's target bin, -1 when dropped
    std::vector<int32_t> binOrder;
    int32_t outputReadPos = 0;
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
    const InputAnalysis* sharedAnalysis = nullptr;
    uint64_t sharedBlocksTaken = 0;

    enum class Deferred : uint8_t
    {
        none,
        ownFrame,     // windowed in fft.frameData(), forward transform still to do
        analysedFrame // magnitudes and phases hold the spectrum
    };
    bool deferFrameWork = false;
    Deferred deferred = Deferred::none;
    SpectrumEdit deferredEdit;
};

// The input half of the shimmer for every voice that shares it: the same delay line, frame
// clock, window and transform as an instance's own, run once per block.
class QuarnSpectralShimmer::InputAnalysis
{
public:
    InputAnalysis();
    ~InputAnalysis();

    InputAnalysis(const InputAnalysis&) = delete;
    InputAnalysis& operator=(const InputAnalysis&) = delete;

    // Sizes everything for blocks of up to maxBlockSize samples, then resets. Allocates.
    void prepare(int maxBlockSize);

    // Back to the state of a freshly reset instance.
    void reset();

    // Takes the next block (null reads as silence) and analyses every frame that completes
    // in it. A block longer than prepared is not analysed, and every attached instance
    // drops the analysis.
    void analyse(const float* input, int numSamples);

private:
    friend class QuarnSpectralShimmer;

    struct Frame
    {
        std::vector<float> windowed;
        std::vector<float> magnitudes;
        std::vector<float> phases;
    };

    QuarnRealFft fft;
    std::vector<float> window;
    InputStage input;
    std::vector<float> delayedInput; // this block's dry path: the sanitised input, 1024 samples late
    std::vector<Frame> frames;       // this block's frames, in order
    int32_t maxBlockSize = 0;

    // What the last block was, for the attached instances to check that they are in step.
    uint64_t blocksAnalysed = 0;
    int32_t blockLength = 0;
    int32_t blockStartHop = 0;
    int32_t framesInBlock = 0;
};
