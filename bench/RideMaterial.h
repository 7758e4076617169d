#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/** Deterministic material for measuring the ride: speech in phrases of words and
    syllables with gaps and breaths, sung legato phrases, and a continuous music
    bed. Each phrase is scaled so that it measures at its nominal level the way the
    engine hears a voice (100 Hz high-pass, mean square over active 20 ms frames).
    Random numbers are integer-only and drawn apart from the per-sample work, so a
    seed gives the same phrases, words, notes and levels on every machine and at
    every rate. */
namespace tolvo_material
{
struct Phrase
{
    double start, end; // seconds
    float levelDb; // the nominal level the phrase was generated at
};

struct Material
{
    std::vector<float> samples; // mono
    std::vector<Phrase> phrases; // in time order, where the voiced phrases are
};

struct SpeechOptions
{
    double rate = 48000.0;
    double seconds = 60.0;
    std::vector<float> phraseLevelsDb; // levels of successive phrases, cycled; empty = -20 dB for all
    double minPhrase = 1.8, maxPhrase = 4.0; // phrase length range, s
    double minPause = 0.5, maxPause = 1.2; // pause between phrases, s
    bool breaths = true; // a breath ~25 dB below the next phrase in most pauses
    float roomNoiseDb = -75.0f; // steady low noise everywhere (dBFS RMS), -200 for none
    std::uint32_t seed = 1;
};

struct SongOptions
{
    double rate = 48000.0;
    std::vector<float> phraseLevelsDb { -20.0f, -21.0f, -19.5f, -20.5f, -19.3f }; // one phrase per entry
    double phraseSeconds = 4.0, pauseSeconds = 1.0, leadIn = 0.5; // leadIn: room noise before the first phrase
    float roomNoiseDb = -75.0f;
    std::uint32_t seed = 2;
};

struct MusicOptions
{
    double rate = 48000.0;
    double seconds = 30.0;
    float levelDb = -30.0f; // mean square of the whole bed, dB
    std::uint32_t seed = 3;
};

/** Mean square (dB) of the 100 Hz high-passed signal over the active 20 ms frames
    of [start, end): frames within 30 dB of the loudest one and above -70 dBFS. The
    high-pass starts 50 ms before `start` (or at the top of the buffer); its time
    constant is 1.6 ms, so that matches a run from the top. A trailing partial frame
    is left out. Returns -200 when no frame is active. */
inline float phraseLevelDb (const float* samples, size_t numSamples, double rate, double start, double end)
{
    const auto first = (size_t) std::llround (std::max (0.0, start) * rate);
    const auto last = std::min (numSamples, (size_t) std::llround (std::max (0.0, end) * rate));
    const auto frame = (size_t) std::max (1LL, std::llround (0.02 * rate));
    const double c = std::exp (-2.0 * 3.14159265358979323846 * 100.0 / rate);
    auto i = first - std::min (first, (size_t) (0.05 * rate));
    double x1 = i > 0 ? samples[i - 1] : 0.0, y = 0.0, sum = 0.0, loudest = 0.0, total = 0.0;
    std::vector<double> frames;
    for (; i < last; ++i)
    {
        y = c * (y + samples[i] - x1);
        x1 = samples[i];
        sum += i >= first ? y * y : 0.0;
        if (i >= first && (i + 1 - first) % frame == 0)
        {
            frames.push_back (sum / (double) frame);
            loudest = std::max (loudest, frames.back());
            sum = 0.0;
        }
    }

    const auto on = [loudest] (double ms)
    { return ms >= loudest * 1.0e-3 && ms > 1.0e-7; };
    for (auto ms : frames)
        total += on (ms) ? ms : 0.0;
    const auto active = std::count_if (frames.begin(), frames.end(), on);
    return active > 0 ? (float) (10.0 * std::log10 (total / (double) active)) : -200.0f;
}

namespace detail
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double twoPi = 2.0 * pi;
    using Vowel = std::array<double, 3>; // formant frequencies, Hz

    inline double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
    inline double rise (double x) { return 0.5 - 0.5 * std::cos (pi * std::clamp (x, 0.0, 1.0)); }
    inline size_t toSamples (double seconds, double rate) { return (size_t) std::llround (std::max (0.0, seconds) * rate); }

    /** A 32-bit LCG read from its top bits. Where the order of draws matters they sit in
        separate statements or in braced lists (both evaluated in order), never in the
        arguments of one call, whose order differs between compilers. */
    struct Rng
    {
        explicit Rng (std::uint32_t seed) : state (seed * 2654435761u + 0x2545f491u) {}
        std::uint32_t next() noexcept { return state = state * 1664525u + 1013904223u; }
        double uniform() noexcept { return (double) (next() >> 8) * (1.0 / 16777216.0); }
        double range (double lo, double hi) noexcept { return lo + (hi - lo) * uniform(); }
        double bipolar() noexcept { return range (-1.0, 1.0); }
        bool chance (double p) noexcept { return uniform() < p; }
        int pick (int count) noexcept { return std::min (count - 1, (int) (uniform() * count)); }

        // Four uniforms: close enough to a unit normal. Their sum is exact, so the order doesn't matter.
        double gauss() noexcept { return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508075688772; }

        std::uint32_t state;
    };

    /** Two-pole resonator with unit gain at its peak; double precision keeps the pole
        where it belongs at high rates. */
    struct Resonator
    {
        void set (double freq, double bandwidth, double rate)
        {
            const double theta = twoPi * std::min (freq, 0.45 * rate) / rate;
            const double r = std::exp (-pi * std::min (bandwidth, 0.2 * rate) / rate);
            a1 = 2.0 * r * std::cos (theta);
            a2 = r * r;
            b0 = (1.0 - r) * std::sqrt (1.0 - 2.0 * r * std::cos (2.0 * theta) + r * r);
        }

        // C++17 evaluates the right of an assignment first, so this reads the old y1 and y2.
        double process (double x) { return y1 = b0 * x + a1 * y1 - a2 * std::exchange (y2, y1); }

        double b0 = 0.0, a1 = 0.0, a2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    /** Glottal flow derivative over one period: a slow opening, a quicker closing that
        ends abruptly (which is what makes a voice rich in harmonics), then a closed phase. */
    inline double glottal (double phase)
    {
        constexpr double open = 0.42, close = 0.16;
        if (phase < open)
            return 0.5 * pi / open * std::sin (pi * phase / open);
        return phase < open + close ? -0.5 * pi / close * std::sin (0.5 * pi * (phase - open) / close) : 0.0;
    }

    // Roughly /a/, /e/, /o/, /u/, /ae/, /er/ and an open /i/, each nudged a little.
    inline Vowel pickVowel (Rng& rng)
    {
        static constexpr double table[7][3] = { { 750, 1220, 2550 }, { 530, 1750, 2500 }, { 580, 1000, 2400 }, { 500, 1100, 2350 }, { 680, 1650, 2450 }, { 520, 1400, 2650 }, { 620, 1800, 2750 } };
        Vowel v;
        const auto& row = table[rng.pick (7)];
        for (int k = 0; k < 3; ++k)
            v[(size_t) k] = row[k] * (1.0 + 0.06 * rng.bipolar());
        return v;
    }

    inline double rms (const std::vector<double>& x, size_t from, size_t to)
    {
        double sum = 0.0;
        to = std::min (to, x.size());
        for (auto i = from; i < to; ++i)
            sum += x[i] * x[i];
        return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
    }

    /** Adds band-limited noise at `level` RMS over [from, from + n), shaped by a
        raised-cosine rise over `up` samples and a fall over the last `down`. */
    template <typename Dest>
    void addNoise (Dest& dest, size_t from, size_t n, double rate, double freq, double bandwidth, size_t up, size_t down, double level, Rng& rng)
    {
        std::vector<double> noise (std::min (n, dest.size() - std::min (from, dest.size())));
        Resonator band;
        band.set (freq, bandwidth, rate);
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = rise ((double) (i + 1) / (double) std::max<size_t> (1, up)) * rise ((double) (noise.size() - i) / (double) std::max<size_t> (1, down)) * band.process (rng.bipolar());
        const double scale = level / std::max (1.0e-12, rms (noise, 0, noise.size()));
        for (size_t i = 0; i < noise.size(); ++i)
            dest[from + i] += (typename Dest::value_type) (scale * noise[i]);
    }

    // Lightly low-passed white noise at exactly `db` RMS, from its known variance.
    inline void addRoomNoise (std::vector<float>& out, double rate, float db, std::uint32_t seed)
    {
        Rng rng (seed ^ 0x68e31da4u);
        const double a = 1.0 - std::exp (-twoPi * 4000.0 / rate);
        const double scale = dbToGain (db) / std::sqrt (a / (2.0 - a) / 3.0);
        double y = 0.0;
        for (size_t i = 0; db > -150.0f && i < out.size(); ++i)
        {
            y += a * (rng.bipolar() - y);
            out[i] += (float) (scale * y);
        }
    }

    /** Lays a phrase over what is already at `first` (room noise, the end of a breath)
        and scales it until the whole measures `levelDb` the engine's way. */
    inline Phrase place (std::vector<float>& out, size_t first, const std::vector<double>& voice, double rate, float levelDb)
    {
        const auto n = std::min (voice.size(), out.size() - std::min (first, out.size()));
        const std::vector<float> under (out.begin() + (std::ptrdiff_t) first, out.begin() + (std::ptrdiff_t) (first + n));
        const Phrase phrase { (double) first / rate, (double) (first + n) / rate, levelDb };
        double gain = 1.0;
        for (int pass = 0; pass < 12; ++pass)
        {
            for (size_t i = 0; i < n; ++i)
                out[first + i] = under[i] + (float) (gain * voice[i]);
            const float measured = phraseLevelDb (out.data(), out.size(), rate, phrase.start, phrase.end);
            if (measured < -190.0f || std::abs (levelDb - measured) < 0.002f)
                break;
            gain *= dbToGain (levelDb - measured);
        }
        return phrase;
    }

    /** A syllable or a sung note; seconds from the phrase start. The voiced part spans
        [start, end), after an optional consonant from `onset`. */
    struct Segment
    {
        double onset, start, end, attack, decay, levelDb, semis;
        double join, burstDb, burstFreq; // join > 0: held into the next at that fraction of the quieter one
        Vowel vowel;
    };

    // How a phrase is voiced: pitch drift (fall, two slow wanders), vibrato, jitter, and a louder start to each segment.
    struct Voice
    {
        double f0, fall, wander1, wander2, phase1, phase2, vibrato, vibratoRate, jitter, tilt;
    };

    /** Sings or speaks a phrase: glottal pulses with per-period jitter and shimmer and a
        little aspiration, through three parallel formants gliding between the segments'
        vowels; each segment normalised to its level and shaped, joins bridged, and
        consonant noise added. */
    inline std::vector<double> renderPhrase (const std::vector<Segment>& segments, const Voice& voice, double rate, std::uint32_t seed)
    {
        const double length = segments.back().end;
        std::vector<double> out (toSamples (length, rate), 0.0);
        Rng periods (seed), breath (seed ^ 1u), noise (seed ^ 2u);
        Resonator formants[3];
        const double bandwidths[3] = { 90.0, 110.0, 170.0 }, gains[3] = { 1.0, -0.6, 0.35 }; // signs alternate, as a cascade gives
        const auto step = std::max<size_t> (1, (size_t) (rate / 1500.0)); // pitch and formants move every ~0.7 ms
        const double glide = 1.0 - std::exp (-(double) step / (0.02 * rate)), bend = 1.0 - std::exp (-(double) step / (0.03 * rate));
        const double ease = 1.0 - std::exp (-(double) step / (0.1 * rate));
        double phase = 0.0, hz = voice.f0, wobble = 1.0, shimmer = 1.0, semis = segments[0].semis, depth = 0.0;
        Vowel now = segments[0].vowel;
        for (size_t i = 0, k = 0; i < out.size(); ++i)
        {
            if (i % step == 0)
            {
                const double t = (double) i / rate;
                while (k + 1 < segments.size() && t >= segments[k + 1].onset)
                    ++k;
                semis += bend * (segments[k].semis - semis);
                depth += ease * (voice.vibrato * (t - segments[k].start < 0.15 ? 0.33 : 1.0) - depth);
                const double drift = voice.fall * (0.3 - t / length) + voice.wander1 * std::sin (twoPi * 0.6 * t + voice.phase1) + voice.wander2 * std::sin (twoPi * 1.4 * t + voice.phase2);
                hz = voice.f0 * std::exp2 ((semis + drift + depth * std::sin (twoPi * voice.vibratoRate * t)) / 12.0);
                for (size_t f = 0; f < 3; ++f)
                    formants[f].set (now[f] += glide * (segments[k].vowel[f] - now[f]), bandwidths[f], rate);
            }
            phase += hz * wobble / rate;
            if (phase >= 1.0)
            {
                phase -= std::floor (phase);
                wobble = 1.0 + voice.jitter * std::clamp (periods.gauss(), -2.5, 2.5);
                shimmer = 1.0 + 2.0 * voice.jitter * std::clamp (periods.gauss(), -2.5, 2.5);
            }
            const double source = shimmer * glottal (phase) + 0.3 * breath.bipolar();
            for (int f = 0; f < 3; ++f)
                out[i] += gains[f] * formants[f].process (source);
        }

        std::vector<double> level, env (out.size(), 0.0);
        for (const auto& s : segments)
            level.push_back (dbToGain (s.levelDb) / std::max (1.0e-12, rms (out, toSamples (s.start, rate), toSamples (s.end, rate))));
        for (size_t j = 0; j < segments.size(); ++j)
        {
            const auto& s = segments[j];
            const auto& next = segments[std::min (j + 1, segments.size() - 1)];
            const double floor = s.join * std::min (level[j], level[std::min (j + 1, level.size() - 1)]);
            const auto to = std::min (env.size(), toSamples (floor > 0.0 ? next.start + next.attack : s.end, rate));
            for (auto i = toSamples (s.start, rate); i < to; ++i)
            {
                const double t = (double) i / rate, shape = (1.0 - voice.tilt * (t - s.start) / (s.end - s.start)) * rise ((t - s.start) / s.attack) * rise ((s.end - t) / s.decay);
                env[i] = std::max ({ env[i], level[j] * shape, t >= s.end - s.decay ? floor : 0.0 });
            }
        }
        for (size_t i = 0; i < out.size(); ++i)
            out[i] *= env[i];

        for (const auto& s : segments)
            if (s.burstDb > 0.0)
                addNoise (out, toSamples (s.onset, rate), toSamples (s.start - s.onset + 0.01, rate), rate, s.burstFreq, 0.6 * s.burstFreq, toSamples (0.003, rate), toSamples (0.6 * (s.start - s.onset), rate), dbToGain (s.levelDb - s.burstDb), noise);
        return out;
    }

    /** Words of 1-4 syllables with short dips inside a word and silent gaps between
        words, until the phrase reaches a length drawn from [minLength, maxLength];
        stressed syllables louder and lifted in pitch, the phrase losing a little steam. */
    inline std::vector<Segment> planSpeech (Rng& rng, double minLength, double maxLength, Voice& voice)
    {
        maxLength = std::max (maxLength, 0.3);
        const double target = rng.range (minLength, maxLength);
        std::vector<Segment> syllables;
        for (double t = 0.0; syllables.empty() || t < target; t += rng.range (0.03, 0.15))
        {
            const double r = rng.uniform();
            const int count = 1 + (r >= 0.35) + (r >= 0.7) + (r >= 0.9);
            const bool weak = count == 1 && rng.chance (0.5); // a function word
            const int stress = weak ? -1 : (rng.chance (0.6) ? 0 : rng.pick (count));
            for (int k = 0; k < count; ++k)
            {
                const double length = std::min (rng.range (0.09, 0.28), maxLength - t);
                if (length < 0.09)
                    break;
                const double burst = rng.chance (0.4) ? std::min (rng.range (0.02, 0.06), length - 0.07) : 0.0;
                const double start = burst >= 0.02 ? t + 0.8 * burst : t, attack = rng.range (0.005, 0.02), decay = rng.range (0.02, 0.06);
                const double fit = std::min (1.0, 0.8 * (t + length - start) / (attack + decay));
                const double levelDb = (k == stress ? 2.0 : (weak ? -1.5 : 0.0)) + std::clamp (1.2 * rng.gauss(), -3.0, 3.0);
                syllables.push_back ({ t, start, t + length, attack * fit, decay * fit, levelDb, k == stress ? 1.5 : 0.0, k + 1 < count ? dbToGain (-rng.range (6.0, 12.0)) : 0.0, burst >= 0.02 ? rng.range (8.0, 15.0) : 0.0, rng.range (2500.0, 6000.0), pickVowel (rng) });
                t = syllables.back().end + (k + 1 < count ? rng.range (0.01, 0.04) : 0.0);
            }
            syllables.back().join = 0.0;
            if (t >= maxLength - 0.1)
                break;
        }

        const double decline = rng.range (1.5, 3.5);
        for (auto& s : syllables)
            s.levelDb -= decline * s.start / syllables.back().end;
        voice = { rng.range (110.0, 220.0), rng.range (2.0, 4.0), rng.range (0.5, 1.2), rng.range (0.3, 0.7), rng.range (0.0, twoPi), rng.range (0.0, twoPi), 0.0, 0.0, 0.015, 0.15 };
        return syllables;
    }

    /** Legato notes of 0.3-1.2 s walking a major scale within an octave, each easing in
        from the one before, a few of them after a small dip; vibrato at 5-6 Hz. */
    inline std::vector<Segment> planSong (Rng& rng, double length, Voice& voice)
    {
        static constexpr int scale[] = { 0, 2, 4, 5, 7, 9, 11, 12 }, steps[] = { -2, -1, -1, 1, 1, 2 };
        voice = { rng.range (150.0, 218.0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.3, rng.range (5.0, 6.0), 0.005, 0.0 }; // an octave up, vibrato and all, stays under 450 Hz
        std::vector<Segment> notes;
        int degree = rng.pick (5);
        for (double t = 0.0; t < length - 1.0e-9; t = notes.back().end)
        {
            Segment n {};
            n.onset = n.start = t;
            n.end = length - t <= 1.2 ? length : t + rng.range (0.3, std::min (1.2, length - t - 0.3));
            n.attack = notes.empty() ? rng.range (0.03, 0.08) : notes.back().decay;
            n.decay = n.end < length ? rng.range (0.03, 0.08) : rng.range (0.08, 0.15);
            n.levelDb = std::clamp (0.8 * rng.gauss(), -1.5, 1.5);
            n.semis = scale[degree];
            n.join = rng.chance (0.3) ? dbToGain (-rng.range (3.0, 8.0)) : 1.0;
            n.vowel = pickVowel (rng);
            notes.push_back (n);
            degree = std::clamp (degree + steps[rng.pick (6)], 0, 7);
        }
        notes.back().join = 0.0;
        return notes;
    }
} // namespace detail

/** Speech: phrases of words and syllables, pauses of room noise with breaths. */
inline Material makeSpeech (const SpeechOptions& o)
{
    using namespace detail;
    Material m;
    m.samples.assign (toSamples (o.seconds, o.rate), 0.0f);
    addRoomNoise (m.samples, o.rate, o.roomNoiseDb, o.seed);
    Rng plan (o.seed);
    for (double t = plan.range (o.minPause, o.maxPause);;)
    {
        const float level = o.phraseLevelsDb.empty() ? -20.0f : o.phraseLevelsDb[m.phrases.size() % o.phraseLevelsDb.size()];
        Voice voice;
        const auto syllables = planSpeech (plan, o.minPhrase, o.maxPhrase, voice);
        const std::uint32_t seed = plan.next();
        const bool breath = o.breaths && plan.chance (0.75);
        const double breathLength = plan.range (0.25, 0.35);
        const double breathStart = t - plan.range (0.05, 0.15) - breathLength;
        const double pause = plan.range (o.minPause, o.maxPause);
        const auto first = toSamples (t, o.rate);
        if (first + toSamples (syllables.back().end + 0.05, o.rate) > m.samples.size())
            break;

        Rng noise (seed ^ 3u); // an inhale just before the phrase, ~500 Hz to 3 kHz
        if (breath && breathStart > (m.phrases.empty() ? 0.0 : m.phrases.back().end))
            addNoise (m.samples, toSamples (breathStart, o.rate), toSamples (breathLength, o.rate), o.rate, 1500.0, 1800.0, toSamples (0.4 * breathLength, o.rate), toSamples (0.6 * breathLength, o.rate), dbToGain (level - 25.0f), noise);

        m.phrases.push_back (place (m.samples, first, renderPhrase (syllables, voice, o.rate, seed), o.rate, level));
        t = m.phrases.back().end + pause;
    }
    return m;
}

/** Singing: legato melodies with vibrato and portamento, one phrase per level. */
inline Material makeSong (const SongOptions& o)
{
    using namespace detail;
    Material m;
    m.samples.assign (toSamples (o.leadIn + (double) o.phraseLevelsDb.size() * (o.phraseSeconds + o.pauseSeconds), o.rate), 0.0f);
    addRoomNoise (m.samples, o.rate, o.roomNoiseDb, o.seed);
    Rng plan (o.seed);
    for (auto level : o.phraseLevelsDb)
    {
        Voice voice;
        const auto notes = planSong (plan, o.phraseSeconds, voice);
        const auto voiced = renderPhrase (notes, voice, o.rate, plan.next());
        const auto first = toSamples (o.leadIn + (double) m.phrases.size() * (o.phraseSeconds + o.pauseSeconds), o.rate);
        m.phrases.push_back (place (m.samples, first, voiced, o.rate, level));
    }
    return m;
}

/** A music bed: sustained chords crossfading into each other, a bass line, a soft
    kick on every beat and hats on the eighths, at about 100 bpm. */
inline std::vector<float> makeMusic (const MusicOptions& o)
{
    using namespace detail;
    const double rate = o.rate;
    const auto n = toSamples (o.seconds, rate);
    std::vector<double> mix (n, 0.0);
    Rng plan (o.seed), noise (o.seed ^ 0x51ed270bu);
    const double beat = 60.0 / plan.range (96.0, 104.0);
    const int key = 50 + plan.pick (6); // D3 .. G3
    static constexpr int major[] = { 0, 2, 4, 5, 7, 9, 11 }, progression[] = { 0, 5, 3, 4, 1, 2 }; // I vi IV V ii iii

    // A harmonic tone over [from, to + fade). The phase runs as if the oscillator had
    // always been going, so a note held across a chord change stays whole.
    auto tone = [&] (int midi, double from, double to, double fadeIn, double fade, double level, double pluck, int partials)
    {
        const double hz = 440.0 * std::exp2 ((midi - 69) / 12.0), w = twoPi * hz / rate, wc = std::cos (w), ws = std::sin (w);
        const auto i0 = toSamples (from, rate);
        double c = std::cos (std::fmod (w * (double) i0, twoPi)), s = std::sin (std::fmod (w * (double) i0, twoPi));
        partials = std::max (1, std::min (partials, (int) (0.45 * rate / hz)));
        for (auto i = i0, end = std::min (n, toSamples (to + fade, rate)); i < end; ++i)
        {
            const double t = (double) i / rate, rc = c * wc - s * ws;
            const double env = rise ((t - from) / fadeIn) * rise ((to + fade - t) / fade) * (pluck > 0.0 ? 0.5 + 0.5 * std::exp (-(t - from) / pluck) : 1.0);
            double before = 0.0, now = s, sum = s; // sin (h x) = 2 cos x sin ((h - 1) x) - sin ((h - 2) x)
            for (int h = 2; h <= partials; ++h)
            {
                const double next = 2.0 * c * now - before;
                before = now;
                now = next;
                sum += next / h;
            }
            mix[i] += level * env * sum;
            s = s * wc + c * ws;
            c = rc;
        }
    };

    int chord = 0;
    for (double t = 0.0; t < o.seconds;)
    {
        const double length = beat * (plan.chance (0.5) ? 2.0 : 3.0);
        for (const int previous = chord; chord == previous && t > 0.0;)
            chord = progression[plan.pick (6)];
        const int voices = plan.chance (0.6) ? 4 : 3;
        for (int v = 0, d = chord; v < voices; ++v, d += 2)
            tone (key + 12 + major[d % 7] + 12 * (d / 7), t, t + length, t > 0.0 ? 0.3 : 0.02, 0.3, 0.1 + 0.015 * plan.bipolar(), 0.0, 5);
        for (double b = 0.0; b < length - 1.0e-9; b += beat)
            tone (key - 12 + major[chord] + (plan.chance (0.25) ? 7 : 0), t + b, t + b + beat, 0.01, 0.05, 0.22, 0.25, 3);
        t += length;
    }

    // Kick: a sine falling from ~130 Hz to 48 Hz. Hats: differenced noise, accented off the beat.
    for (double t = 0.0; t < o.seconds; t += 0.5 * beat)
    {
        const bool onBeat = std::fmod (t / beat + 0.25, 1.0) < 0.5;
        double phase = 0.0, x1 = 0.0;
        for (auto i = toSamples (t, rate), end = std::min (n, toSamples (t + 0.35, rate)); i < end; ++i)
        {
            const double x = (double) i / rate - t, white = noise.bipolar();
            phase += twoPi * (48.0 + 80.0 * std::exp (-x / 0.035)) / rate;
            mix[i] += onBeat ? 0.3 * std::exp (-x / 0.11) * rise (x / 0.002) * std::sin (phase) : 0.0;
            mix[i] += (onBeat ? 0.02 : 0.035) * std::exp (-x / 0.03) * (white - std::exchange (x1, white));
        }
    }

    double sum = 0.0;
    for (auto x : mix)
        sum += x * x;
    const double gain = sum > 0.0 ? dbToGain (o.levelDb) / std::sqrt (sum / (double) n) : 0.0;
    std::vector<float> out (n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (float) (gain * mix[i]);
    return out;
}

/** Two channels of one signal. */
struct Stereo
{
    std::vector<float> left, right;
};

namespace detail
{
    /** A Schroeder allpass: passes every frequency at unit gain, scatters its phase. */
    struct Allpass
    {
        Allpass (size_t delay, double feedback) : line (std::max<size_t> (1, delay), 0.0), g (feedback) {}

        double process (double x)
        {
            const double delayed = line[pos];
            const double v = x + g * delayed;
            line[pos] = v;
            pos = (pos + 1) % line.size();
            return delayed - g * v;
        }

        std::vector<double> line;
        double g;
        size_t pos = 0;
    };

    inline std::vector<double> decorrelate (const std::vector<float>& x, double rate, std::uint32_t seed)
    {
        Rng rng (seed);
        std::vector<Allpass> chain;
        for (int k = 0; k < 6; ++k)
            chain.emplace_back (toSamples (rng.range (0.002, 0.023), rate), rng.range (0.5, 0.7));
        std::vector<double> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            double v = x[i];
            for (auto& a : chain)
                v = a.process (v);
            y[i] = v;
        }
        return y;
    }

    inline void normalise (Stereo& s, float levelDb)
    {
        double sum = 0.0;
        for (size_t i = 0; i < s.left.size(); ++i)
            sum += 0.5 * ((double) s.left[i] * s.left[i] + (double) s.right[i] * s.right[i]);
        const double gain = sum > 0.0 ? dbToGain (levelDb) / std::sqrt (sum / (double) s.left.size()) : 0.0;
        for (size_t i = 0; i < s.left.size(); ++i)
        {
            s.left[i] = (float) (gain * s.left[i]);
            s.right[i] = (float) (gain * s.right[i]);
        }
    }
} // namespace detail

/** A wide-stereo bed: the dense bed spread by two different allpass chains, so
    its channels keep their own power but lose most of their correlation, as a
    stereo mix with wide pads and reverb does; a little of it stays in the centre.
    The mean of the channels' powers is `levelDb`; the mid reads about 2 dB lower. */
inline Stereo makeWideMusic (const MusicOptions& o)
{
    using namespace detail;
    const auto mono = makeMusic (o);
    const auto a = decorrelate (mono, o.rate, o.seed ^ 0x1b873593u);
    const auto b = decorrelate (mono, o.rate, o.seed ^ 0xcc9e2d51u);
    Stereo s;
    s.left.resize (mono.size());
    s.right.resize (mono.size());
    for (size_t i = 0; i < mono.size(); ++i)
    {
        s.left[i] = (float) (0.8 * mono[i] + a[i]);
        s.right[i] = (float) (0.8 * mono[i] + b[i]);
    }
    normalise (s, o.levelDb);
    return s;
}

/** A sparse ambient bed: a soft pad whose swells come and go over several
    seconds, a few bell-like notes ringing out between them, and a faint air that
    never stops. Its level over 1.5 s wanders by 6-10 dB and sits low for seconds
    at a time; nothing in it ever stops. Stereo, mostly wide. */
inline Stereo makeSparseBed (const MusicOptions& o)
{
    using namespace detail;
    const double rate = o.rate;
    const auto n = toSamples (o.seconds, rate);
    std::vector<double> mid (n, 0.0), side (n, 0.0);
    Rng plan (o.seed), noise (o.seed ^ 0x2f6b1d3au);
    const int key = 48 + plan.pick (7);
    static constexpr int scale[] = { 0, 2, 3, 5, 7, 8, 10, 12, 14, 15 };

    auto sine = [&] (std::vector<double>& dest, double hz, double from, double to, double attack, double release, double level)
    {
        const double w = twoPi * hz / rate;
        for (auto i = toSamples (from, rate), end = std::min (n, toSamples (to + release, rate)); i < end; ++i)
        {
            const double t = (double) i / rate;
            const double env = rise ((t - from) / attack) * (t < to ? 1.0 : std::exp (-(t - to) / (0.3 * release)));
            dest[i] += level * env * (std::sin (w * (double) i) + 0.2 * std::sin (2.0 * w * (double) i + 0.3));
        }
    };

    // Pad swells: 2-5 s long, fading in over a second or two, with 1-4 s between them.
    for (double t = plan.range (0.0, 1.0); t < o.seconds;)
    {
        const double length = plan.range (2.0, 5.0), level = plan.range (0.5, 1.0);
        for (int v = 0; v < 3; ++v)
        {
            const double hz = 440.0 * std::exp2 ((key + scale[plan.pick (10)] - 69) / 12.0);
            sine (mid, hz, t, t + length, plan.range (0.8, 1.8), 2.0, 0.12 * level);
            sine (side, hz * 1.003, t, t + length, plan.range (0.8, 1.8), 2.0, 0.1 * level);
        }
        t += length + plan.range (1.0, 4.0);
    }

    // Bell notes, one every 0.7-3 s, ringing out over a second or two.
    for (double t = plan.range (0.2, 1.5); t < o.seconds; t += plan.range (0.7, 3.0))
    {
        const double hz = 440.0 * std::exp2 ((key + 12 + scale[plan.pick (10)] - 69) / 12.0);
        const double level = plan.range (0.05, 0.15), ring = plan.range (0.6, 1.6);
        auto& dest = plan.chance (0.5) ? mid : side;
        for (auto i = toSamples (t, rate), end = std::min (n, toSamples (t + 4.0 * ring, rate)); i < end; ++i)
        {
            const double x = (double) i / rate - t;
            dest[i] += level * rise (x / 0.004) * std::exp (-x / ring) * std::sin (twoPi * hz * x);
        }
    }

    // Air: faint low-passed noise, always there, about 20 dB under the rest.
    double y0 = 0.0, y1 = 0.0;
    const double a = 1.0 - std::exp (-twoPi * 1500.0 / rate);
    for (size_t i = 0; i < n; ++i)
    {
        y0 += a * (noise.bipolar() - y0);
        y1 += a * (noise.bipolar() - y1);
        mid[i] += 0.004 * y0;
        side[i] += 0.004 * y1;
    }

    Stereo s;
    s.left.resize (n);
    s.right.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = (float) (mid[i] + side[i]);
        s.right[i] = (float) (mid[i] - side[i]);
    }
    normalise (s, o.levelDb);
    return s;
}

/** The level of a stereo bed over [start, end) seconds as a listener states it:
    the mean of its channels' powers over its active 20 ms frames (within 30 dB of
    the loudest and above -70 dBFS), in dB; -200 when none is active. */
inline float bedLevelDb (const Stereo& m, double rate, double start, double end)
{
    const auto frame = (size_t) std::max (1LL, std::llround (0.02 * rate));
    const auto last = std::min (m.left.size(), (size_t) std::llround (std::max (0.0, end) * rate));
    std::vector<double> frames;
    double loudest = 0.0;
    for (auto i = (size_t) std::llround (std::max (0.0, start) * rate); i + frame <= last; i += frame)
    {
        double sum = 0.0;
        for (auto k = i; k < i + frame; ++k)
            sum += 0.5 * ((double) m.left[k] * m.left[k] + (double) m.right[k] * m.right[k]);
        frames.push_back (sum / (double) frame);
        loudest = std::max (loudest, frames.back());
    }
    double total = 0.0;
    int active = 0;
    for (auto f : frames)
        if (f >= loudest * 1.0e-3 && f > 1.0e-7)
        {
            total += f;
            ++active;
        }
    return active > 0 ? (float) (10.0 * std::log10 (total / active)) : -200.0f;
}

/** The three beds the ride is judged under: a dense one at -26 dB, a sparse
    ambient one at -46 dB and a wide-stereo one at -36 dB (mean channel power). */
struct Bed
{
    const char* name;
    Stereo music;
    float levelDb;
};

inline std::vector<Bed> makeBeds (double seconds, double rate = 48000.0)
{
    MusicOptions dense;
    dense.rate = rate;
    dense.seconds = seconds;
    dense.levelDb = -26.0f;
    dense.seed = 5;
    MusicOptions sparse = dense;
    sparse.levelDb = -46.0f;
    sparse.seed = 7;
    MusicOptions wide = dense;
    wide.levelDb = -36.0f;
    wide.seed = 9;
    const auto mono = makeMusic (dense);
    return { { "dense", { mono, mono }, dense.levelDb }, { "sparse", makeSparseBed (sparse), sparse.levelDb }, { "wide", makeWideMusic (wide), wide.levelDb } };
}

/** Speech whose phrases sit a few dB either side of levelDb, all within reach of
    an Amount of 12 dB aimed there. */
inline Material makeSpeechAround (float levelDb, double seconds, std::uint32_t seed, double rate = 48000.0)
{
    SpeechOptions o;
    o.rate = rate;
    o.seconds = seconds;
    for (float d : { -4.0f, 3.0f, -1.0f, 4.0f, -3.0f, 1.0f, 0.0f, -2.0f, 2.0f })
        o.phraseLevelsDb.push_back (levelDb + d);
    o.seed = seed;
    return makeSpeech (o);
}

/** Speech at -30 dB for 20 s, then five sung phrases within 1.7 dB of each
    other, 14.5 dB louder: an even line that a level-follower would turn into a
    crescendo. The sung phrases' times are those of the returned song plus 20 s. */
inline std::pair<std::vector<float>, Material> makeSpeechThenLouderSong (double rate = 48000.0)
{
    SpeechOptions o;
    o.rate = rate;
    o.seconds = 20.0;
    o.phraseLevelsDb = { -30.0f };
    o.seed = 41;
    auto line = makeSpeech (o).samples;
    SongOptions so;
    so.rate = rate;
    so.phraseLevelsDb = { -15.5f, -16.3f, -14.9f, -15.8f, -15.2f };
    so.leadIn = 0.8;
    auto song = makeSong (so);
    line.insert (line.end(), song.samples.begin(), song.samples.end());
    return { std::move (line), std::move (song) };
}

/** x delayed by `seconds`, in a vector of `length` samples (silence before it, cut after). */
inline std::vector<float> delayedBy (const std::vector<float>& x, double seconds, size_t length, double rate = 48000.0)
{
    std::vector<float> y (length, 0.0f);
    const auto d = detail::toSamples (seconds, rate);
    for (size_t i = 0; i + d < length && i < x.size(); ++i)
        y[i + d] = x[i];
    return y;
}

/** Multiplies [from, to) seconds by a linear fade from 1 to 0 and zeroes everything
    after `to` (to == from: an abrupt stop at `from`). */
inline void fadeOut (std::vector<float>& samples, double rate, double from, double to)
{
    const auto i0 = std::min (samples.size(), detail::toSamples (from, rate));
    const auto i1 = std::min (samples.size(), std::max (i0, detail::toSamples (to, rate)));
    for (auto i = i0; i < i1; ++i)
        samples[i] *= (float) (1.0 - (double) (i - i0) / (double) (i1 - i0));
    std::fill (samples.begin() + (std::ptrdiff_t) i1, samples.end(), 0.0f);
}

/** Scales the whole vector by a gain in dB. */
inline void scaleDb (std::vector<float>& samples, float db)
{
    const auto gain = (float) detail::dbToGain (db);
    for (auto& s : samples)
        s *= gain;
}
/** Speech whose every other phrase is 8-12 dB louder than the one before it. */
inline Material makeOnsetSpeech (double seconds, double sampleRate = 48000.0)
{
    SpeechOptions o;
    o.rate = sampleRate;
    o.seconds = seconds;
    // Each louder phrase 8-12 dB over the one before it.
    o.phraseLevelsDb = { -40.0f, -30.0f, -41.0f, -29.0f, -39.0f, -31.0f, -40.5f, -31.5f, -38.0f, -28.5f };
    o.seed = 77;
    return makeSpeech (o);
}

struct Clap
{
    double start, end; // seconds
};

/** Adds a hand clap peaking at 0 dBFS in the middle of each pause of 0.4 s or more. */
inline std::vector<Clap> addClaps (Material& take, double sampleRate = 48000.0)
{
    std::vector<Clap> claps;
    std::uint32_t noise = 12345u;
    for (size_t k = 0; k + 1 < take.phrases.size(); ++k)
    {
        const double gap = take.phrases[k + 1].start - take.phrases[k].end;
        if (gap < 0.4)
            continue;

        // A hand clap: a burst of noise, 1 ms up and 15 ms down, its peak at full scale.
        const double start = take.phrases[k].end + 0.5 * gap - 0.05;
        const auto first = (size_t) std::lround (start * sampleRate);
        const auto length = (size_t) std::lround (0.08 * sampleRate);
        std::vector<float> burst (length);
        float peak = 0.0f;
        for (size_t i = 0; i < length; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const double t = (double) i / sampleRate;
            const double env = std::min (1.0, t / 0.001) * std::exp (-std::max (0.0, t - 0.001) / 0.015);
            burst[i] = (float) (env * ((double) (noise >> 8) / 8388608.0 - 1.0));
            peak = std::max (peak, std::abs (burst[i]));
        }
        for (size_t i = 0; i < length && first + i < take.samples.size(); ++i)
            take.samples[first + i] += burst[i] / peak;
        claps.push_back ({ start, start + 0.08 });
    }
    return claps;
}

} // namespace tolvo_material
