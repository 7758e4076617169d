// The look-ahead: the audio leaves exactly the look-ahead later, and a loud
// start heard ahead is turned down before it is played, not after.
#include "engine/Engine.h"
#include "AllocationProbe.h"
#include "RideRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace tolvo_material;
constexpr double rate = 48000.0;

size_t at (double seconds) { return (size_t) std::lround (seconds * rate); }

// The gain a stretch is played with: its power out over its power in, dB.
double playedGainDb (const std::vector<float>& in, const std::vector<float>& out, size_t from, size_t to)
{
    double sumIn = 0.0, sumOut = 0.0;
    for (size_t i = from; i < std::min (to, in.size()); ++i)
    {
        sumIn += (double) in[i] * in[i];
        sumOut += (double) out[i] * out[i];
    }
    return 10.0 * std::log10 ((sumOut + 1.0e-30) / (sumIn + 1.0e-30));
}

double medianGainDb (const std::vector<float>& in, const std::vector<float>& out, size_t from, size_t to)
{
    std::vector<double> g;
    for (size_t i = from; i < to; ++i)
        if (std::abs (in[i]) > 1.0e-4f)
            g.push_back (20.0 * std::log10 (std::abs (out[i] / in[i])));
    std::nth_element (g.begin(), g.begin() + (std::ptrdiff_t) (g.size() / 2), g.end());
    return g[g.size() / 2];
}

TEST (LookAhead, AudioLeavesExactlyTheLookAheadLater)
{
    // With no Amount the ride changes nothing, so what leaves is the input moved in time.
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const int samples : { 1, 441, 480, 882 })
        {
            tolvo::Engine engine;
            engine.prepare (sampleRate);
            engine.setLookAhead (samples);
            ASSERT_EQ (engine.getLookAhead(), samples);

            std::vector<float> in (4000), out;
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = (float) std::sin (0.01 * (double) i * (1.0 + 0.001 * (double) i));
            out = in;
            for (size_t start = 0; start < out.size(); start += 333) // blocks that don't divide the delay
            {
                engine.setParams ({ -20.0f, 0.0f, 1, -55.0f, 6.0f, false });
                float* channels[] = { out.data() + start };
                engine.process (channels, 1, (int) std::min<size_t> (333, out.size() - start), nullptr);
            }

            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], i < (size_t) samples ? 0.0f : in[i - (size_t) samples]) << sampleRate << " Hz, " << samples << " samples, at " << i;
        }
}

// A new look-ahead starts from silence, whatever the rings held: after more
// than a ring's length of audio, the first samples of the new delay are zeros
// and then the input follows exactly that much later.
TEST (LookAhead, AChangeStartsFromSilence)
{
    for (const auto& [before, after] : { std::pair { 960, 480 }, std::pair { 480, 960 }, std::pair { 0, 441 }, std::pair { 441, 1 } })
    {
        tolvo::Engine engine;
        engine.prepare (48000.0);
        engine.setLookAhead (before);
        std::vector<float> loud (10000, 0.5f);
        const auto ride = [&engine] (std::vector<float>& x)
        {
            for (size_t start = 0; start < x.size(); start += 256)
            {
                engine.setParams ({ -20.0f, 0.0f, 1, -55.0f, 6.0f, false });
                float* channels[] = { x.data() + start };
                engine.process (channels, 1, (int) std::min<size_t> (256, x.size() - start), nullptr);
            }
        };
        ride (loud);

        engine.setLookAhead (after);
        std::vector<float> in (3000), out;
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.001f * (float) (i + 1);
        out = in;
        ride (out);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], i < (size_t) after ? 0.0f : in[i - (size_t) after]) << before << " -> " << after << " samples, at " << i;
    }
}

TEST (LookAhead, NeverMoreThanTheLongestAtTheRate)
{
    tolvo::Engine engine;
    engine.prepare (48000.0);
    engine.setLookAhead (1 << 20);
    EXPECT_EQ (engine.getLookAhead(), tolvo::Engine::lookAheadCapacity (48000.0));
    EXPECT_EQ (tolvo::Engine::lookAheadCapacity (48000.0), 960); // 20 ms
    EXPECT_EQ (tolvo::Engine::lookAheadCapacity (384000.0), 7680);
    EXPECT_EQ (tolvo::Engine::lookAheadCapacity (768000.0), tolvo::Engine::maxLookAheadSamples); // 10.7 ms
    engine.setLookAhead (-5);
    EXPECT_EQ (engine.getLookAhead(), 0);

    // At the highest rates it is shorter, and still exactly as long as it says.
    engine.prepare (768000.0);
    engine.setLookAhead (15360);
    EXPECT_EQ (engine.getLookAhead(), tolvo::Engine::maxLookAheadSamples);
}

// Phrases after a pause, 8-12 dB louder than the one before: without the
// look-ahead the gain held from the quieter phrase plays their first syllables
// far too loud; with 10 ms of it the gain is down before they are heard.
TEST (LookAhead, LoudStartAfterAPauseIsTurnedDownBeforeItIsHeard)
{
    const auto take = makeOnsetSpeech (60.0);
    for (const double ms : { 0.0, 10.0 })
    {
        RideSettings s; // Manual -30, Amount 12, Medium
        s.lookAheadMs = ms;
        const auto r = rideTake (take.samples, nullptr, nullptr, s);

        double firstBand = 0.0, before = 100.0;
        int onsets = 0;
        for (size_t k = 2; k < take.phrases.size(); ++k)
        {
            const auto& p = take.phrases[k];
            if (p.levelDb - take.phrases[k - 1].levelDb < 7.9f || p.end - p.start < 1.2)
                continue;
            const double settled = medianGainDb (take.samples, r.out, at (p.start + 0.6), at (p.end - 0.1));
            firstBand += playedGainDb (take.samples, r.out, at (p.start), at (p.start + 0.02)) - settled;
            before = std::min (before, medianGainDb (take.samples, r.out, at (p.start - 0.2), at (p.start)) - settled);
            ++onsets;
        }
        ASSERT_GE (onsets, 4);
        firstBand /= onsets;

        if (ms == 0.0)
        {
            EXPECT_GT (firstBand, 6.0) << "the material should show the fault without the look-ahead";
        }
        else
        {
            EXPECT_LE (firstBand, 3.0);
            EXPECT_GE (before, -1.0) << "the pause before is not turned down under the phrase's gain";
        }
    }
}

// A hand clap at full scale in a pause of quiet speech, which the ride lifts by
// up to the Amount: heard ahead, it is not lifted at all, and the speech after
// it is ridden nearly as it would be without the clap.
TEST (LookAhead, ClapInAPauseIsNotLifted)
{
    SpeechOptions o;
    o.seconds = 30.0;
    o.phraseLevelsDb = { -40.0f, -41.0f, -39.0f };
    o.seed = 78;
    const auto clean = makeSpeech (o);
    auto take = clean;
    const auto claps = addClaps (take);
    ASSERT_GE (claps.size(), 3u);

    for (const double ms : { 0.0, 10.0 })
    {
        RideSettings s;
        s.lookAheadMs = ms;
        const auto r = rideTake (take.samples, nullptr, nullptr, s);
        const auto without = rideTake (clean.samples, nullptr, nullptr, s);
        double loudest = -100.0, after = 100.0;
        for (const auto& c : claps)
        {
            for (size_t i = at (c.start); i < at (c.start + 0.03); i += 48)
                loudest = std::max (loudest, playedGainDb (take.samples, r.out, i, i + 48));
            const auto from = at (c.end + 0.3), to = at (c.end + 0.6);
            after = std::min (after, medianGainDb (take.samples, r.out, from, to) - medianGainDb (clean.samples, without.out, from, to));
        }

        if (ms == 0.0)
            EXPECT_GT (loudest, 3.0) << "the material should show the fault without the look-ahead";
        else
        {
            EXPECT_LE (loudest, 0.0);
            // Without the look-ahead the speech after a clap is ridden some 20 dB
            // low; the clap's own echo in the voice level still costs a little.
            EXPECT_GT (after, -3.0) << "what follows the clap is ridden nearly as without it";
        }
    }
}

// Quiet phrases of short words a pause apart, every third word 6 dB louder:
// each loud word is a start worth catching, but the plain words around it are
// ridden as without the look-ahead, so the phrase keeps its lift.
TEST (LookAhead, QuietPhraseKeepsItsLiftAroundALoudWord)
{
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> take (at (1.0), 0.0f);
    std::vector<double> plainWords; // where each plain word after the first starts
    for (int phrase = 0; phrase < 6; ++phrase)
    {
        for (int word = 0; word < 6; ++word)
        {
            // A word: a 120 Hz buzz, 15 ms up, 0.12 s held, then dying away.
            const bool loud = word % 3 == 1;
            const double amplitude = std::pow (10.0, ((loud ? 6.0 : 0.0) - 36.0) / 20.0);
            if (! loud && word > 0)
                plainWords.push_back ((double) take.size() / rate);
            for (size_t i = 0; i < at (0.22); ++i)
            {
                const double t = (double) i / rate;
                const double envelope = std::min (1.0, t / 0.015) * (t > 0.12 ? std::exp (-(t - 0.12) / 0.04) : 1.0);
                double buzz = 0.0;
                for (int h = 1; h < 12; ++h)
                    buzz += std::sin (twoPi * 120.0 * h * t) / h;
                take.push_back ((float) (0.85 * amplitude * envelope * buzz));
            }
            take.resize (take.size() + at (0.25), 0.0f);
        }
        take.resize (take.size() + at (0.8), 0.0f);
    }

    RideSettings s; // Manual -30, Amount 12, Medium: the words are lifted by several dB
    const auto without = rideTake (take, nullptr, nullptr, s);
    s.lookAheadMs = 10.0;
    const auto with = rideTake (take, nullptr, nullptr, s);
    for (const double start : plainWords)
    {
        const auto from = at (start), to = at (start + 0.15);
        EXPECT_NEAR (playedGainDb (take, with.out, from, to), playedGainDb (take, without.out, from, to), 0.5) << "the word at " << start << " s";
    }
}

#if JUCE_ENABLE_ALLOCATION_HOOKS
TEST (LookAhead, RidesWithoutTouchingTheHeap)
{
    tolvo::Engine engine;
    engine.prepare (48000.0);
    std::vector<float> left (4096), right (4096), music (4096);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.3f * (float) std::sin (0.05 * (double) i);
        right[i] = 0.2f * (float) std::sin (0.07 * (double) i);
        music[i] = 0.1f * (float) std::sin (0.011 * (double) i);
    }
    float* channels[] = { left.data(), right.data() };
    const float* sidechain[] = { music.data(), music.data() };

    EXPECT_FALSE (testing_support::AllocationProbe::allocates ([&]
                                                               {
                                                                   engine.setLookAhead (480);
                                                                   engine.process (channels, 2, 4096, sidechain);
                                                                   engine.keepAhead (channels, 2, 512);
                                                                   engine.setLookAhead (960);
                                                                   engine.process (channels, 2, 4096, nullptr);
                                                               }));
}
#endif
} // namespace
