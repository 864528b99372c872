#pragma once

// The effect interface every splat's chain is built from, and the records that describe an
// effect type and its parameters to the chain, the render graph, the saved state and the editor.

#include "effects/ParameterRange.h"
#include "manifold/SplatAttributes.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orv::engine
{

// Work on an effect's input that every instance fed the same input from the same reset does
// identically (a spectral analysis, say). The first effect of a chain is fed the graph's
// input in every voice, so the render graph runs such an analysis once per block, before the
// voices, and every voice's instance reads it instead of repeating it.
class SharedInputAnalysis
{
public:
    virtual ~SharedInputAnalysis() = default;

    // Takes the block every attached instance is about to process (null reads as silence).
    virtual void analyse(const float* input, int numSamples) = 0;
};

// A mono, in-place block processor with numbered parameters in real units. One instance
// belongs to one voice and is never used by two threads at once.
class EffectProcessor
{
public:
    virtual ~EffectProcessor() = default;

    // Takes the sample rate, sizes and clears every buffer: the only place an effect allocates.
    virtual void prepare(double sampleRate, int maxBlockSize) = 0;

    // Clears the running state (delay lines, detectors, phases); parameters stay.
    virtual void reset() = 0;

    // Seeds the effect's random choices for one voice.
    virtual void setVoiceSeed(uint32_t seed) { juce::ignoreUnused(seed); }

    // Sets the parameter at this position of the descriptor's list, in real units (a choice
    // arrives as an unrounded index). Unknown indices change nothing.
    virtual void setParameter(int index, float value) = 0;

    virtual void process(float* samples, int numSamples) = 0;

    // Effects that work in frames may hold the costly half of a frame that completes exactly at
    // the end of a block over to the start of the next block, without any change to their
    // output. The render graph asks every other voice to, so that when all voices' frames fall
    // on one block boundary the block before it and the block after it share the work.
    virtual void setFrameWorkDeferred(bool shouldDefer) { juce::ignoreUnused(shouldDefer); }

    // The delay the effect adds to the signal.
    virtual int getLatencySamples() const { return 0; }

    // An analysis this type can share between instances, prepared like this instance, or
    // null when it has none. Allocates.
    virtual std::unique_ptr<SharedInputAnalysis> createSharedInputAnalysis() const { return nullptr; }

    // Reads `analysis` (made by an instance of the same type) instead of analysing its own
    // input, from a reset until the next one: from then on every block this instance
    // processes must be the one the analysis has just taken. False when it cannot.
    virtual bool shareInputAnalysis(const SharedInputAnalysis& analysis)
    {
        juce::ignoreUnused(analysis);
        return false;
    }
};

// Index of a choice from a real value: rounded to nearest with halves to even, clamped to
// 0..count-1. Not-a-number gives 0.
int choiceIndex(double value, int count);

// A number with a fixed count of decimals, always with a full stop whatever the user's locale;
// a value that rounds to zero reads as zero, without a minus sign.
juce::String fixedDecimals(double value, int decimals);

struct EffectParameterDescriptor
{
    juce::String id;
    juce::String name;
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    float skew = 1.0f;
    juce::String unit;
    juce::StringArray choices;
    params::ParamBinding defaultBinding;

    bool isDiscrete() const { return ! choices.isEmpty(); }

    // The range that maps this parameter's normalised value to real units: min..max with
    // the skew, or 0..count-1 in whole steps for a choice.
    params::ParameterRange range() const;

    // Display text: the choice label, or the number with 2, 1 or 0 decimals by magnitude
    // followed by the unit.
    juce::String formatValue(float value) const;
};

struct EffectDescriptor
{
    juce::String id;
    juce::String name;
    juce::String category;
    juce::String description;
    std::vector<EffectParameterDescriptor> parameters; // position = setParameter index
};

} // namespace orv::engine
