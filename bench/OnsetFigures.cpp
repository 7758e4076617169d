// Loud onsets: phrases after a pause that are 8-12 dB louder than the one
// before, and claps in the pauses of quiet speech, ridden with and without the
// look-ahead. What a listener hears is the gain each sample is played with,
// against the gain the phrase settles to.
#include "OnsetFigures.h"

#include "RideRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tolvo_material
{
namespace
{
    constexpr double rate = 48000.0;
    // 480 samples at 48 kHz are 10 ms.
    constexpr int block = 480;

    // Rounds to the nearest sample, so 0.025 s gives 1200. Times before the start are held at 0,
    // since a negative value can't be converted to size_t.
    size_t at (double seconds) { return (size_t) std::max (0.0, std::round (seconds * rate)); }

    /** The gain each input sample left with (dB), where the input is far enough
        from zero for the ratio to be exact; NaN elsewhere. */
    std::vector<float> appliedGainDb (const std::vector<float>& in, const std::vector<float>& out)
    {
        // Starts as all NaN, so samples at or below 1e-5 (-100 dB) stay marked as unusable and the
        // functions below skip them. The ratio pairs equal indices, so out must be aligned with
        // in: 0.25 in and 0.5 out give about +6 dB.
        std::vector<float> g (in.size(), NAN);
        for (size_t i = 0; i < in.size(); ++i)
            if (std::abs (in[i]) > 1.0e-5f)
                g[i] = 20.0f * std::log10 (std::abs (out[i] / in[i]));
        return g;
    }

    /** The gain [from, to) is played with, as its power out over its power in (dB). */
    float playedGainDb (const std::vector<float>& in, const std::vector<float>& out, size_t from, size_t to)
    {
        // Sums energy over the whole range, so loud samples count most and quiet ones need no
        // threshold.
        double sumIn = 0.0, sumOut = 0.0;
        for (size_t i = from; i < std::min (to, in.size()); ++i)
        {
            sumIn += (double) in[i] * in[i];
            sumOut += (double) out[i] * out[i];
        }
        // The factor is 10 because these are powers. The small constants make a silent or empty
        // range come out as 0 dB instead of dividing zero by zero.
        return (float) (10.0 * std::log10 ((sumOut + 1.0e-30) / (sumIn + 1.0e-30)));
    }

    float minOf (const std::vector<float>& v, size_t from, size_t to)
    {
        // Stays at infinity when the range has no usable sample.
        float m = INFINITY;
        for (size_t i = from; i < std::min (to, v.size()); ++i)
            if (! std::isnan (v[i]))
                m = std::min (m, v[i]);
        return m;
    }

    float maxOf (const std::vector<float>& v, size_t from, size_t to)
    {
        // Stays at minus infinity when the range has no usable sample, which leaves a running
        // maximum in the caller unchanged.
        float m = -INFINITY;
        for (size_t i = from; i < std::min (to, v.size()); ++i)
            if (! std::isnan (v[i]))
                m = std::max (m, v[i]);
        return m;
    }

    float medianOf (const std::vector<float>& v, size_t from, size_t to)
    {
        // Works on a copy, both to leave out the NaN entries and because nth_element reorders what
        // it is given. With an even count the upper of the two middle values is returned.
        std::vector<float> w;
        for (size_t i = from; i < std::min (to, v.size()); ++i)
            if (! std::isnan (v[i]))
                w.push_back (v[i]);
        if (w.empty())
            return NAN;
        std::nth_element (w.begin(), w.begin() + (std::ptrdiff_t) (w.size() / 2), w.end());
        return w[w.size() / 2];
    }

    /** The loudest 10 ms (RMS, dB) in [from, to). */
    float loudest10ms (const std::vector<float>& x, size_t from, size_t to)
    {
        const size_t frame = at (0.01);
        float loudest = -200.0f;
        // Frames of 480 samples advance by 240, so a peak split by one frame is caught by the
        // next. A range of 250 ms holds 49 frames; one shorter than a frame returns the initial
        // -200 dB.
        for (size_t i = from; i + frame <= std::min (to, x.size()); i += frame / 2)
        {
            double sum = 0.0;
            for (size_t j = i; j < i + frame; ++j)
                sum += (double) x[j] * x[j];
            // The added 1e-20 puts digital silence at -200 dB, the same value loudest starts from.
            loudest = std::max (loudest, (float) (10.0 * std::log10 (sum / (double) frame + 1.0e-20)));
        }
        return loudest;
    }
} // namespace

void onsetFigures()
{
    std::printf ("\n6. Loud onsets (phrases 8-12 dB louder than the one before, after a pause): the gain each 10 ms band after the onset is played with (its power out over in) over the gain the phrase settles to, mean (worst) over the onsets; the lowest in the 200 ms before; the first syllable's loudest 10 ms over the phrase's later peaks; and claps at 0 dBFS in the pauses of quiet speech\n");
    std::printf ("%-6s %-7s %5s %13s %13s %13s %13s %13s %13s %13s %9s\n", "mode", "speed", "ahead", "0-10", "10-20", "20-30", "30-50", "50-100", "before", "first syl", "clap max");

    const auto take = makeOnsetSpeech (120.0, rate);
    SpeechOptions quiet;
    quiet.rate = rate;
    quiet.seconds = 60.0;
    quiet.phraseLevelsDb = { -40.0f, -41.0f, -39.0f };
    quiet.seed = 78;
    auto quietTake = makeSpeech (quiet);
    // The returned start times are used below to find the claps in the rides of quietTake.
    const auto claps = addClaps (quietTake, rate);

    for (bool autoLevel : { false, true })
        for (int speed = 0; speed < 3; ++speed)
            for (double ahead : { 0.0, 5.0, 10.0, 20.0 })
            {
                // Auto is run at Medium speed alone, which gives 12 manual rows and 4 automatic
                // ones.
                if (autoLevel && speed != 1)
                    continue;
                RideSettings s;
                s.autoLevel = autoLevel;
                s.speed = speed;
                s.lookAheadMs = ahead;
                // The bands below use the same positions in take.samples and r.out, so the ride's
                // output has to line up with its input at each look-ahead setting.
                const auto r = rideTake (take.samples, nullptr, nullptr, s, rate, block);
                const auto g = appliedGainDb (take.samples, r.out);

                const double bands[][2] = { { 0, 0.01 }, { 0.01, 0.02 }, { 0.02, 0.03 }, { 0.03, 0.05 }, { 0.05, 0.1 } };
                std::vector<float> over[5], before, first;
                // Starts at the third phrase; the count in the last line starts there too.
                for (size_t k = 2; k < take.phrases.size(); ++k)
                {
                    const auto& p = take.phrases[k];
                    const auto& q = take.phrases[k - 1];
                    // The limit sits just under 8 dB, so a step of 8 isn't lost to float rounding.
                    // The 1.2 s minimum leaves at least 0.5 s for the settled window, which runs
                    // from 0.6 s after the onset to 0.1 s before the end.
                    if (p.levelDb - q.levelDb < 7.9f || p.end - p.start < 1.2)
                        continue;
                    const float settled = medianOf (g, at (p.start + 0.6), at (p.end - 0.1));
                    // Positive means the onset is played louder than the phrase settles to: a band
                    // at +1 dB in a phrase settling at -4 dB gives +5.
                    for (int b = 0; b < 5; ++b)
                        over[b].push_back (playedGainDb (take.samples, r.out, at (p.start + bands[b][0]), at (p.start + bands[b][1])) - settled);
                    // The lowest gain is taken here, to show how far the gain has already dropped
                    // in the pause before the onset.
                    before.push_back (minOf (g, at (p.start - 0.2), at (p.start)) - settled);
                    // Measured on the output: a positive figure means the first 250 ms hold a
                    // louder peak than the phrase has after 0.6 s.
                    first.push_back (loudest10ms (r.out, at (p.start), at (p.start + 0.25)) - loudest10ms (r.out, at (p.start + 0.6), at (p.end)));
                }

                const auto quietRide = rideTake (quietTake.samples, nullptr, nullptr, s, rate, block);
                const auto qg = appliedGainDb (quietTake.samples, quietRide.out);
                float clapMax = -INFINITY;
                // Takes the highest gain within 30 ms of each clap's start, over all claps, so one
                // badly held clap sets the figure.
                for (const auto& c : claps)
                    clapMax = std::max (clapMax, maxOf (qg, at (c.start), at (c.start + 0.03)));

                const auto show = [] (const std::vector<float>& v, bool lowest)
                {
                    // For an empty list the divisor is held at 1, so the mean prints as 0 and the
                    // worst as an infinity.
                    double mean = 0.0;
                    float worst = lowest ? INFINITY : -INFINITY;
                    for (auto x : v)
                    {
                        mean += x;
                        worst = lowest ? std::min (worst, x) : std::max (worst, x);
                    }
                    // The returned pointer refers to one of eight static buffers used in turn, so
                    // a text stays intact for the next seven calls. Each printf below uses its
                    // text at once.
                    static char text[8][32];
                    static int slot = 0;
                    slot = (slot + 1) % 8;
                    std::snprintf (text[slot], sizeof text[slot], "%+5.1f (%+5.1f)", mean / std::max<size_t> (1, v.size()), worst);
                    return text[slot];
                };
                std::printf ("%-6s %-7s %5.0f", autoLevel ? "Auto" : "Manual", speed == 0 ? "Slow" : speed == 1 ? "Medium" : "Fast", ahead);
                for (int b = 0; b < 5; ++b)
                    std::printf (" %13s", show (over[b], false));
                std::printf (" %13s", show (before, true));
                std::printf (" %13s", show (first, false));
                std::printf (" %+9.1f\n", clapMax);
            }
    // Repeats the loop's selection with the conditions reversed, so both must change together. &p
    // - 1 is the phrase before, which works because a vector's elements are contiguous and
    // counting starts at the third.
    std::printf ("(%d onsets, %d claps)\n", (int) std::count_if (take.phrases.begin() + 2, take.phrases.end(), [&] (const Phrase& p) { return &p > &take.phrases[0] && p.levelDb - (&p - 1)->levelDb >= 7.9f && p.end - p.start >= 1.2; }), (int) claps.size());
}
} // namespace tolvo_material
