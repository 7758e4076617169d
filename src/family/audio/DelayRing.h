#pragma once

#include <algorithm>
#include <vector>

namespace family
{
/** Delays up to two channels by a whole number of samples, in place, block by
    block. prepare() allocates; setDelay() and process() neither allocate nor lock. */
class DelayRing
{
public:
    /** Room for delays up to maxDelay samples. */
    void prepare (int maxDelay)
    {
        int length = 1;
        while (length <= std::max (0, maxDelay))
            length *= 2;
        for (auto& ring : rings)
            ring.assign ((size_t) length, 0.0f);
        mask = length - 1;
        setDelay (delay);
    }

    /** A new delay starts from silence. */
    void setDelay (int samples) noexcept
    {
        delay = std::clamp (samples, 0, mask);
        for (auto& ring : rings)
            std::fill (ring.begin(), ring.end(), 0.0f);
        write = 0;
    }

    int getDelay() const noexcept { return delay; }

    /** Delays numChannels (at most two) channels of n samples in place. */
    void process (float* const* channels, int numChannels, int n) noexcept
    {
        if (delay == 0)
            return;

        const int k = std::min (numChannels, 2);
        for (int c = 0; c < k; ++c)
        {
            float* x = channels[c];
            float* ring = rings[c].data();
            int w = write;
            for (int i = 0; i < n; ++i)
            {
                const float in = x[i];
                x[i] = ring[(w - delay) & mask];
                ring[w] = in;
                w = (w + 1) & mask;
            }
        }
        write = (write + n) & mask;
    }

private:
    std::vector<float> rings[2];
    int mask = 0, delay = 0, write = 0;
};
} // namespace family
