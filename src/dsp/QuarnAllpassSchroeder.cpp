/*
 * Filters a block in place through one Schroeder allpass section. Inputs and outputs are kept in
 * two rings of equal length that share one write position. The read position trails the write
 * position by the delay. prepare must size the rings before process does anything.
 */
#include "dsp/QuarnAllpassSchroeder.h"

#include "dsp/SampleGuard.h"

#include <algorithm>
#include <cmath>

void QuarnAllpassSchroeder::prepare(int ringLength)
{
    // A ring of at least 2 leaves room for a delay of at least 1.
    length = std::max(2, ringLength);
    inputHistory.assign(static_cast<size_t>(length), 0.0f);
    outputHistory.assign(static_cast<size_t>(length), 0.0f);
    writeIndex = 0;
    delaySamples = 1;
    allpassGain = 0.7f;
}

void QuarnAllpassSchroeder::reset()
{
    std::fill(inputHistory.begin(), inputHistory.end(), 0.0f);
    std::fill(outputHistory.begin(), outputHistory.end(), 0.0f);
    writeIndex = 0;
}

void QuarnAllpassSchroeder::setDelay(int samples)
{
    if (length == 0)
        return;
    delaySamples = std::clamp(samples, 1, length - 1);
}

void QuarnAllpassSchroeder::process(float* samples, int numSamples) noexcept
{
    if (length < 2 || numSamples < 1)
        return;

    float* const in = inputHistory.data();
    float* const out = outputHistory.data();
    const int L = length;
    const float g = allpassGain;
    int w = writeIndex;
    // The read index starts D behind the write index and wraps. Example: L 8, w 2, D 5 gives r -3,
    // then 5.
    int r = w - delaySamples;
    if (r < 0)
        r += L;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        // y = g y[n-D] + (x[n-D] - g x), both products fused with their additions.
        const float y = std::fma(g, out[r], std::fma(-g, x, in[r]));
        // An overflow must not recirculate, and a decay below audibility ends before denormals.
        const float kept = orv::engine::effects::detail::sanitize(y);
        // The read of both rings comes before this write. Because D is at least 1, r never equals
        // w.
        in[w] = x;
        out[w] = kept;
        samples[i] = kept;
        // Both indices step together and wrap at L without a modulo, so they stay exactly D apart.
        w = w + 1 == L ? 0 : w + 1;
        r = r + 1 == L ? 0 : r + 1;
    }
    // Stored so that the next block goes on in the same ring.
    writeIndex = w;
}
