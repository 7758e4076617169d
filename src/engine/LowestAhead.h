#pragma once

#include <algorithm>
#include <vector>

namespace tolvo
{
/** The gain a look-ahead plays: the lowest gain decided over the last `hold`
    samples, averaged over the last `average` of those. A fall decided at one
    sample is complete `average` samples later and lasts `hold` samples, so it
    covers the samples played ahead of the one that called for it; it comes as
    a ramp, never a step, and a rise is played once the fall's stretch has passed.
    prepare() allocates; the rest neither allocates nor locks. */
class LowestAhead
{
public:
    /** Room for a hold of up to capacity + 1 samples. */
    void prepare (int capacity)
    {
        ringLength = 1;
        while (ringLength <= capacity)
            ringLength *= 2;
        values.assign ((size_t) ringLength, 0.0f);
        times.assign ((size_t) ringLength, 0u);
        held.assign ((size_t) ringLength, 0.0f);
        reset (0.0f, 0, 0);
    }

    /** Starts from a steady gain. hold and average are at most the capacity + 1. */
    void reset (float gain, int hold, int average) noexcept
    {
        holdLength = std::clamp (hold, 0, ringLength);
        length = std::clamp (average, 0, ringLength - 1);
        front = back = 0;
        now = 0;
        if (ringLength > 0)
        {
            values[0] = gain;
            times[0] = 0;
            back = 1;
            std::fill (held.begin(), held.end(), gain);
        }
        heldWrite = 0;
        sum = (double) gain * length;
    }

    /** Replaces n gains (dB) by the gains played. */
    void smooth (float* gains, int n) noexcept
    {
        if (length <= 0 || holdLength <= 0)
            return;

        const unsigned mask = (unsigned) ringLength - 1u;
        const double scale = 1.0 / (double) length;
        for (int i = 0; i < n; ++i)
        {
            const float g = gains[i];
            ++now;

            // The lowest of the last `hold` gains: a queue of the ones that
            // can still become the lowest, rising from its front.
            while (back != front && values[(back - 1u) & mask] >= g)
                --back;
            values[back & mask] = g;
            times[back & mask] = now;
            ++back;
            if (now - times[front & mask] >= (unsigned) holdLength)
                ++front;
            const float lowestNow = values[front & mask];

            // Their average over the last `length` samples; the sum is made
            // again each time round, so no rounding outlives one stretch.
            sum += (double) lowestNow - (double) held[(size_t) heldWrite];
            held[(size_t) heldWrite] = lowestNow;
            if (++heldWrite == length)
            {
                heldWrite = 0;
                sum = 0.0;
                for (int j = 0; j < length; ++j)
                    sum += (double) held[(size_t) j];
            }
            gains[i] = (float) (sum * scale);
        }
    }

private:
    int ringLength = 0, holdLength = 0, length = 0;
    std::vector<float> values; // the queue's gains
    std::vector<unsigned> times; // and when each was decided
    unsigned front = 0, back = 0, now = 0;
    std::vector<float> held; // the last `length` lowest gains
    int heldWrite = 0;
    double sum = 0.0;
};
} // namespace tolvo
