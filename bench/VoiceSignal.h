/*
 * Builds a voice and a music bed sample by sample in one call. One random state feeds the phrase
 * settings and the samples alike, so adding, dropping or reordering a draw changes everything
 * generated after it. The filter states run on through phrases and pauses, so a new phrase does
 * not start from a cold filter.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace tolvo_bench
{
/** Deterministic speech-like test material: noise shaped like a voice (energy
    around 150 Hz - 3 kHz, syllables at about 4 Hz), in phrases of 1.5 - 4 s with
    pauses of low room noise, each phrase at a different level (jumps of up to
    ±12 dB), and a music bed for the sidechain. */
struct VoiceSignal
{
    std::vector<float> left, right, musicLeft, musicRight;

    static VoiceSignal make (double rate, double seconds, std::uint32_t seed = 12345)
    {
        VoiceSignal s;
        const auto n = (size_t) (rate * seconds);
        s.left.resize (n);
        s.right.resize (n);
        s.musicLeft.resize (n);
        s.musicRight.resize (n);

        std::uint32_t state = seed;
        auto uniform = [&state] {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits, which a float holds exactly, become a value from -1 up to but not
            // including 1.
            return (float) ((state >> 8) * (1.0 / 16777216.0)) * 2.0f - 1.0f;
        };

        const float twoPi = 6.2831853f;
        float lp1 = 0.0f, lp2 = 0.0f, hpPrev = 0.0f, hpOut = 0.0f;
        float musicLp = 0.0f;
        // Step of a one-pole low-pass: at 48 kHz it is about 0.32, the share of the remaining gap
        // closed per sample.
        const float lpCoeff = 1.0f - std::exp (-twoPi * 3000.0f / (float) rate);
        const float hpCoeff = std::exp (-twoPi * 150.0f / (float) rate);
        const float musicCoeff = 1.0f - std::exp (-twoPi * 800.0f / (float) rate);

        size_t i = 0;
        int phrase = 0;
        while (i < n)
        {
            const float phraseDb = -20.0f + 12.0f * uniform();
            // uniform() spans ±1, so this gives 1.5 to 4 s and the pause below 0.2 to 1 s.
            const auto phraseLength = (size_t) (rate * (2.75 + 1.25 * uniform()));
            const auto pauseLength = (size_t) (rate * (0.6 + 0.4 * uniform()));
            const float phraseGain = std::pow (10.0f, phraseDb / 20.0f);
            const float syllableRate = 3.5f + uniform();

            for (size_t k = 0; k < phraseLength + pauseLength && i < n; ++k, ++i)
            {
                const float noise = uniform();
                lp1 += lpCoeff * (noise - lp1);
                lp2 += lpCoeff * (lp1 - lp2);
                // The high-pass needs the previous lp2, so hpPrev is updated only afterwards.
                hpOut = hpCoeff * (hpOut + lp2 - hpPrev);
                hpPrev = lp2;

                float voice = 0.0005f * uniform(); // room noise, about -70 dB
                if (k < phraseLength)
                {
                    const float t = (float) k / (float) rate;
                    // Swings between 0.1 and 1.0; t restarts with k, so each phrase begins at
                    // 0.55.
                    const float envelope = 0.55f + 0.45f * std::sin (twoPi * syllableRate * t);
                    voice += 4.0f * phraseGain * envelope * hpOut;
                }

                s.left[i] = voice;
                s.right[i] = 0.9f * voice + 0.0003f * uniform();

                musicLp += musicCoeff * (uniform() - musicLp);
                const float chord = 0.3f * std::sin (twoPi * 220.0f * (float) i / (float) rate)
                                    + 0.2f * std::sin (twoPi * 277.2f * (float) i / (float) rate);
                // Phrases 2, 5, 8 and so on get a fifth of the music level, about 14 dB less,
                // pause included.
                const float musicGain = phrase % 3 == 2 ? 0.02f : 0.1f;
                s.musicLeft[i] = musicGain * (chord + musicLp);
                s.musicRight[i] = musicGain * (chord - musicLp);
            }
            ++phrase;
        }
        return s;
    }
};
} // namespace tolvo_bench
