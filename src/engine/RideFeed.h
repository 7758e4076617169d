#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace tolvo
{
/** What the ride publishes for readers on other threads: the last `length`
    points of its history (one every 20 ms), the gain now, the level learned
    and whether the music steers. The audio thread writes; the window and the
    renderer read without locks, and a reading may mix two consecutive
    updates, which the next one corrects. */
class RideFeed
{
public:
    static constexpr int length = 400; // points: 8 s of history
    static constexpr int minPointLength = 64; // samples: a point is 20 ms, but never shorter than this

    /** A level where nothing was measured. */
    static constexpr float noLevel = -120.0f;

    /** Whether a level was measured: anything at or below -100 dB stands for nothing. */
    static constexpr bool hasLevel (float db) noexcept { return db > -100.0f; }

    /** One point: the peaks in and out and the level steered to (dB), the gain's peak (dB). */
    struct Point
    {
        float in = noLevel, out = noLevel, gain = 0.0f, target = noLevel;
    };

    /** The rings copied oldest-first, as the window draws them. */
    struct Rings
    {
        std::array<float, length> in {}, out {}, gain {}, target {};
    };

    /** Where a reader of every point stands: the points it has read. */
    struct Cursor
    {
        std::int64_t read = 0;
    };

    //==============================================================================
    // The audio thread's side.
    void reset (int samplesPerPoint) noexcept;
    void write (const Point& point) noexcept;
    void publish (float gainNowDb, float learnedDb, bool musicSteersNow) noexcept;

    //==============================================================================
    // Any thread.
    /** The rings oldest-first. One atomic load per value. */
    void copy (Rings& dest) const noexcept;

    /** Hands every point written since the cursor to `take`, oldest first, and
        moves the cursor past them. Returns how many were overwritten before
        they were read (the reader fell more than `length` points behind). */
    template <typename Take>
    std::int64_t readSince (Cursor& cursor, Take&& take) const
    {
        const auto written = pointsWritten.load (std::memory_order_acquire);
        const auto lost = std::max<std::int64_t> (0, written - cursor.read - length);
        for (auto k = cursor.read + lost; k < written; ++k)
            take (pointAt (k));
        cursor.read = written;
        return lost;
    }

    /** A cursor that reads from the next point on. */
    Cursor cursorNow() const noexcept { return { pointsWritten.load (std::memory_order_acquire) }; }

    float gainNow() const noexcept { return gain.load (std::memory_order_relaxed); }
    float learnedLevel() const noexcept { return learned.load (std::memory_order_relaxed); }
    bool musicSteers() const noexcept { return steers.load (std::memory_order_relaxed); }

    /** Samples per point at the prepared rate (20 ms, at least minPointLength). */
    int pointLength() const noexcept { return samplesPerPoint; }

    /** The ring's slot the next point goes to. */
    int writePosition() const noexcept { return (int) (pointsWritten.load (std::memory_order_acquire) % length); }

private:
    Point pointAt (std::int64_t k) const noexcept;

    int samplesPerPoint = 960;
    std::atomic<std::int64_t> pointsWritten { 0 };
    std::array<std::atomic<float>, length> in, out, gainPeak, target;
    std::atomic<float> gain { 0.0f };
    std::atomic<float> learned { noLevel };
    std::atomic<bool> steers { false };
};
} // namespace tolvo
