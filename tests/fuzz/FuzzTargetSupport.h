#pragma once

// What the fuzz targets share: one processor per process, the rules every target checks on it,
// and scratch files. A broken rule ends the process with abort() after one line on standard
// error, so that libFuzzer keeps the input as a finding and the corpus replay fails.

#include "plugin/OrvAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv::fuzz
{

// Ends the process: `rule` is the rule the input broke, `detail` what was seen.
[[noreturn]] void ruleBroken(const char* rule, const std::string& detail = {});

// The processor of this process, made once, prepared for 48 kHz and blocks of 256 with its
// default buses (stereo in, 7.1.4 out), with JUCE's message manager alive on this thread.
OrvAudioProcessor& sharedProcessor();

// A processor as the standalone application has it when it restores its state at start: made,
// never prepared (so no render graph is built for what it loads).
OrvAudioProcessor& startupProcessor();

// The state block of a freshly made processor: each input of the state-reading targets starts
// from it, so that what an input does never depends on the inputs before it.
const juce::MemoryBlock& defaultState();

// Every parameter finite and within its range, the manifold and the chain within the limits
// the program keeps, the OSC settings valid. Breaks the rule "values in range" otherwise.
void requireValuesInRange(OrvAudioProcessor& processor);

// Every parameter value of a saved state's parameter tree and its manifold within their
// ranges, as a later load would see them.
void requireSavedValuesInRange(OrvAudioProcessor& processor, const juce::MemoryBlock& state);

// Renders a few short blocks with `input` in every input channel (noise or silence) and
// requires every output sample to be finite and no larger than `maxMagnitude`.
enum class TestInput { silence, noise };
void requireBoundedOutput(OrvAudioProcessor& processor, TestInput input, float maxMagnitude);

// Frees what the processor's timer would free between two inputs: retired graphs and sources.
void settle(OrvAudioProcessor& processor);

// A file in this process's scratch folder (under $TMPDIR, which the campaign and the tests set
// to their build tree), named `name`; the folder is made on first use.
juce::File scratchFile(const juce::String& name);

juce::MemoryBlock stateOf(OrvAudioProcessor& processor);
void loadState(OrvAudioProcessor& processor, const juce::MemoryBlock& block);

} // namespace orv::fuzz
