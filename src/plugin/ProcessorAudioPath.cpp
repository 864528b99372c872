// The real-time path: every sound the user hears passes through processBlock. Each host block
// is cut into sub-blocks of at most the prepared size, so every buffer sized at prepare time is
// large enough whatever the host delivers. Per sub-block: the mono source (live input, pink
// noise or the looped file), the input gain, the spin and rotation, the engine (graph hand-over
// and rendering on the workers), the reference (A/B) blend, the output gain and the meters.
// Nothing here allocates, frees, locks the chain or blocks on the message thread.

#include "plugin/OrvAudioProcessor.h"

#include <algorithm>
#include <bitset>
#include <cmath>

namespace
{
// The graph builder's own fallback for a rate that is not a usable number.
constexpr double fallbackSampleRate = 48000.0;
// Far above any real signal (+60 dB over full scale), far below anything that could overflow
// on its way through 256 voices, the effects and the output gain.
constexpr float sourceCeiling = 1000.0f;

float gainOf(float decibels)
{
    return juce::Decibels::decibelsToGain(decibels); // -100 dB and below: silence
}

// Keeps a spin angle in -180..180 degrees.
double wrapDegrees(double degrees)
{
    return std::fmod(std::fmod(degrees + 180.0, 360.0) + 360.0, 360.0) - 180.0;
}

// A NaN or an infinity from the input (or from a damaged file) becomes silence, a runaway
// value is held at the ceiling: the voices, the reference path and the meters then only ever
// see finite numbers of sane size.
void sanitise(float* samples, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        if (! (std::abs(x) <= sourceCeiling))
            samples[i] = std::isfinite(x) ? std::copysign(sourceCeiling, x) : 0.0f;
    }
}

struct PinkNoise
{
    juce::Random& random;
    float* state; // b0, b1, b2

    void render(float* out, int n)
    {
        float b0 = state[0], b1 = state[1], b2 = state[2];
        for (int i = 0; i < n; ++i)
        {
            const float white = 2.0f * random.nextFloat() - 1.0f;
            b0 = 0.99765f * b0 + 0.099046f * white;
            b1 = 0.963f * b1 + 0.2965164f * white;
            b2 = 0.57f * b2 + 1.0526913f * white;
            out[i] = (b0 + b1 + b2 + 0.1848f * white) * 0.12f;
        }
        state[0] = b0;
        state[1] = b1;
        state[2] = b2;
    }
};

// Reads the looped file with linear interpolation from `position` on, stepping `ratio` file
// samples per output sample; the last sample interpolates towards the first. Returns false (and
// leaves the position alone) when there is nothing playable.
bool readLoopedFile(const OrvAudioProcessor::FileSource* source, double deviceRate, double& position, float* out,
                    int n)
{
    if (source == nullptr || source->audio.getNumChannels() < 1 || source->audio.getNumSamples() < 2)
        return false;
    // A rate that is no usable number (a damaged file header) would drive the read position
    // out of the file.
    const double ratio = source->sampleRate / deviceRate;
    if (! (std::isfinite(ratio) && ratio >= 0.0))
        return false;

    const int length = source->audio.getNumSamples();
    const double lengthAsDouble = static_cast<double>(length);
    const float* x = source->audio.getReadPointer(0);
    double p = position >= 0.0 ? position : 0.0;
    for (int i = 0; i < n; ++i)
    {
        if (p >= lengthAsDouble)
            p = std::fmod(p, lengthAsDouble);
        const int i0 = static_cast<int>(p);
        const int i1 = (i0 + 1) % length;
        const float f = static_cast<float>(p - static_cast<double>(i0));
        out[i] = x[i0] + f * (x[i1] - x[i0]);
        p += ratio;
    }
    position = p;
    return true;
}
} // namespace

void OrvAudioProcessor::prepareToPlay(double newSampleRate, int samplesPerBlock)
{
    // A rate that is no usable number would turn the spin and the ramps into NaN; the graph
    // would be built at its fallback rate anyway.
    sampleRate = std::isfinite(newSampleRate) && newSampleRate > 0.0 ? newSampleRate : fallbackSampleRate;
    maxBlock = juce::jmax(samplesPerBlock, 16);
    prepared = true;
    preparedSampleRate.store(sampleRate, std::memory_order_relaxed);
    preparedBlockSize.store(maxBlock, std::memory_order_relaxed);
    latestHostBlockSize.store(0, std::memory_order_relaxed);

    monoBuffer.assign(static_cast<size_t>(maxBlock), 0.0f);
    rampBuffer.assign(static_cast<size_t>(maxBlock), 0.0f);

    inputGainSmoother.reset(sampleRate, 0.05);
    outputGainSmoother.reset(sampleRate, 0.05);
    referenceSmoother.reset(sampleRate, 0.08);
    inputGainSmoother.setCurrentAndTargetValue(gainOf(rawParameters[rawInputGain]->load()));
    outputGainSmoother.setCurrentAndTargetValue(gainOf(rawParameters[rawOutputGain]->load()));
    referenceSmoother.setCurrentAndTargetValue(rawParameters[rawReference]->load() > 0.5f ? 1.0f : 0.0f);

    // Measured against the sub-block size, which is what one render really covers.
    loadMeasurer.reset(sampleRate, maxBlock);

    engine.prepareFadeBuffer(getTotalNumOutputChannels(), maxBlock);
    engine.fadeIn = true;
    rebuildPending.store(false, std::memory_order_release);

    rebuildGraph(true);
}

// The device stopped (closed, "<< none >>" picked, its server gone): no block comes to let the
// levels decay, so they go to nothing here. The buffers stay as they are for the next prepare.
void OrvAudioProcessor::releaseResources()
{
    clearLevelReadouts();
}

void OrvAudioProcessor::clearLevelReadouts() noexcept
{
    for (auto& meter : outputMeters)
        meter.store(0.0f, std::memory_order_relaxed);
    inputMeter.store(0.0f, std::memory_order_relaxed);
    // With the prepared rate and block size, so that blocks arriving again are measured at once;
    // the audio thread only ever tries the measurer's lock, so this never holds a block up.
    loadMeasurer.reset(
        preparedSampleRate.load(std::memory_order_relaxed), preparedBlockSize.load(std::memory_order_relaxed));
}

double OrvAudioProcessor::devicePeriodMs() const noexcept
{
    const double rate = preparedSampleRate.load(std::memory_order_relaxed);
    const int32_t block = juce::jmax(
        preparedBlockSize.load(std::memory_order_relaxed), latestHostBlockSize.load(std::memory_order_relaxed));
    return rate > 0.0 ? 1000.0 * static_cast<double>(block) / rate : 0.0;
}

void OrvAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // An empty block has nothing to measure: timing it would divide by a zero duration and
    // leave the load readout NaN for good.
    if (numSamples < 1)
        return;

    const juce::AudioProcessLoadMeasurer::ScopedTimer timer(loadMeasurer, numSamples);

    if (! prepared || monoBuffer.empty())
    {
        buffer.clear();
        return;
    }

    latestHostBlockSize.store(numSamples, std::memory_order_relaxed);

    const int bufferChannels = buffer.getNumChannels();
    const int numInputs = juce::jmin(getTotalNumInputChannels(), bufferChannels);
    const int numOut = juce::jmin(getTotalNumOutputChannels(), bufferChannels);
    const int numCh = juce::jmin(numOut, OrvAudioProcessor::maxOutputs);
    float* const mono = monoBuffer.data();
    float* const ramp = rampBuffer.data();

    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int n = juce::jmin(numSamples - start, maxBlock);

        // 1. Source. The inputs are read before anything of this sub-block is written.
        const auto source = sourceKind();
        if (source == SourceKind::audioFile)
        {
            // Odd while the source is read: the message thread frees a replaced source only
            // after this read has ended (see publishFileSource).
            sourceReads.fetch_add(1, std::memory_order_seq_cst);
            const bool read = readLoopedFile(activeSource.load(std::memory_order_seq_cst), sampleRate, filePosition, mono, n);
            sourceReads.fetch_add(1, std::memory_order_release);
            if (! read)
                juce::FloatVectorOperations::clear(mono, n);
        }
        else if (source == SourceKind::pinkNoise)
        {
            PinkNoise { noiseRandom, pinkState }.render(mono, n);
        }
        else if (numInputs >= 2)
        {
            const float* left = buffer.getReadPointer(0, start);
            const float* right = buffer.getReadPointer(1, start);
            for (int i = 0; i < n; ++i)
                mono[i] = 0.5f * (left[i] + right[i]);
        }
        else if (numInputs == 1)
        {
            juce::FloatVectorOperations::copy(mono, buffer.getReadPointer(0, start), n);
        }
        else
        {
            juce::FloatVectorOperations::clear(mono, n);
        }

        // 2. Input gain and input meter.
        inputGainSmoother.setTargetValue(gainOf(rawParameters[rawInputGain]->load()));
        for (int i = 0; i < n; ++i)
            mono[i] *= inputGainSmoother.getNextValue();
        sanitise(mono, n);
        const auto inputRange = juce::FloatVectorOperations::findMinAndMax(mono, n);
        const float inputPeak = juce::jmax(std::abs(inputRange.getStart()), std::abs(inputRange.getEnd()));
        inputMeter.store(juce::jmax(inputPeak, 0.9f * inputMeter.load(std::memory_order_relaxed)),
                         std::memory_order_relaxed);

        // 3. Spin, advanced by this sub-block's own length.
        if (recentreRequested.exchange(false))
        {
            yawSpinDeg = 0.0;
            pitchSpinDeg = 0.0;
        }
        const double seconds = static_cast<double>(n) / sampleRate;
        yawSpinDeg = wrapDegrees(yawSpinDeg + static_cast<double>(rawParameters[rawYawRate]->load()) * seconds);
        pitchSpinDeg = wrapDegrees(pitchSpinDeg + static_cast<double>(rawParameters[rawPitchRate]->load()) * seconds);

        // 4. The rotation this sub-block uses, published for the views and the OSC sender.
        const float yawDeg = static_cast<float>(wrapDegrees(yawSpinDeg + rawParameters[rawYaw]->load()));
        const float pitchDeg = static_cast<float>(wrapDegrees(pitchSpinDeg + rawParameters[rawPitch]->load()));
        const float rollDeg = rawParameters[rawRoll]->load();
        currentRotation.yaw.store(yawDeg, std::memory_order_relaxed);
        currentRotation.pitch.store(pitchDeg, std::memory_order_relaxed);
        currentRotation.roll.store(rollDeg, std::memory_order_relaxed);
        rotationStampMs.store(millisecondCounter(), std::memory_order_relaxed);

        // 5. Block controls.
        orv::engine::BlockControls controls;
        controls.rotation = orv::manifold::ManifoldRotator::matrix(
            orv::manifold::RotationAngles::fromDegrees(yawDeg, pitchDeg, rollDeg));
        controls.occlusion = rawParameters[rawOcclusion]->load();
        controls.spreadRadians = rawParameters[rawSpread]->load() * orv::manifold::radiansPerDegree;

        // 6. Output pointers: a fixed array, so nothing is allocated per block.
        std::array<float*, OrvAudioProcessor::maxOutputs> outputs {};
        for (int c = 0; c < numCh; ++c)
            outputs[static_cast<size_t>(c)] = buffer.getWritePointer(c, start);

        // 7. The engine: graph hand-over, rendering on the workers, cross-fade.
        engine.renderBlock(mono, outputs.data(), numCh, n, controls);

        // 8. Reference blend towards the dry mono signal on the reference channels.
        referenceSmoother.setTargetValue(rawParameters[rawReference]->load() > 0.5f ? 1.0f : 0.0f);
        const bool referenceAtRest = ! referenceSmoother.isSmoothing() && referenceSmoother.getCurrentValue() <= 0.0f;
        if (! referenceAtRest)
        {
            for (int i = 0; i < n; ++i)
                ramp[i] = referenceSmoother.getNextValue();
            const uint64_t mask = referenceMask.load(std::memory_order_relaxed);
            const auto count = static_cast<int>(std::bitset<64>(mask).count());
            const float dryLevel = 1.0f / std::sqrt(static_cast<float>(juce::jmax(count, 1)));
            for (int c = 0; c < numCh; ++c)
            {
                float* out = outputs[static_cast<size_t>(c)];
                if ((mask >> c) & 1u)
                {
                    for (int i = 0; i < n; ++i)
                        out[i] = (1.0f - ramp[i]) * out[i] + ramp[i] * (dryLevel * mono[i]);
                }
                else
                {
                    for (int i = 0; i < n; ++i)
                        out[i] = (1.0f - ramp[i]) * out[i];
                }
            }
        }

        // 9. Output gain; a steady gain of 1 costs nothing and leaves the samples bit-exact.
        outputGainSmoother.setTargetValue(gainOf(rawParameters[rawOutputGain]->load()));
        if (outputGainSmoother.isSmoothing())
        {
            for (int i = 0; i < n; ++i)
                ramp[i] = outputGainSmoother.getNextValue();
            for (int c = 0; c < numCh; ++c)
                juce::FloatVectorOperations::multiply(outputs[static_cast<size_t>(c)], ramp, n);
        }
        else
        {
            const float gain = outputGainSmoother.getCurrentValue();
            if (! juce::approximatelyEqual(gain, 1.0f))
                for (int c = 0; c < numCh; ++c)
                    juce::FloatVectorOperations::multiply(outputs[static_cast<size_t>(c)], gain, n);
        }

        // 10. Output meters; channels the block does not have keep their last reading.
        for (int c = 0; c < numCh; ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax(outputs[static_cast<size_t>(c)], n);
            const float peak = juce::jmax(std::abs(range.getStart()), std::abs(range.getEnd()));
            auto& meter = outputMeters[static_cast<size_t>(c)];
            meter.store(juce::jmax(peak, 0.92f * meter.load(std::memory_order_relaxed)), std::memory_order_relaxed);
        }

        // 11. Channels without output, such as input channels beyond the outputs, fall silent.
        for (int c = numCh; c < bufferChannels; ++c)
            buffer.clear(c, start, n);
    }
}
