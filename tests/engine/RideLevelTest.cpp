// The ride keeps its word on material that behaves like voices and music: the
// level the dial says is the level the voice lands at, the music and the voice's
// own level hand over cleanly, Auto adds no trend, and nothing depends on the rate.
#include "engine/Engine.h"
#include "engine/RideMath.h"
#include "RideMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace tolvo_material;
constexpr double rate = 48000.0;
const char* const speedNames[] = { "Slow", "Medium", "Fast" };

struct Settings
{
    float target = -30.0f, range = 12.0f;
    int speed = 1;
    float floor = -55.0f, over = 6.0f;
    bool autoLevel = false;
};

/** A ride of a whole mono take, in blocks as a host plays it, with what it
    published after every block. */
struct Ridden
{
    std::vector<float> out, gain, steered;
    std::vector<char> musicSteers;
};

Ridden ride (const std::vector<float>& voice, const std::vector<float>* music, const Settings& s, double sampleRate = rate, int block = 480)
{
    tolvo::Engine engine;
    engine.prepare (sampleRate);
    Ridden r;
    r.out = voice;
    tolvo::Engine::History h;

    for (size_t start = 0; start < voice.size(); start += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, voice.size() - start);
        engine.setParams (s.target, s.range, s.speed, s.floor, s.over, s.autoLevel);
        float* channels[] = { r.out.data() + start };
        const float* sidechain[] = { music != nullptr ? music->data() + start : nullptr, music != nullptr ? music->data() + start : nullptr };
        engine.process (channels, 1, n, music != nullptr ? sidechain : nullptr);

        engine.copyHistory (h);
        r.gain.push_back (engine.getGain());
        r.steered.push_back (h.target.back());
        r.musicSteers.push_back (engine.musicSteers.load() ? 1 : 0);
    }
    return r;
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

std::vector<float> delayed (const std::vector<float>& x, double seconds, size_t length)
{
    std::vector<float> y (length, 0.0f);
    const auto d = (size_t) (seconds * rate);
    for (size_t i = 0; i + d < length && i < x.size(); ++i)
        y[i + d] = x[i];
    return y;
}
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
            EXPECT_GE (lowest, std::min (before, during) - 3.0f);
            EXPECT_LE (highest, std::max (before, during) + 2.0f);

            // Within 1 dB of where it was, 3 s after the music is gone.
            const double gone = fade ? 38.0 : 35.0;
            for (size_t k = at (gone + 3.0); k < at (gone + 8.0); ++k)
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
                        count += 1.0L;
                        learned += std::max (1.0L / count, learnRate) * ((long double) level - learned);
                    }
                }

                engine.setParams (-20.0f, 6.0f, 1, -55.0f, 6.0f, false);
                float* channels[] = { block.data() };
                engine.process (channels, 1, (int) n, nullptr);
            }

        ASSERT_GT (count, 60.0L * sampleRate);
        EXPECT_NEAR (engine.getLearned(), (double) learned, 0.05);
    }
}
