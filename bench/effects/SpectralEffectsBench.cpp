// Cost of the spectral effects on the audio path. Every spectral voice runs one frame per 256
// samples, so the per-frame figures decide how many splats fit in a block; the last cases run
// the default chain ("Vexil Shimmer (paper)": shimmer, then tilt bound to SH colour) for 256
// voices one after another on one thread, as the render graph would without its workers.

#include "dsp/QuarnRealFft.h"
#include "effects/ShimmerEffect.h"
#include "effects/TiltEffect.h"
#include "effects/VocoderEffects.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <complex>
#include <memory>
#include <random>
#include <vector>

using namespace orv::engine;
using namespace orv::engine::effects;

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int hop = 256;

std::vector<float> noise(int n, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> out(static_cast<size_t>(n));
    for (auto& s : out)
        s = dist(engine);
    return out;
}

// Build order of the render graph: prepare, seed, every parameter, reset.
void start(EffectProcessor& effect, const EffectDescriptor& descriptor, uint32_t seed,
           const std::vector<float>& values = {})
{
    effect.prepare(sampleRate, blockSize);
    effect.setVoiceSeed(seed);
    for (size_t i = 0; i < descriptor.parameters.size(); ++i)
        effect.setParameter(static_cast<int>(i), i < values.size() ? values[i] : descriptor.parameters[i].defaultValue);
    effect.reset();
}

void reportPerFrame(benchmark::State& state, int samplesPerIteration)
{
    const double samples = static_cast<double>(state.iterations()) * samplesPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["per_frame"] = benchmark::Counter(samples / hop, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One voice's effect, block after block of noise.
template <typename Effect> void BM_SpectralVoice(benchmark::State& state, std::vector<float> values)
{
    Effect effect;
    start(effect, Effect::describe(), 12345u, values);
    const auto input = noise(blockSize * 16, 7);
    std::vector<float> block(blockSize);
    size_t offset = 0;
    for (auto _ : state)
    {
        std::copy(input.begin() + static_cast<long>(offset), input.begin() + static_cast<long>(offset + blockSize), block.begin());
        effect.process(block.data(), blockSize);
        benchmark::DoNotOptimize(block.data());
        offset = (offset + blockSize) % input.size();
    }
    reportPerFrame(state, blockSize);
}

void BM_Shimmer(benchmark::State& state, std::vector<float> values) { BM_SpectralVoice<ShimmerEffect>(state, values); }
void BM_PitchShift(benchmark::State& state, std::vector<float> values) { BM_SpectralVoice<PitchShiftEffect>(state, values); }
void BM_Robot(benchmark::State& state) { BM_SpectralVoice<RobotEffect>(state, {}); }
void BM_Whisper(benchmark::State& state) { BM_SpectralVoice<WhisperEffect>(state, {}); }

// Shimmer at the catalogue defaults (freeze 0.35, bin removal 0.25: every frame transforms),
// with a shift and stretch on top, and with nothing active (frames skip the transforms).
BENCHMARK_CAPTURE(BM_Shimmer, defaults, std::vector<float> {})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Shimmer, shift_stretch_frozen,
                  std::vector<float> { 2.0f, 1.0f, 7.0f, 1.3f, 0.25f, 4.0f, 1.0f })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Shimmer, idle, std::vector<float> { 2.0f, 0.0f, 0.0f, 1.0f, 0.0f, 4.0f, 1.0f })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PitchShift, fifth_up, std::vector<float> { 7.0f })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Robot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Whisper)->Unit(benchmark::kMicrosecond);

// The transforms alone, per frame: the vocoders' complex pair of 1024 points and the
// shimmer's real pair (a complex pair of 512 points plus twiddles).
void BM_FftComplexPair1024(benchmark::State& state)
{
    juce::dsp::FFT fft(10);
    std::vector<std::complex<float>> a(1024), b(1024);
    const auto input = noise(1024, 3);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = { input[i], 0.0f };
    for (auto _ : state)
    {
        fft.perform(a.data(), b.data(), false);
        fft.perform(b.data(), a.data(), true);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_FftComplexPair1024)->Unit(benchmark::kMicrosecond);

void BM_FftComplexPair512(benchmark::State& state)
{
    juce::dsp::FFT fft(9);
    std::vector<std::complex<float>> a(512), b(512);
    const auto input = noise(1024, 3);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = { input[2 * i], input[2 * i + 1] };
    for (auto _ : state)
    {
        fft.perform(a.data(), b.data(), false);
        fft.perform(b.data(), a.data(), true);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_FftComplexPair512)->Unit(benchmark::kMicrosecond);

void BM_RealFftPair1024(benchmark::State& state)
{
    QuarnRealFft fft;
    fft.prepare(10);
    auto buffer = noise(2048, 3);
    for (auto _ : state)
    {
        fft.forward(buffer.data());
        fft.inverse(buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_RealFftPair1024)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// The default chain for 256 voices, one 512-sample block per iteration, serially.

// A parameter's real value for one voice: its default, or its binding's low..high mapped by
// the attribute value, through the parameter's range.
float realValue(const EffectParameterDescriptor& parameter, const orv::params::ParamBinding& binding,
                const orv::params::AttributeValues& attributes)
{
    const auto range = parameter.range();
    const float manual = range.convertTo0to1(parameter.defaultValue);
    return range.convertFrom0to1(orv::params::boundValue(manual, binding, attributes));
}

struct DefaultChainVoice
{
    ShimmerEffect shimmer;
    TiltEffect tilt;
    std::vector<float> buffer = std::vector<float>(blockSize);
};

std::vector<std::unique_ptr<DefaultChainVoice>> makeDefaultChain(int voices)
{
    std::mt19937 engine(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto shimmerDescriptor = ShimmerEffect::describe();
    const auto tiltDescriptor = TiltEffect::describe();
    const orv::params::ParamBinding tiltBinding { orv::params::SplatAttribute::shColor, false, 0.3f, 0.7f };

    std::vector<std::unique_ptr<DefaultChainVoice>> chain;
    for (int v = 0; v < voices; ++v)
    {
        orv::params::AttributeValues attributes {};
        for (auto& a : attributes)
            a = unit(engine);
        auto voice = std::make_unique<DefaultChainVoice>();
        std::vector<float> shimmerValues;
        for (const auto& p : shimmerDescriptor.parameters)
            shimmerValues.push_back(realValue(p, p.defaultBinding, attributes));
        const std::vector<float> tiltValues = { realValue(tiltDescriptor.parameters[0], tiltBinding, attributes),
                                                realValue(tiltDescriptor.parameters[1], {}, attributes) };
        start(voice->shimmer, shimmerDescriptor, 0x9e3779b9u * static_cast<uint32_t>(v + 1), shimmerValues);
        start(voice->tilt, tiltDescriptor, 0, tiltValues);
        chain.push_back(std::move(voice));
    }
    return chain;
}

void BM_DefaultChain256Serial(benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    auto chain = makeDefaultChain(256);
    const auto input = noise(blockSize * 32, 11);
    size_t offset = 0;

    // Time of one shimmer frame's transform pair, for the share of the FFT in the total.
    QuarnRealFft fft;
    fft.prepare(10);
    auto scratch = noise(2048, 3);
    const auto t0 = std::chrono::steady_clock::now();
    constexpr int pairs = 20000;
    for (int i = 0; i < pairs; ++i)
    {
        fft.forward(scratch.data());
        fft.inverse(scratch.data());
    }
    const double pairSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / pairs;

    for (auto _ : state)
    {
        const float* mono = input.data() + offset;
        for (auto& voice : chain)
        {
            std::copy(mono, mono + blockSize, voice->buffer.begin());
            voice->shimmer.process(voice->buffer.data(), blockSize);
            voice->tilt.process(voice->buffer.data(), blockSize);
            benchmark::DoNotOptimize(voice->buffer.data());
        }
        offset = (offset + blockSize) % input.size();
    }

    const double blockSeconds = blockSize / sampleRate;
    // Real-time factor: how many blocks' worth of audio one block's time would render.
    state.counters["realtime_x"] = benchmark::Counter(blockSeconds * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    // Upper bound of the share inside the transforms: every voice transforms both frames.
    state.counters["fft_pair_us"] = pairSeconds * 1e6;
    state.counters["fft_share_max"] = benchmark::Counter(pairSeconds * 256.0 * (blockSize / hop) * static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefaultChain256Serial)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
