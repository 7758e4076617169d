// tolvo_ride_figures: how the ride behaves under music, as a user hears it, on
// generated speech, song and beds. Prints one table per case; the same harness
// is run before and after a change to the ride.
#include "OnsetFigures.h"
#include "RideRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace tolvo_material;
// Every table here generates and rides at this one rate, so a time t is sample t * rate and entry
// t * rate / block of the per-block curves: 2 s is sample 96000 and block 200.
constexpr double rate = 48000.0;
constexpr int block = 480; // 10 ms
const char* const speedNames[] = { "Slow", "Medium", "Fast" };

using Settings = RideSettings;

// Set once by main before any table runs and read only by ride() below; it is local to this file,
// so onsetFigures() doesn't see it.
double lookAheadMs = 0.0; // tables 1-5 ride with this look-ahead (the second argument)

// Rides the voice alone when `music` is null, by passing null for both channels. The settings come
// by value, so overwriting the look-ahead leaves the caller's copy as it was; a look-ahead the
// caller sets is lost.
Ridden ride (const std::vector<float>& voice, const Stereo* music, Settings s)
{
    s.lookAheadMs = lookAheadMs;
    return rideTake (voice, music != nullptr ? music->left.data() : nullptr, music != nullptr ? music->right.data() : nullptr, s, rate, block);
}

float musicLevelDb (const Stereo& m, double from, double to) { return bedLevelDb (m, rate, from, to); }

std::vector<float> delayed (const std::vector<float>& x, double seconds, size_t length) { return delayedBy (x, seconds, length, rate); }

// Nearest-rank percentile with p from 0 to 1 and no interpolation: of 101 values, p = 0.95 picks
// sorted index 95. The vector is taken by value because it gets sorted, and callers need theirs in
// time order.
float percentile (std::vector<float> v, double p)
{
    if (v.empty())
        return 0.0f;
    std::sort (v.begin(), v.end());
    return v[(size_t) std::lround (p * (double) (v.size() - 1))];
}

// The mean, the spread about it and the number of values behind them.
struct Stats
{
    double mean = 0.0, sd = 0.0;
    int count = 0;
};

// The spread divides by n, not n - 1: {1, 3} gives mean 2 and sd 1. An empty vector gives zeros,
// since the divisor is held at 1 or more.
Stats stats (const std::vector<float>& v)
{
    Stats s;
    s.count = (int) v.size();
    for (auto x : v)
        s.mean += x;
    s.mean /= std::max (1, s.count);
    for (auto x : v)
        s.sd += (x - s.mean) * (x - s.mean);
    s.sd = std::sqrt (s.sd / std::max (1, s.count));
    return s;
}

// The seeds and levels of the beds are set in makeBeds, so tables differ only in how long a bed
// they ask for.
std::vector<Bed> beds (double seconds) { return makeBeds (seconds, rate); }

Material speechAround (float levelDb, double seconds, std::uint32_t seed) { return makeSpeechAround (levelDb, seconds, seed, rate); }

// 1. Where reachable phrases land over music.
void overMusic()
{
    std::printf ("\n1. Over music: reachable phrases, voice - music - Over (RMS over active frames), and voice - steered level (the ride's yardstick)\n");
    std::printf ("%-7s %5s %-7s %6s %14s %14s %6s\n", "bed", "over", "speed", "mode", "rms miss", "yardstick", "n");
    // 64 s holds the 60 s take after its 2 s delay, with 2 s of music left over at the end.
    const auto all = beds (64.0);
    for (const auto& bed : all)
    {
        // The mid of the bed against the mean of its channels' powers.
        Stereo mid { bed.music.left, bed.music.left };
        // Both channels get the same mid signal, so the mean of the channel powers that
        // musicLevelDb takes is the power of the mid itself. The dense bed has identical channels
        // and so should read about 0 dB here.
        for (size_t i = 0; i < mid.left.size(); ++i)
            mid.left[i] = mid.right[i] = 0.5f * (bed.music.left[i] + bed.music.right[i]);
        std::printf ("%-7s mid reads %+.2f dB against the channels' power\n", bed.name, musicLevelDb (mid, 2, 62) - musicLevelDb (bed.music, 2, 62));

        for (float over : { 3.0f, 6.0f, 10.0f })
            for (int speed = 0; speed < 3; ++speed)
                for (bool autoLevel : { false, true })
                {
                    // Auto runs only at Over 6 and Medium, which gives each bed nine Manual rows
                    // and one Auto row.
                    if (autoLevel && (over != 6.0f || speed != 1))
                        continue;
                    // The seed stays the same across cases, so words and timing repeat and only
                    // the levels move with the bed and Over.
                    const auto take = speechAround (bed.levelDb + over, 60.0, 3);
                    // The music plays alone for the first 2 s. Phrase times still count from the
                    // start of the take, so each use of them against the ridden signal must add 2
                    // s.
                    const auto voice = delayed (take.samples, 2.0, bed.music.left.size());
                    Settings s;
                    s.over = over;
                    s.speed = speed;
                    s.autoLevel = autoLevel;
                    const auto r = ride (voice, &bed.music, s);
                    std::vector<float> misses, yard;
                    // Phrase 0 is left out, so the way the ride starts up doesn't colour the
                    // averages.
                    for (size_t k = 1; k < take.phrases.size(); ++k)
                    {
                        const auto& p = take.phrases[k];
                        const double from = p.start + 2.0, to = p.end + 2.0;
                        // Phrases are in time order, so once one ends past the buffer the later
                        // ones do too.
                        if (to * rate > (double) voice.size())
                            break;
                        // The music is measured under this very phrase, not taken at its nominal
                        // level, because a sparse bed can sit well above or below that for
                        // seconds.
                        const float music = musicLevelDb (bed.music, from, to);
                        const float in = phraseLevelDb (voice.data(), voice.size(), rate, from, to);
                        // Reachable means the gain needed is at least 2 dB inside the range. With
                        // music at -26 dB, Over 6 and a phrase at -24 dB, the voice must rise 4 dB
                        // to reach -20 dB, which a range of 12 allows because the limit is then
                        // 10.
                        if (std::abs (music + over - in) > s.range - 2.0f)
                            continue;
                        const float outLevel = phraseLevelDb (r.out.data(), r.out.size(), rate, from, to);
                        // Zero is a phrase exactly Over above the music; +1 is one that came out 1
                        // dB too loud.
                        misses.push_back (outLevel - music - over);
                        // The steered level, as a power mean over the phrase.
                        double sum = 0.0;
                        int count = 0;
                        // Averaged as power, to match how phraseLevelDb averages the voice: -20
                        // and -30 dB give about -22.6 dB, not -25.
                        for (auto b = (size_t) (from * rate / block); b < (size_t) (to * rate / block); ++b, ++count)
                            sum += std::pow (10.0, r.steered[b] / 10.0);
                        yard.push_back (outLevel - (float) (10.0 * std::log10 (sum / count)));
                    }
                    const auto m = stats (misses), y = stats (yard);
                    std::printf ("%-7s %5.0f %-7s %6s %+6.2f ±%4.2f  %+6.2f ±%4.2f  %6d\n", bed.name, over, speedNames[speed], autoLevel ? "Auto" : "Manual", m.mean, m.sd, y.mean, y.sd, m.count);
                }
    }
}

// 2. Music entering abruptly mid-phrase, against the same ride with the music on from the start.
void entry()
{
    std::printf ("\n2. Music entering abruptly mid-phrase: seconds until the gain stays within 1 dB of the ride with music from the start while the voice speaks; most it goes over that\n");
    std::printf ("%-7s %-7s %8s %8s %8s\n", "bed", "speed", "worst s", "mean s", "over dB");
    const auto all = beds (64.0);
    for (const auto& bed : all)
        for (int speed = 0; speed < 3; ++speed)
        {
            // For the dense bed at -26 dB the voice centres on -22 dB while the target below is
            // -32 dB, so the voice is held well down until the music comes in.
            const auto take = speechAround (bed.levelDb + 6.0f - 2.0f, 60.0, 21);
            const auto voice = delayed (take.samples, 2.0, bed.music.left.size());
            Settings s;
            s.speed = speed;
            s.target = bed.levelDb + 6.0f - 12.0f; // the voice must come up ~10 dB when the music enters
            const auto fromStart = ride (voice, &bed.music, s);
            double worst = 0.0, total = 0.0;
            float overBy = -100.0f;
            int cases = 0;
            // Every second phrase is a case with a ride of its own. Stopping two short of the last
            // leaves speech after the entry to settle in, and writing it as k + 2 < size avoids
            // unsigned wrap-around on a short take.
            for (size_t k = 2; k + 2 < take.phrases.size(); k += 2)
            {
                const auto& p = take.phrases[k];
                // The middle of the phrase in ridden time: a phrase from 10 to 13 s has the music
                // enter at 13.5 s, block 1350.
                const double t0 = 2.0 + 0.5 * (p.start + p.end);
                // From t0 on this copy matches the reference bed sample for sample, so differences
                // in gain come from the silence before it.
                Stereo late = bed.music;
                std::fill (late.left.begin(), late.left.begin() + (long) (t0 * rate), 0.0f);
                std::fill (late.right.begin(), late.right.begin() + (long) (t0 * rate), 0.0f);
                const auto r = ride (voice, &late, s);
                // 800 blocks is 8 s, so a settling time near 8.00 means the gain was still off at
                // the end of the window, not that it settled there.
                const auto b0 = (size_t) (t0 * rate / block), b1 = std::min (r.gain.size(), b0 + 800);
                // Only where the voice speaks: in a pause the gain holds, whatever it is.
                const auto speaking = [&] (size_t b)
                {
                    const double t = (double) b * block / rate - 2.0;
                    return std::any_of (take.phrases.begin(), take.phrases.end(), [t] (const Phrase& ph) { return t >= ph.start && t < ph.end; });
                };
                // Starts at b0, so a ride that is never off while the voice speaks counts as 0 s.
                size_t lastOff = b0;
                for (auto b = b0; b < b1; ++b)
                {
                    if (! speaking (b))
                        continue;
                    // Each later excursion moves the mark on, so this finds when the gain stays
                    // close, not when it first gets there. If it is off up to block b0 + 49 and
                    // once more at b0 + 119, the result is 120 blocks, or 1.2 s, pauses included.
                    if (std::abs (r.gain[b] - fromStart.gain[b]) > 1.0f)
                        lastOff = b + 1;
                    // Signed, so only gain above the reference raises it; it stays negative when
                    // the late ride remains below throughout.
                    overBy = std::max (overBy, r.gain[b] - fromStart.gain[b]);
                }
                const double settle = (double) (lastOff - b0) * block / rate;
                worst = std::max (worst, settle);
                total += settle;
                ++cases;
            }
            std::printf ("%-7s %-7s %8.2f %8.2f %+8.2f\n", bed.name, speedNames[speed], worst, total / cases, overBy);
        }
}

// 3. A sparse bed that never stops: hand-overs, and the gain's spread within phrases.
void sparse()
{
    std::printf ("\n3. Music that keeps playing: hand-overs to the voice, time not steered by the music, worst gain spread (p5-p95) in a phrase after the first, voice at one level, and most it exceeds the same voice alone; first phrase over the music\n");
    std::printf ("%-7s %-7s %6s %8s %8s %10s %10s %10s %9s\n", "bed", "speed", "floor", "handovers", "in phr", "not music", "worst spr", "vs alone", "first");
    const auto all = beds (44.0);
    for (const auto& bed : all)
        for (int speed = 0; speed < 3; ++speed)
            for (float floor : { -55.0f, -70.0f })
            {
                SpeechOptions o;
                o.seconds = 42.0;
                o.phraseLevelsDb = { bed.levelDb + 6.0f };
                o.seed = 31;
                const auto take = makeSpeech (o); // at one level: the gain has no reason to move between phrases
                const auto voice = delayed (take.samples, 2.0, bed.music.left.size());
                Settings s;
                s.speed = speed;
                s.floor = floor;
                const auto r = ride (voice, &bed.music, s);
                int handovers = 0, inside = 0, off = 0;
                // Counting starts at block 300, one second after the voice's delayed start, which
                // also keeps the b - 1 below in range.
                const auto start = (size_t) (3.0 * rate / block);
                for (auto b = start; b < r.musicSteers.size(); ++b)
                {
                    off += r.musicSteers[b] ? 0 : 1;
                    // Only the change from music to voice counts; the way back is not a hand-over.
                    if (r.musicSteers[b - 1] && ! r.musicSteers[b])
                    {
                        ++handovers;
                        // Phrases don't overlap, so this adds at most 1 per hand-over.
                        for (const auto& p : take.phrases)
                            inside += (double) b * block / rate > p.start + 2.0 && (double) b * block / rate < p.end + 2.0 ? 1 : 0;
                    }
                }
                // The same voice alone, steered to the level the music asks: what the
                // ride does with the words themselves, against what the bed adds.
                Settings aloneSettings = s;
                aloneSettings.target = bed.levelDb + 6.0f;
                const auto alone = ride (voice, nullptr, aloneSettings);
                float worstSpread = 0.0f, worstAdded = -100.0f;
                for (size_t k = 1; k < take.phrases.size(); ++k)
                {
                    const auto& p = take.phrases[k];
                    const auto b0 = (size_t) ((p.start + 2.0) * rate / block), b1 = std::min (r.gain.size(), (size_t) ((p.end + 2.0) * rate / block));
                    // Skips spans of 10 blocks (100 ms) or less. It also catches a phrase beyond
                    // the end of the gain curve, where b1 falls below b0 and the iterator range in
                    // `spread` would run backwards.
                    if (b1 <= b0 + 10)
                        continue;
                    const auto spread = [&] (const Ridden& x)
                    {
                        std::vector<float> g (x.gain.begin() + (long) b0, x.gain.begin() + (long) b1);
                        // Drops the extremes so a brief jump doesn't set the figure: a 3 s phrase
                        // has 300 blocks, and indices 284 and 15 leave out 15 at each end.
                        return percentile (g, 0.95) - percentile (g, 0.05);
                    };
                    worstSpread = std::max (worstSpread, spread (r));
                    // Compared phrase by phrase, so its worst phrase need not be the one behind
                    // worstSpread. Negative means the music made the gain steadier than the voice
                    // alone did.
                    worstAdded = std::max (worstAdded, spread (r) - spread (alone));
                }
                const auto& p = take.phrases.front();
                // Unlike the miss in table 1, Over is not subtracted, so a first phrase right on
                // its mark reads as Over, not as 0.
                const float first = phraseLevelDb (r.out.data(), r.out.size(), rate, p.start + 2.0, p.end + 2.0) - musicLevelDb (bed.music, p.start + 2.0, p.end + 2.0);
                std::printf ("%-7s %-7s %6.0f %8d %8d %9.1f%% %10.2f %+10.2f %+9.2f\n", bed.name, speedNames[speed], floor, handovers, inside, 100.0 * off / (double) (r.musicSteers.size() - start), worstSpread, worstAdded, first);
            }
}

// 4. The music stopping abruptly, or over 3 s: the deepest dip of the steered level and of the gain.
void stopping()
{
    std::printf ("\n4. Music stopping: deepest dip of the steered level under both before and after (dB), hand-overs after the stop\n");
    std::printf ("%-7s %-7s %-7s %6s %9s %9s\n", "bed", "stop", "mode", "speed", "dip dB", "handovers");
    const auto all = beds (60.0);
    for (const auto& bed : all)
        for (bool fade : { false, true })
            for (bool autoLevel : { false, true })
                for (int speed = 0; speed < 3; ++speed)
                {
                    // 10 dB over the bed, with the target 2 dB under the voice: for the dense bed,
                    // -16 and -18 dB.
                    const float voiceLevel = bed.levelDb + 6.0f + 4.0f;
                    SpeechOptions o;
                    o.seconds = 60.0;
                    o.phraseLevelsDb = { voiceLevel };
                    o.seed = 11;
                    const auto take = makeSpeech (o);
                    Stereo music = bed.music;
                    // Music plays only from 15 s to the stop, so the ride has first worked on the
                    // voice alone and then on the voice over music.
                    std::fill (music.left.begin(), music.left.begin() + (long) (15.0 * rate), 0.0f);
                    std::fill (music.right.begin(), music.right.begin() + (long) (15.0 * rate), 0.0f);
                    // Both kinds of stop begin at 35 s, so one measuring window serves both; equal
                    // times make fadeOut cut at once.
                    fadeOut (music.left, rate, 35.0, fade ? 38.0 : 35.0);
                    fadeOut (music.right, rate, 35.0, fade ? 38.0 : 35.0);
                    Settings s;
                    s.target = voiceLevel - 2.0f;
                    s.autoLevel = autoLevel;
                    s.speed = speed;
                    // The take isn't delayed here, so its own times index the ride directly.
                    const auto r = ride (take.samples, &music, s);
                    const auto at = [&] (double t) { return (size_t) (t * rate / block); };
                    const float before = r.steered[at (34.9)];
                    // 15 s after the stop begins and 12 s after the fade ends, taken as the level
                    // the ride has come to rest at.
                    const float after = r.steered[at (50.0)];
                    float lowest = 100.0f;
                    int handovers = 0;
                    for (size_t k = at (35.0); k < at (50.0); ++k)
                    {
                        lowest = std::min (lowest, r.steered[k]);
                        handovers += r.musicSteers[k - 1] && ! r.musicSteers[k] ? 1 : 0;
                    }
                    // Measured against the lower of the two levels, so a plain step from one to
                    // the other is no dip: before -20, after -18 and lowest -23 gives -3.
                    std::printf ("%-7s %-7s %-7s %6s %+9.2f %9d   (before %.1f, after %.1f)\n", bed.name, fade ? "fade" : "abrupt", autoLevel ? "Auto" : "Manual", speedNames[speed], lowest - std::min (before, after), handovers, before, after);
                }
}

// 5. Auto on an even line sung louder than the speech before it, and on an interview.
void autoTrend()
{
    std::printf ("\n5. Auto: five even sung phrases 14.5 dB over the speech before them; two voices alternating\n");
    for (int speed = 0; speed < 3; ++speed)
    {
        const auto [x, song] = makeSpeechThenLouderSong (rate);
        Settings s;
        s.autoLevel = true;
        s.speed = speed;
        const auto r = ride (x, nullptr, s);
        std::printf ("%-7s sung phrases, out - in:", speedNames[speed]);
        float lo = 100.0f, hi = -100.0f;
        for (const auto& p : song.phrases)
        {
            // The song's phrase times count from its own start, and 20 s of speech were put in
            // front of it.
            const double from = p.start + 20.0, to = p.end + 20.0;
            const float outLevel = phraseLevelDb (r.out.data(), r.out.size(), rate, from, to);
            lo = std::min (lo, outLevel);
            hi = std::max (hi, outLevel);
            std::printf (" %+.1f", outLevel - phraseLevelDb (x.data(), x.size(), rate, from, to));
        }
        // The phrases are generated from -16.3 to -14.9 dB, 1.4 dB apart, so a clearly larger
        // spread here means the ride bent an even line.
        std::printf ("   spread out %.2f dB\n", hi - lo);
    }

    for (int speed = 0; speed < 3; ++speed)
    {
        // Two speakers on one track, 10 dB apart, taking turns.
        SpeechOptions o;
        o.seconds = 60.0;
        // Levels cycle through the phrases, so even ones are the -24 dB speaker and odd ones the
        // -34 dB one; the split by k % 2 below relies on this order.
        o.phraseLevelsDb = { -24.0f, -34.0f };
        o.seed = 43;
        const auto take = makeSpeech (o);
        Settings s;
        s.autoLevel = true;
        s.speed = speed;
        const auto r = ride (take.samples, nullptr, s);
        std::vector<float> inA, inB, outA, outB;
        // Skips one phrase of each speaker, which leaves the ride time to take in both before the
        // averages start.
        for (size_t k = 2; k < take.phrases.size(); ++k)
        {
            const auto& p = take.phrases[k];
            (k % 2 == 0 ? inA : inB).push_back (phraseLevelDb (take.samples.data(), take.samples.size(), rate, p.start, p.end));
            (k % 2 == 0 ? outA : outB).push_back (phraseLevelDb (r.out.data(), r.out.size(), rate, p.start, p.end));
        }
        // Positive means the first speaker is louder. The input reads about 10 dB, and the further
        // the output falls below that, the more the ride has evened the two out.
        std::printf ("%-7s interview: in %.2f dB apart, out %.2f dB apart\n", speedNames[speed], stats (inA).mean - stats (inB).mean, stats (outA).mean - stats (outB).mean);
    }
}
} // namespace

// The first argument picks one table by number; none, or an empty one, runs them all, and an
// unknown one prints nothing. The exit code is 0 whatever the figures say, so they must be read,
// not tested for.
int main (int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    // atof gives 0 for text that isn't a number, which is the same as leaving the argument out.
    lookAheadMs = argc > 2 ? std::atof (argv[2]) : 0.0;
    if (only.empty() || only == "1")
        overMusic();
    if (only.empty() || only == "2")
        entry();
    if (only.empty() || only == "3")
        sparse();
    if (only.empty() || only == "4")
        stopping();
    if (only.empty() || only == "5")
        autoTrend();
    if (only.empty() || only == "6")
        tolvo_material::onsetFigures();
    return 0;
}
