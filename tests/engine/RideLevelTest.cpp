// The ride keeps its word on material that behaves like voices and music: the
// level the dial says is the level the voice lands at, the music and the voice's
// own level hand over cleanly, Auto adds no trend, and nothing depends on the rate.
#include "engine/Engine.h"
#include "engine/RideMath.h"
#include "RideRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace tolvo_material;
constexpr double rate = 48000.0;
const char* const speedNames[] = { "Slow", "Medium", "Fast" };

using Settings = RideSettings;

Ridden ride (const std::vector<float>& voice, const float* music0, const float* music1, const Settings& s, double sampleRate = rate, int block = 480)
{
    return rideTake (voice, music0, music1, s, sampleRate, block);
}

Ridden ride (const std::vector<float>& voice, const std::vector<float>* music, const Settings& s, double sampleRate = rate, int block = 480)
{
    return ride (voice, music != nullptr ? music->data() : nullptr, music != nullptr ? music->data() : nullptr, s, sampleRate, block);
}

Ridden ride (const std::vector<float>& voice, const Stereo& music, const Settings& s)
{
    return ride (voice, music.left.data(), music.right.data(), s);
}

// Mean square over a stretch, in dB: how the ride hears a music bed (no high-pass).
float meanSquareDb (const std::vector<float>& x, double from, double to)
{
    const auto a = (size_t) (from * rate), b = std::min (x.size(), (size_t) (to * rate));
    double sum = 0.0;
    for (size_t i = a; i < b; ++i)
        sum += (double) x[i] * x[i];
    return (float) (10.0 * std::log10 (sum / (double) std::max<size_t> (1, b - a) + 1.0e-20));
}

float median (std::vector<float> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// Speech whose phrases all sit at one level.
Material steadySpeech (float levelDb, double seconds, std::uint32_t seed)
{
    SpeechOptions speech;
    speech.seconds = seconds;
    speech.phraseLevelsDb = { levelDb };
    speech.seed = seed;
    return makeSpeech (speech);
}

std::vector<float> delayed (const std::vector<float>& x, double seconds, size_t length) { return delayedBy (x, seconds, length, rate); }
} // namespace

// Speech at uneven phrase levels (all within the Amount of Target), alone in
// Manual and over a music bed in both modes: each phrase's level (the mean square
// of the 100 Hz high-passed voice over its active 20 ms frames) against Target
// or the music's level over the phrase plus Over Music.
TEST (RideLevel, PhrasesLandOnTheDialsLevelAtEverySpeed)
{
    SpeechOptions speech;
    speech.seconds = 60.0;
    speech.phraseLevelsDb = { -34.0f, -28.0f, -31.0f, -26.0f, -33.0f, -29.0f };
    speech.seed = 3;
    const auto voiceTake = makeSpeech (speech);

    MusicOptions bed;
    bed.seconds = 62.0;
    bed.levelDb = -36.0f;
    bed.seed = 5;
    const auto music = makeMusic (bed);

    // The music plays for 2 s before the voice comes in.
    const auto voice = delayed (voiceTake.samples, 2.0, music.size());

    const struct
    {
        const char* name;
        bool withMusic, autoLevel;
    } modes[] = { { "Manual", false, false }, { "Over music (Manual)", true, false }, { "Over music (Auto)", true, true } };

    for (const auto& mode : modes)
        for (int speed = 0; speed < 3; ++speed)
        {
            SCOPED_TRACE (testing::Message() << mode.name << ", " << speedNames[speed]);
            Settings s;
            s.speed = speed;
            s.autoLevel = mode.autoLevel;
            const auto r = ride (voice, mode.withMusic ? &music : nullptr, s);

            std::vector<float> misses;
            for (const auto& p : voiceTake.phrases)
            {
                const double from = p.start + 2.0, to = p.end + 2.0;
                if (to * rate > (double) voice.size())
                    break;
                const float wanted = mode.withMusic ? meanSquareDb (music, from, to) + s.over : s.target;
                const float miss = phraseLevelDb (r.out.data(), r.out.size(), rate, from, to) - wanted;
                misses.push_back (miss);

                // The first phrase is the ride's first meeting with the voice; from
                // then on every phrase lands, at Slow within what its slow rise allows.
                if (misses.size() > 1)
                {
                    EXPECT_LT (std::abs (miss), speed == 0 ? 3.5f : 2.0f) << "phrase at " << from << " s";
                }
            }
            ASSERT_GE (misses.size(), 12u);
            EXPECT_LT (std::abs (median (misses)), 1.0f);
        }
}

// The music stops, abruptly or over a 3 s fade: the voice goes back to its own
// level without first following the music's decay down, and Auto comes back
// where it was before the music.
TEST (RideLevel, MusicStoppingHandsBackWithoutADip)
{
    const auto voice = steadySpeech (-26.0f, 60.0, 11);

    for (const bool fade : { false, true })
        for (const bool autoLevel : { false, true })
        {
            SCOPED_TRACE (testing::Message() << (fade ? "fade" : "abrupt") << (autoLevel ? ", Auto" : ", Manual"));
            MusicOptions bed;
            bed.seconds = 60.0;
            bed.levelDb = -40.0f;
            auto music = makeMusic (bed);
            std::fill (music.begin(), music.begin() + (long) (15.0 * rate), 0.0f); // from 15 s ...
            fadeOut (music, rate, 35.0, fade ? 38.0 : 35.0);                       // ... to 35 s

            Settings s;
            s.target = -20.0f;
            s.autoLevel = autoLevel;
            const auto r = ride (voice.samples, &music, s);
            const auto at = [&] (double t) { return (size_t) (t * rate / 480.0); };

            const float before = r.steered[at (14.9)];
            const float during = r.steered[at (34.9)];
            EXPECT_FALSE (r.musicSteers[at (14.9)]);
            EXPECT_TRUE (r.musicSteers[at (34.9)]);
            EXPECT_NEAR (during, -40.0f + s.over, 1.0f);

            float lowest = 0.0f, highest = -200.0f;
            for (size_t k = at (35.0); k < at (50.0); ++k)
            {
                lowest = std::min (lowest, r.steered[k]);
                highest = std::max (highest, r.steered[k]);
            }
            // An abrupt stop holds the music's level until the stop is sure; a fade
            // may be followed down a little before the voice takes over.
            EXPECT_GE (lowest, std::min (before, during) - (fade ? 3.0f : 2.0f));
            EXPECT_LE (highest, std::max (before, during) + 2.0f);

            // Within 1 dB of where it was 4 s after the music is gone: a second or so
            // to be sure the music stopped rather than paused, then the glide.
            const double gone = fade ? 38.0 : 35.0;
            for (size_t k = at (gone + 4.0); k < at (gone + 8.0); ++k)
                ASSERT_NEAR (r.steered[k], before, 1.0f) << "at " << (double) k * 480.0 / rate << " s";
            EXPECT_FALSE (r.musicSteers[at (gone + 3.0)]);
        }
}

// A quiet bed hovering at Ignore below: who steers is decided once and held, so
// the gain moves no faster than the same voice ridden without music.
TEST (RideLevel, BedHoveringAtTheFloorDoesNotFlipTheRide)
{
    const auto voice = steadySpeech (-26.0f, 50.0, 13);

    MusicOptions bed;
    bed.seconds = 50.0;
    bed.levelDb = -55.0f; // at the floor, moving about it by its own ups and downs
    const auto music = makeMusic (bed);

    const auto largestMovePer100ms = [] (const Ridden& r)
    {
        float largest = 0.0f;
        for (size_t k = 10; k < r.gain.size(); ++k)
            largest = std::max (largest, std::abs (r.gain[k] - r.gain[k - 10]));
        return largest;
    };

    for (int speed = 0; speed < 3; ++speed)
    {
        SCOPED_TRACE (speedNames[speed]);
        Settings s;
        s.target = -20.0f;
        s.speed = speed;
        const auto alone = ride (voice.samples, nullptr, s);
        const auto hovering = ride (voice.samples, &music, s);

        int flips = 0;
        for (size_t k = 1; k < hovering.musicSteers.size(); ++k)
            flips += hovering.musicSteers[k] != hovering.musicSteers[k - 1] ? 1 : 0;
        EXPECT_LE (flips, 2);
        EXPECT_LE (largestMovePer100ms (hovering), largestMovePer100ms (alone) + 0.5f);
    }
}

// Five sung phrases within 1.7 dB of each other stay that even in Auto: no
// first phrase cut while Auto learns, no drift that lifts the later ones.
TEST (RideLevel, AutoKeepsAnEvenPerformanceEven)
{
    SongOptions song;
    song.phraseSeconds = 2.0;
    song.pauseSeconds = 0.5;
    const auto take = makeSong (song);

    for (int speed = 0; speed < 3; ++speed)
    {
        SCOPED_TRACE (speedNames[speed]);
        Settings s;
        s.target = -20.0f;
        s.speed = speed;
        s.autoLevel = true;
        const auto r = ride (take.samples, nullptr, s);

        float lowest = 0.0f, highest = -200.0f;
        for (const auto& p : take.phrases)
        {
            const float level = phraseLevelDb (r.out.data(), r.out.size(), rate, p.start, p.end);
            lowest = std::min (lowest, level);
            highest = std::max (highest, level);
        }
        EXPECT_LE (highest - lowest, 2.5f);
    }
}

// The learned level accumulates steps far below a float's resolution; it must
// track a computation in long double at any rate.
TEST (RideLevel, LearnedLevelIsExactAtHighRates)
{
    for (const double sampleRate : { 48000.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        SpeechOptions speech;
        speech.rate = sampleRate;
        speech.seconds = 20.0;
        speech.phraseLevelsDb = { -30.0f, -24.0f, -34.0f };
        const auto take = makeSpeech (speech);

        tolvo::Engine engine;
        engine.prepare (sampleRate);
        tolvo::VoiceDetector detector;
        detector.prepare (sampleRate);
        detector.setLevelTime (tolvo::Engine::levelTau[1], (float) sampleRate);
        const long double learnRate = -std::expm1 (-1.0L / (15.0L * (long double) sampleRate));
        long double learned = 0.0L, count = 0.0L;

        std::vector<float> block (4096);
        const int passes = 6; // two minutes of speech
        for (int pass = 0; pass < passes; ++pass)
            for (size_t start = 0; start < take.samples.size(); start += block.size())
            {
                const size_t n = std::min (block.size(), take.samples.size() - start);
                std::copy_n (take.samples.begin() + (long) start, n, block.begin());
                for (size_t i = 0; i < n; ++i)
                {
                    detector.step (block[i], block[i]);
                    const float level = tolvo::ridemath::powerToDb (detector.levelPower());
                    const float fast = tolvo::ridemath::powerToDb (detector.fastPower());
                    if (tolvo::steadyVoice (level, fast, -55.0f))
                    {
                        // Once half a second is learned, one sample moves it as one 2 dB away would at most.
                        count += 1.0L;
                        const long double miss = (long double) level - learned;
                        learned += std::max (1.0L / count, learnRate) * (count > 0.5L * sampleRate ? std::clamp (miss, -2.0L, 2.0L) : miss);
                    }
                }

                engine.setParams ({ -20.0f, 6.0f, 1, -55.0f, 6.0f, false });
                float* channels[] = { block.data() };
                engine.process (channels, 1, (int) n, nullptr);
            }

        ASSERT_GT (count, 60.0L * sampleRate);
        EXPECT_NEAR (engine.getLearned(), (double) learned, 0.05);
    }
}

// The music, and a stereo voice, are measured by the mean of their channels'
// powers, as loudness meters add channel energies: two uncorrelated channels
// at -30 dB each are a -30 dB bed, where their mid reads 3 dB lower.
TEST (RideLevel, StereoIsMeasuredByItsChannelsPower)
{
    const auto noise = [] (std::uint32_t seed, float db)
    {
        std::vector<float> x ((size_t) (20.0 * rate));
        std::uint32_t state = seed;
        const float scale = std::pow (10.0f, db / 20.0f) * std::sqrt (3.0f);
        for (auto& v : x)
        {
            state = state * 1664525u + 1013904223u;
            v = scale * ((float) (state >> 8) / 8388608.0f - 1.0f);
        }
        return x;
    };

    // A wide bed steers the voice to its own level plus Over Music.
    {
        const Stereo bed { noise (1, -36.0f), noise (2, -36.0f) };
        const auto voice = steadySpeech (-30.0f, 20.0, 17);
        Settings s;
        const auto r = ride (voice.samples, bed, s);
        EXPECT_NEAR (r.steered.back(), -36.0f + s.over, 0.3f);
    }

    // A voice on two uncorrelated channels, each at the level of a mono voice,
    // is ridden as that mono voice is, not lifted 3 dB as its mid would be.
    {
        // One voice heard by two spaced microphones: its channels differ in phase
        // at every frequency, so they hardly correlate, but they speak together.
        const auto voice = steadySpeech (-30.0f, 20.0, 19);
        const auto spread = [&voice] (std::uint32_t seed)
        {
            const auto y = tolvo_material::detail::decorrelate (voice.samples, rate, seed);
            return std::vector<float> (y.begin(), y.end());
        };
        const Material left { spread (1), {} }, right { spread (2), {} };
        const auto meanGain = [] (std::vector<float> l, std::vector<float> r, int channels)
        {
            tolvo::Engine engine;
            engine.prepare (rate);
            double sum = 0.0;
            int count = 0;
            for (size_t start = 0; start < l.size(); start += 480)
            {
                engine.setParams ({ -24.0f, 12.0f, 1, -55.0f, 6.0f, false });
                float* ch[] = { l.data() + start, r.data() + start };
                engine.process (ch, channels, (int) std::min<size_t> (480, l.size() - start), nullptr);
                if (start > (size_t) (5.0 * rate))
                {
                    sum += engine.getGain();
                    ++count;
                }
            }
            return sum / count;
        };
        const double stereo = meanGain (left.samples, right.samples, 2);
        const double mono = 0.5 * (meanGain (left.samples, left.samples, 1) + meanGain (right.samples, right.samples, 1));
        EXPECT_NEAR (stereo, mono, 0.75);
    }
}

namespace
{
std::vector<Bed> beds (double seconds) { return makeBeds (seconds, rate); }
float musicLevelDb (const Stereo& m, double from, double to) { return bedLevelDb (m, rate, from, to); }
Material speechAround (float levelDb, double seconds, std::uint32_t seed) { return makeSpeechAround (levelDb, seconds, seed, rate); }

bool speaking (const Material& take, double offset, double t)
{
    return std::any_of (take.phrases.begin(), take.phrases.end(), [t, offset] (const Phrase& p) { return t >= p.start + offset && t < p.end + offset; });
}
} // namespace

// Over every kind of bed, phrases the Amount can reach land at Over Music: as
// RMS over their active frames against the music's, and against the level the
// ride itself steered to.
TEST (RideLevel, PhrasesLandOverMusicOnEveryBed)
{
    for (const auto& bed : beds (42.0))
        for (const float over : { 3.0f, 6.0f, 10.0f })
        {
            SCOPED_TRACE (testing::Message() << bed.name << " bed, Over Music " << over);
            const auto take = speechAround (bed.levelDb + over, 40.0, 3);
            const auto voice = delayed (take.samples, 2.0, bed.music.left.size());
            Settings s;
            s.over = over;
            const auto r = ride (voice, bed.music, s);

            std::vector<float> misses;
            double yardstick = 0.0;
            int count = 0;
            for (size_t k = 1; k < take.phrases.size(); ++k)
            {
                const double from = take.phrases[k].start + 2.0, to = take.phrases[k].end + 2.0;
                const float music = musicLevelDb (bed.music, from, to);
                if (to * rate > (double) voice.size() || std::abs (music + over - phraseLevelDb (voice.data(), voice.size(), rate, from, to)) > s.range - 2.0f)
                    continue;
                const float outLevel = phraseLevelDb (r.out.data(), r.out.size(), rate, from, to);
                double steered = 0.0;
                int blocks = 0;
                for (auto b = (size_t) (from * rate / 480.0); b < (size_t) (to * rate / 480.0); ++b, ++blocks)
                    steered += std::pow (10.0, r.steered[b] / 10.0);
                misses.push_back (outLevel - music - over);
                yardstick += outLevel - 10.0 * std::log10 (steered / blocks);
                ++count;
            }
            ASSERT_GE (count, 6);
            // A sparse bed's level moves from phrase to phrase more than the ride
            // follows within one, so the typical phrase is what is held to the dial.
            EXPECT_NEAR (median (misses), 0.0, 1.0);
            EXPECT_NEAR (yardstick / count, 0.0, 0.5);
        }
}

// Music entering abruptly in the middle of a phrase is met promptly: the gain
// comes within 1 dB of the ride that had the music from the start, and never
// goes more than 1 dB over it.
TEST (RideLevel, MusicEnteringMidPhraseIsMetPromptly)
{
    const auto all = beds (24.0);
    const double within[] = { 2.0, 1.2, 1.0 };
    for (const size_t b : { (size_t) 0, (size_t) 2 })
        for (int speed = 0; speed < 3; ++speed)
        {
            const auto& bed = all[b];
            SCOPED_TRACE (testing::Message() << bed.name << " bed, " << speedNames[speed]);
            const auto take = speechAround (bed.levelDb + 4.0f, 22.0, 21);
            const auto voice = delayed (take.samples, 2.0, bed.music.left.size());
            Settings s;
            s.speed = speed;
            s.target = bed.levelDb - 6.0f; // the voice comes up about 10 dB when the music enters
            const auto fromStart = ride (voice, bed.music, s);

            for (const size_t k : { (size_t) 2, (size_t) 4 })
            {
                const double t0 = 2.0 + 0.5 * (take.phrases[k].start + take.phrases[k].end);
                Stereo late = bed.music;
                std::fill (late.left.begin(), late.left.begin() + (long) (t0 * rate), 0.0f);
                std::fill (late.right.begin(), late.right.begin() + (long) (t0 * rate), 0.0f);
                const auto r = ride (voice, late, s);

                const auto b0 = (size_t) (t0 * rate / 480.0);
                double lastOff = t0;
                for (auto i = b0; i < std::min (r.gain.size(), b0 + 600); ++i)
                {
                    const double t = (double) i * 480.0 / rate;
                    if (! speaking (take, 2.0, t))
                        continue; // in a pause the gain holds, wherever it is
                    if (std::abs (r.gain[i] - fromStart.gain[i]) > 1.0f)
                        lastOff = t;
                    EXPECT_LE (r.gain[i] - fromStart.gain[i], 1.0f) << "at " << t << " s";
                }
                EXPECT_LE (lastOff - t0, within[speed]) << "entry at " << t0 << " s";
            }
        }
}

// A sparse bed whose level wanders and dips under Ignore below between its notes
// keeps steering: no hand-over to the voice while it plays, whatever the floor.
TEST (RideLevel, SparseBedKeepsSteering)
{
    const auto bed = beds (40.0)[1];
    SpeechOptions o;
    o.seconds = 38.0;
    o.phraseLevelsDb = { bed.levelDb + 6.0f };
    o.seed = 31;
    const auto voice = delayed (makeSpeech (o).samples, 2.0, bed.music.left.size());

    for (const float floor : { -55.0f, -70.0f })
        for (int speed = 0; speed < 3; ++speed)
        {
            SCOPED_TRACE (testing::Message() << "Ignore below " << floor << ", " << speedNames[speed]);
            Settings s;
            s.floor = floor;
            s.speed = speed;
            const auto r = ride (voice, bed.music, s);
            const auto first = (size_t) (std::find (r.musicSteers.begin(), r.musicSteers.end(), 1) - r.musicSteers.begin());
            EXPECT_LT ((double) first * 480.0 / rate, 2.0);
            EXPECT_EQ (std::count (r.musicSteers.begin() + (long) first, r.musicSteers.end(), 0), 0);
        }
}

// Auto on five even sung phrases 14.5 dB louder than the speech before them
// holds its level: it cuts them alike rather than drifting into a crescendo.
// Two speakers 10 dB apart taking turns still come out closer together.
TEST (RideLevel, AutoWritesNoTrendIntoAnEvenLine)
{
    const auto [line, song] = makeSpeechThenLouderSong (rate);

    SpeechOptions turns;
    turns.seconds = 60.0;
    turns.phraseLevelsDb = { -24.0f, -34.0f };
    turns.seed = 43;
    const auto interview = makeSpeech (turns);

    for (int speed = 0; speed < 3; ++speed)
    {
        SCOPED_TRACE (speedNames[speed]);
        Settings s;
        s.autoLevel = true;
        s.speed = speed;
        const auto r = ride (line, nullptr, s);
        float lowest = 100.0f, highest = -100.0f;
        for (const auto& p : song.phrases)
        {
            const float level = phraseLevelDb (r.out.data(), r.out.size(), rate, p.start + 20.0, p.end + 20.0);
            lowest = std::min (lowest, level);
            highest = std::max (highest, level);
        }
        EXPECT_LE (highest - lowest, 2.5f);

        const auto t = ride (interview.samples, nullptr, s);
        double apartIn = 0.0, apartOut = 0.0;
        int pairs = 0;
        for (size_t k = 2; k + 1 < interview.phrases.size(); k += 2, ++pairs)
        {
            const auto level = [&] (const std::vector<float>& x, size_t j)
            { return phraseLevelDb (x.data(), x.size(), rate, interview.phrases[j].start, interview.phrases[j].end); };
            apartIn += level (interview.samples, k) - level (interview.samples, k + 1);
            apartOut += level (t.out, k) - level (t.out, k + 1);
        }
        ASSERT_GE (pairs, 4);
        EXPECT_LT (std::abs (apartOut), 0.5 * std::abs (apartIn));
    }
}
