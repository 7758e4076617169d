// --even: the renderer learns the voice's level from the whole file first,
// then rides in Manual to it.
#include "RenderHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace render_testing;

namespace
{
constexpr double rate = 16000.0;
constexpr double partSeconds = 8.0;

// Neighbouring parts 12 to 16 dB apart, like speakers at different distances.
const std::vector<float> levels { -18.0f, -32.0f, -17.0f, -31.0f, -19.0f, -33.0f };
const std::vector<std::uint32_t> seeds { 11u, 22u, 33u, 44u, 55u, 66u };

template <typename T>
std::vector<T> reversed (std::vector<T> v)
{
    std::reverse (v.begin(), v.end());
    return v;
}

juce::var readJson (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString());
}
} // namespace

TEST (RenderEven, PartsAtDifferentLevelsEndWithinThreeDecibels)
{
    TestFolder dir;
    const auto voice = VoiceInParts::make (levels, partSeconds, rate, seeds);
    writeAudio (dir["parts.wav"], voice.audio, rate, 32);
    const auto input = dir["parts.wav"].getFullPathName();
    ASSERT_NEAR (voice.spread (voice.audio), 16.0, 0.1);

    auto o = renderInProcess ({ "--quiet", input, dir["auto.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;
    o = renderInProcess ({ "--quiet", "--even", "--json", dir["even.json"].getFullPathName(), input, dir["even.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;

    const double autoSpread = voice.spread (readAudio (dir["auto.wav"]).samples);
    const double evenSpread = voice.spread (readAudio (dir["even.wav"]).samples);
    EXPECT_LT (evenSpread, 3.0);
    EXPECT_GT (autoSpread, 6.0); // Auto rides words around a level it follows: the parts stay apart

    // The ride steered to the level learned from the whole file, in Manual, at Amount 12 dB.
    const auto even = readJson (dir["even.json"])["even"];
    ASSERT_TRUE (even.isObject());
    EXPECT_TRUE ((bool) even["evened"]);
    EXPECT_EQ ((double) even["range_db"], 12.0);
    EXPECT_NEAR ((double) even["target_db"], (double) even["whole_file_level_db"], 0.25 + 0.05);
    EXPECT_NE (o.out.find ("dB learned from the whole file; the ride was evened to it (Manual, Target "), std::string::npos) << o.out;
}

TEST (RenderEven, TheLevelLearnedDoesNotDependOnTheOrderOfTheParts)
{
    TestFolder dir;
    writeAudio (dir["parts.wav"], VoiceInParts::make (levels, partSeconds, rate, seeds).audio, rate, 32);
    writeAudio (dir["reversed.wav"], VoiceInParts::make (reversed (levels), partSeconds, rate, reversed (seeds)).audio, rate, 32);

    // A batch: each file learns its own level.
    const auto o = renderInProcess ({ "--quiet", "--even", "--json", dir["batch.json"].getFullPathName(), dir["parts.wav"].getFullPathName(), dir["reversed.wav"].getFullPathName(), "--out-dir", dir["ridden"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;

    const auto files = readJson (dir["batch.json"])["files"];
    ASSERT_EQ (files.size(), 2);
    const double forward = files[0]["even"]["whole_file_level_db"], backward = files[1]["even"]["whole_file_level_db"];
    EXPECT_NEAR (forward, backward, 0.5);
    // Nowhere near either end: the middle of the parts' levels.
    EXPECT_GT (forward, -31.0);
    EXPECT_LT (forward, -19.0);
}

TEST (RenderEven, WhatItSaysWhenNoLevelOrAClampedOneWasLearned)
{
    TestFolder dir;
    juce::AudioBuffer<float> silence (1, (int) rate * 2);
    silence.clear();
    writeAudio (dir["silence.wav"], silence, rate, 16);
    // A steady voice at -48 dB RMS: above Ignore below, under Target's range. At
    // 1 kHz the detector's 100 Hz high-pass takes only 0.04 dB off.
    writeAudio (dir["quiet.wav"], sine (1, (int) rate * 4, rate, std::sqrt (2.0f) * std::pow (10.0f, -48.0f / 20.0f), 1000.0), rate, 32);

    struct Case
    {
        const char* input;
        const char* inGain;
        const char* line;
        bool evened, clamped;
        double level; // learned from the whole file
    };
    const Case cases[] = {
        { "silence.wav", "0", "whole file     no level learned: no steady voice above Ignore below; ridden as without --even\n", false, false, 0.0 },
        { "quiet.wav", "0", "dB lies outside Target's range (-40 to -6 dB): the Target is -40.0 dB, the nearest end\n", true, true, -48.0 },
        // The ride hears the voice after In: so does the first pass.
        { "quiet.wav", "12", " dB learned from the whole file; the ride was evened to it (Manual, Target -36.", true, false, -36.0 },
    };
    for (const auto& c : cases)
    {
        const auto o = renderInProcess ({ "--quiet", "--even", "--set", juce::String ("inGain=") + c.inGain, "--json", dir["s.json"].getFullPathName(), dir[c.input].getFullPathName(), dir["out.wav"].getFullPathName() });
        ASSERT_EQ (o.code, 0) << o.err;
        EXPECT_NE (o.out.find (c.line), std::string::npos) << o.out;

        const auto even = readJson (dir["s.json"])["even"];
        EXPECT_EQ ((bool) even["evened"], c.evened) << c.input;
        EXPECT_EQ ((bool) even["clamped"], c.clamped) << c.input;
        if (c.evened)
        {
            EXPECT_NEAR ((double) even["whole_file_level_db"], c.level, 0.3) << c.input;
            EXPECT_NEAR ((double) even["target_db"], std::max (c.level, -40.0), 0.3 + 0.25) << c.input; // on 0.5 dB steps
        }
    }
}
