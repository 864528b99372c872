#pragma once

// One Schroeder allpass section: y[n] = -g x[n] + x[n-D] + g y[n-D]. Its magnitude response is
// flat; only the phase depends on the delay D and the gain g.

#include <cstdint>
#include <vector>

struct QuarnAllpassSchroeder
{
    std::vector<float> inputHistory;  // past inputs, a ring of `length` entries
    std::vector<float> outputHistory; // past outputs, the same ring
    int32_t length = 0;               // 0 until prepared
    int32_t writeIndex = 0;
    int32_t delaySamples = 1;         // D, 1..length - 1
    float allpassGain = 0.7f;         // g: feed-forward -g, feedback +g

    // Sizes both rings to ringLength zeros (at least 2); the delay returns to 1, the gain to 0.7.
    // Allocates.
    void prepare(int ringLength);
    void reset();

    // D clamped to 1..length - 1, so the read never reaches the sample being written. An
    // unprepared section keeps its delay.
    void setDelay(int samples);

    // Filters a block in place. Does nothing before prepare.
    void process(float* samples, int numSamples) noexcept;
};
