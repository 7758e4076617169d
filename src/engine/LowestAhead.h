#pragma once

#include <algorithm>
#include <limits>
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
    /** Room for a hold and an average of up to capacity samples. */
    void prepare (int capacity)
    {
        room = std::max (1, capacity);
        values.assign ((size_t) room, 0.0f);
        suffix.assign ((size_t) room + 1, 0.0f);
        held.assign ((size_t) room, 0.0f);
        reset (0.0f, 1, 1);
    }

    /** Starts from a steady gain. */
    void reset (float gain, int hold, int average) noexcept
    {
        holdLength = std::clamp (hold, 1, room);
        length = std::clamp (average, 1, room);
        // Only the places a hold and an average of these lengths use.
        std::fill (values.begin(), values.begin() + holdLength, gain);
        std::fill (suffix.begin(), suffix.begin() + holdLength + 1, gain);
        std::fill (held.begin(), held.begin() + length, gain);
        position = 0;
        lowestSoFar = std::numeric_limits<float>::infinity();
        heldWrite = 0;
        sum = gain * (float) length;
    }

    /** Replaces n gains (dB) by the gains played. */
    void smooth (float* gains, int n) noexcept
    {
        const float scale = 1.0f / (float) length;
        for (int i = 0; i < n;)
        {
            // Runs that cross no end of a stretch, so the loop inside has no
            // branch and its only chain is the sum.
            const int run = std::min ({ n - i, holdLength - position, length - heldWrite });
            float* out = gains + i;
            float* value = values.data() + position;
            const float* later = suffix.data() + position + 1;
            float* h = held.data() + heldWrite;
            float lowest = lowestSoFar;
            float total = sum;
            for (int k = 0; k < run; ++k)
            {
                // The lowest of the last `hold` gains, in stretches of `hold`:
                // the lowest so far in this stretch, and the lowest of the rest
                // of the one before from the same place on (worked out as it ended).
                const float g = out[k];
                value[k] = g;
                lowest = std::min (lowest, g);
                const float lowestNow = std::min (lowest, later[k]);

                // Their average over the last `average` samples.
                total += lowestNow - h[k];
                h[k] = lowestNow;
                out[k] = total * scale;
            }
            lowestSoFar = lowest;
            sum = total;
            i += run;
            position += run;
            heldWrite += run;

            if (position == holdLength)
            {
                position = 0;
                lowestSoFar = std::numeric_limits<float>::infinity();
                suffix[(size_t) holdLength] = std::numeric_limits<float>::infinity();
                for (int j = holdLength - 1; j >= 0; --j)
                    suffix[(size_t) j] = std::min (values[(size_t) j], suffix[(size_t) j + 1]);
            }

            // The sum is made again each time round, so no rounding outlives one stretch.
            if (heldWrite == length)
            {
                heldWrite = 0;
                double exact = 0.0;
                for (int j = 0; j < length; ++j)
                    exact += (double) held[(size_t) j];
                sum = (float) exact;
            }
        }
    }

private:
    int room = 1, holdLength = 1, length = 1;
    std::vector<float> values; // this stretch's gains so far
    std::vector<float> suffix; // the lowest of the stretch before from each place on
    std::vector<float> held; // the last `average` lowest gains
    int position = 0, heldWrite = 0;
    float lowestSoFar = 0.0f;
    float sum = 0.0f;
};
} // namespace tolvo
