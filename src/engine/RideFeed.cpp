/*
 * Keeps the ride's history in rings of atomics, addressed by a running count of points: the count
 * modulo the length is the next slot, and raising it hands a finished point to readers.
 */
#include "engine/RideFeed.h"

namespace tolvo
{
void RideFeed::reset (int pointSamples) noexcept
{
    samplesPerPoint = pointSamples;
    pointsWritten.store (0);
    for (size_t i = 0; i < (size_t) length; ++i)
    {
        in[i].store (noLevel);
        out[i].store (noLevel);
        gainPeak[i].store (0.0f);
        target[i].store (noLevel);
    }
    publish (0.0f, noLevel, false);
}

void RideFeed::write (const Point& point) noexcept
{
    // Relaxed is enough here: the writing thread reads back its own count.
    const auto k = pointsWritten.load (std::memory_order_relaxed);
    const auto j = (size_t) (k % length);
    in[j].store (point.in, std::memory_order_relaxed);
    out[j].store (point.out, std::memory_order_relaxed);
    gainPeak[j].store (point.gain, std::memory_order_relaxed);
    target[j].store (point.target, std::memory_order_relaxed);
    // Stored last, with release: a reader that acquires this count also sees the four values
    // above.
    pointsWritten.store (k + 1, std::memory_order_release);
}

void RideFeed::publish (float gainNowDb, float learnedDb, bool musicSteersNow) noexcept
{
    gain.store (gainNowDb, std::memory_order_relaxed);
    learned.store (learnedDb, std::memory_order_relaxed);
    steers.store (musicSteersNow, std::memory_order_relaxed);
}

RideFeed::Point RideFeed::pointAt (std::int64_t k) const noexcept
{
    const auto j = (size_t) (k % length);
    return { in[j].load (std::memory_order_relaxed), out[j].load (std::memory_order_relaxed),
             gainPeak[j].load (std::memory_order_relaxed), target[j].load (std::memory_order_relaxed) };
}

void RideFeed::copy (Rings& dest) const noexcept
{
    const auto written = pointsWritten.load (std::memory_order_acquire);
    for (int i = 0; i < length; ++i)
    {
        // The next slot to be overwritten holds the oldest point: with 405 written, reading runs
        // from slot 5 round to slot 4. Before the ring is full, reset()'s empty points come first.
        const auto p = pointAt (written + i);
        const auto k = (size_t) i;
        dest.in[k] = p.in;
        dest.out[k] = p.out;
        dest.gain[k] = p.gain;
        dest.target[k] = p.target;
    }
}
} // namespace tolvo
