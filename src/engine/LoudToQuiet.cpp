/*
 * Filters the points in pairs, then sorts each side separately, so both spreads cover the same
 * moments.
 */
#include "engine/LoudToQuiet.h"

#include <algorithm>
#include <vector>

namespace tolvo
{
namespace
{
    // Integer index arithmetic: floor (0.9 n) and floor (0.1 n) exactly.
    float spread (std::vector<float>& levels) noexcept
    {
        // Reorders the caller's vector; 40 levels give levels[36] - levels[4].
        std::sort (levels.begin(), levels.end());
        const auto n = levels.size();
        return levels[(9 * n) / 10] - levels[n / 10];
    }
} // namespace

LoudToQuiet measureLoudToQuiet (const float* inDb, const float* outDb, std::size_t count)
{
    std::vector<float> a, b;
    a.reserve (count);
    b.reserve (count);

    for (std::size_t i = 0; i < count; ++i)
    {
        // NaN on either side fails here, which keeps std::sort's ordering valid.
        if (inDb[i] > -50.0f && outDb[i] > -90.0f)
        {
            a.push_back (inDb[i]);
            b.push_back (outDb[i]);
        }
    }

    LoudToQuiet result;
    // Also shields spread() from an empty vector, where levels[0] would not exist.
    if (a.size() < (std::size_t) LoudToQuiet::minimumPoints)
        return result;

    result.in = spread (a);
    result.out = spread (b);
    return result;
}
} // namespace tolvo
