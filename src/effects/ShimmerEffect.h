#pragma once

// Spectral shimmer: stochastic spectral freeze, magnitude shift and random bin removal, each
// voice with its own seed. Mixes with the dry signal; both paths are 1024 samples late.

#include "dsp/QuarnSpectralShimmer.h"
#include "effects/EffectProcessor.h"

namespace orv::engine::effects
{

class ShimmerEffect : public EffectProcessor
{
public:
    static EffectDescriptor describe();

    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void setVoiceSeed(uint32_t seed) override;
    void setParameter(int index, float value) override;
    void process(float* samples, int numSamples) override;
    void setFrameWorkDeferred(bool shouldDefer) override;
    int getLatencySamples() const override;
    std::unique_ptr<SharedInputAnalysis> createSharedInputAnalysis() const override;
    bool shareInputAnalysis(const SharedInputAnalysis& analysis) override;

    const QuarnSpectralShimmer& engine() const { return shimmer; }

private:
    QuarnSpectralShimmer shimmer;
    int preparedBlockSize = 0;
};

} // namespace orv::engine::effects
