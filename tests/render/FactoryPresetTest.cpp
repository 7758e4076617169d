// The factory presets: each rides generated material that stands for its job
// to the figure it was chosen for, and the renderer recalls them exactly as the
// state they hold.
#include "ProcessorHelpers.h"
#include "RenderHelpers.h"
#include "RideMaterial.h"
#include "plugin/FactoryPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace render_testing;
using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

/** Material for one job: the voice, its phrases, and music for the sidechain. */
struct Job
{
    const char* preset;
    tolvo_material::Material voice;
    std::vector<float> music; // empty: no sidechain
};

/** What a ride did to the job's phrases, in dB. */
struct Figures
{
    float spreadIn = 0.0f, spreadOut = 0.0f; // loudest minus quietest phrase
    float quietestOverMusic = 0.0f; // the least a phrase sits above the music
    float pauseRise = 0.0f; // the most the gain rises through a pause: noise and breaths pulled up
    float mostUp = 0.0f, mostDown = 0.0f;
};

// Phrases that start after Auto has heard the voice for a while count.
constexpr double settled = 8.0;

using Values = std::map<std::string, float>;

Values valuesOf (const tolvo::FactoryPreset& p)
{
    return { { "levelMode", (float) p.levelMode }, { "target", p.target }, { "range", p.range }, { "speed", (float) p.speed }, { "floor", p.floor }, { "over", p.over }, { "scFilter", p.scFilter }, { "lookAhead", p.lookAhead } };
}

Figures ride (const Job& job, const Values& values)
{
    TolvoAudioProcessor processor;
    const bool sidechain = ! job.music.empty();
    EXPECT_TRUE (setLayout (processor, 1, sidechain ? 1 : 0));
    for (const auto& [id, value] : values)
        setParam (processor, id.c_str(), value);
    processor.prepareToPlay (rate, block); // after the values: the look-ahead is the latency it prepares with

    const auto& in = job.voice.samples;
    std::vector<float> out (in.size()), gain;
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos < in.size(); pos += block)
    {
        const int n = (int) std::min<size_t> (block, in.size() - pos);
        juce::AudioBuffer<float> buffer (sidechain ? 2 : 1, n);
        buffer.copyFrom (0, 0, in.data() + pos, n);
        if (sidechain)
            buffer.copyFrom (1, 0, job.music.data() + pos, n);
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + (std::ptrdiff_t) pos);
        gain.push_back (ProcessorProbe::engine (processor).getGain());
    }

    // In the voice's own time, as the renderer writes it.
    const auto latency = (std::ptrdiff_t) processor.getLatencySamples();
    out.erase (out.begin(), out.begin() + latency);
    out.resize (in.size(), 0.0f);

    Figures f;
    float inMin = 1000.0f, inMax = -1000.0f, outMin = 1000.0f, outMax = -1000.0f;
    f.quietestOverMusic = 1000.0f;
    const auto gainAt = [&gain] (double seconds)
    { return gain[std::min (gain.size() - 1, (size_t) (seconds * rate / block))]; };
    const auto& phrases = job.voice.phrases;
    for (size_t k = 0; k < phrases.size(); ++k)
    {
        const auto& p = phrases[k];
        if (p.start < settled)
            continue;
        const auto levelIn = tolvo_material::phraseLevelDb (in.data(), in.size(), rate, p.start, p.end);
        const auto levelOut = tolvo_material::phraseLevelDb (out.data(), out.size(), rate, p.start, p.end);
        inMin = std::min (inMin, levelIn);
        inMax = std::max (inMax, levelIn);
        outMin = std::min (outMin, levelOut);
        outMax = std::max (outMax, levelOut);

        if (sidechain)
        {
            double sum = 0.0;
            const auto a = (size_t) (p.start * rate), b = std::min (job.music.size(), (size_t) (p.end * rate));
            for (auto i = a; i < b; ++i)
                sum += (double) job.music[i] * job.music[i];
            const auto musicDb = (float) (10.0 * std::log10 (sum / (double) std::max<size_t> (1, b - a) + 1.0e-20));
            f.quietestOverMusic = std::min (f.quietestOverMusic, levelOut - musicDb);
        }

        if (k + 1 < phrases.size())
        {
            // Through the pause up to the next phrase: the gain should hold.
            const auto atEnd = gainAt (p.end);
            for (double t = p.end; t < phrases[k + 1].start; t += (double) block / rate)
                f.pauseRise = std::max (f.pauseRise, gainAt (t) - atEnd);
        }
    }
    f.spreadIn = inMax - inMin;
    f.spreadOut = outMax - outMin;
    for (auto g : gain)
    {
        f.mostUp = std::max (f.mostUp, g);
        f.mostDown = std::min (f.mostDown, g);
    }
    return f;
}

tolvo_material::Material speech (std::vector<float> levels, float roomNoiseDb, std::uint32_t seed)
{
    tolvo_material::SpeechOptions o;
    o.seconds = 60.0;
    o.phraseLevelsDb = std::move (levels);
    o.roomNoiseDb = roomNoiseDb;
    o.seed = seed;
    return tolvo_material::makeSpeech (o);
}

/** The material each preset was measured on, by preset name. */
Job jobFor (const juce::String& preset)
{
    if (preset == "Podcast Voice") // two speakers and a host, phrases up to 14 dB apart
        return { "Podcast Voice", speech ({ -18.0f, -30.0f, -22.0f, -28.0f, -16.0f, -26.0f }, -70.0f, 11u), {} };
    if (preset == "Narration") // one reader, a few dB from phrase to phrase
        return { "Narration", speech ({ -22.0f, -25.0f, -21.0f, -24.5f, -23.0f, -20.5f }, -72.0f, 12u), {} };
    if (preset == "Dialogue Over Music") // speech at uneven levels over a bed at -30 dB
    {
        tolvo_material::MusicOptions bed;
        bed.seconds = 60.0;
        bed.levelDb = -30.0f;
        return { "Dialogue Over Music", speech ({ -24.0f, -31.0f, -20.0f, -28.0f }, -70.0f, 13u), tolvo_material::makeMusic (bed) };
    }
    if (preset == "Lead Vocal") // sung phrases, some 9 dB apart
    {
        tolvo_material::SongOptions song;
        song.phraseLevelsDb = { -20.0f, -26.0f, -17.0f, -24.0f, -21.0f, -25.0f, -18.0f, -23.0f, -19.0f, -26.0f, -20.0f, -17.5f };
        return { "Lead Vocal", tolvo_material::makeSong (song), {} };
    }
    if (preset == "Live Speech") // big jumps, a room 15 dB louder than a studio's
        return { "Live Speech", speech ({ -16.0f, -32.0f, -20.0f, -34.0f, -18.0f, -30.0f }, -55.0f, 14u), {} };
    return { "Gentle Touch", speech ({ -18.0f, -30.0f, -22.0f, -28.0f, -16.0f, -26.0f }, -70.0f, 11u), {} };
}

std::string describe (const Figures& f)
{
    char text[200];
    std::snprintf (text, sizeof (text), "spread %.1f -> %.1f dB, pause rise %.2f dB, music margin %.1f dB, gain %+.1f/%+.1f", f.spreadIn, f.spreadOut, f.pauseRise, f.quietestOverMusic, f.mostUp, f.mostDown);
    return text;
}
} // namespace

// Each preset against the figure it was chosen for (the README's table).
TEST (FactoryPresets, EachReachesTheFigureItWasChosenFor)
{
    for (const auto& preset : tolvo::factoryPresets())
    {
        const auto job = jobFor (preset.name);
        const auto f = ride (job, valuesOf (preset));
        const juce::String name (preset.name);
        SCOPED_TRACE (name + ": " + describe (f));

        // The measured figure (in the preset's own line) with a little room.
        if (name == "Podcast Voice")
        {
            EXPECT_LE (f.spreadOut, 5.75f);
            EXPECT_LE (f.pauseRise, 2.5f);
        }
        else if (name == "Narration")
        {
            EXPECT_LE (f.spreadOut, 3.25f);
            EXPECT_LE (f.pauseRise, 0.5f);
        }
        else if (name == "Dialogue Over Music")
        {
            EXPECT_GE (f.quietestOverMusic, 7.75f);
            EXPECT_LE (f.spreadOut, 2.5f);
        }
        else if (name == "Lead Vocal")
        {
            EXPECT_LE (f.spreadOut, 3.5f);
        }
        else if (name == "Live Speech")
        {
            EXPECT_LE (f.spreadOut, 7.5f);
            EXPECT_LE (f.pauseRise, 1.5f);
        }
        else if (name == "Gentle Touch")
        {
            EXPECT_LE (f.mostUp, 3.0f + 1.0e-3f);
            EXPECT_GE (f.mostDown, -3.0f - 1.0e-3f);
            EXPECT_LE (f.spreadOut, 10.5f);
        }
        else
            ADD_FAILURE() << "no figure for " << preset.name;
    }
}

// How the values were chosen: for each job, the candidates around it and their
// figures. Run by hand (--gtest_also_run_disabled_tests) when the ride changes.
TEST (FactoryPresets, DISABLED_Sweep)
{
    const char* const speeds[] = { "Slow", "Medium", "Fast" };
    for (const auto& preset : tolvo::factoryPresets())
    {
        const auto job = jobFor (preset.name);
        const auto floors = juce::String (preset.name) == "Live Speech" ? std::vector<float> { -60.0f, -55.0f, -50.0f, -45.0f } : std::vector<float> { preset.floor };
        std::printf ("\n%s (measured: %s)\n", preset.name, describe (ride (job, valuesOf (preset))).c_str());
        const auto overs = job.music.empty() ? std::vector<float> { preset.over } : std::vector<float> { 6.0f, 8.0f, 10.0f, 12.0f };
        for (int speed = 0; speed < 3; ++speed)
            for (float range : { 3.0f, 4.5f, 6.0f, 9.0f, 12.0f })
                for (float floor : floors)
                    for (float over : overs)
                    {
                        auto values = valuesOf (preset);
                        values["speed"] = (float) speed;
                        values["range"] = range;
                        values["floor"] = floor;
                        values["over"] = over;
                        std::printf ("  %-6s amount %4.1f  ignore %3.0f  over %4.1f   %s\n", speeds[speed], range, floor, over, describe (ride (job, values)).c_str());
                    }
    }
}

//==============================================================================
// --preset recalls exactly the state a preset holds: the same output as --state
// with that state saved to a file, --set still wins, and the mistakes are one line.
TEST (FactoryPresets, RendererPresetEqualsTheStateItHolds)
{
    TestFolder dir;
    writeAudio (dir["in.wav"], unevenVoice (1, (int) rate * 4, rate), rate, 24);

    for (const auto& preset : tolvo::factoryPresets())
    {
        const auto chunk = tolvo::factoryPresetState (preset);
        ASSERT_TRUE (dir["p.state"].replaceWithData (chunk.getData(), chunk.getSize()));

        for (const auto& extra : { juce::StringArray(), juce::StringArray { "--set", "range=5" } })
        {
            juce::StringArray byName { "-q", "--preset", juce::String (preset.name).toLowerCase() };
            juce::StringArray byState { "-q", "--state", dir["p.state"].getFullPathName() };
            byName.addArray (extra);
            byState.addArray (extra);
            byName.addArray ({ dir["in.wav"].getFullPathName(), dir["a.wav"].getFullPathName() });
            byState.addArray ({ dir["in.wav"].getFullPathName(), dir["b.wav"].getFullPathName() });
            ASSERT_EQ (renderInProcess (byName).code, 0) << preset.name;
            ASSERT_EQ (renderInProcess (byState).code, 0) << preset.name;

            juce::MemoryBlock a, b;
            dir["a.wav"].loadFileAsData (a);
            dir["b.wav"].loadFileAsData (b);
            EXPECT_EQ (a, b) << preset.name << " " << extra.joinIntoString (" ");
        }
    }

    const auto list = renderInProcess ({ "--preset", "list" });
    EXPECT_EQ (list.code, 0);
    EXPECT_EQ (juce::StringArray::fromLines (juce::String (list.out).trimEnd()).size(), (int) tolvo::factoryPresets().size()) << list.out;

    const auto unknown = renderInProcess ({ "--preset", "Loud", dir["in.wav"].getFullPathName(), dir["c.wav"].getFullPathName() });
    EXPECT_EQ (unknown.code, 1);
    EXPECT_TRUE (juce::String (unknown.err).contains ("the presets are Podcast Voice")) << unknown.err;

    const auto both = renderInProcess ({ "--preset", "Narration", "--state", dir["p.state"].getFullPathName(), dir["in.wav"].getFullPathName(), dir["c.wav"].getFullPathName() });
    EXPECT_EQ (both.code, 1);
    EXPECT_FALSE (dir["c.wav"].exists());
}

// A preset leaves In, Out, Bypass, Delta and Listen as the user set them.
TEST (FactoryPresets, RecallingOneLeavesTheUsersOwnControls)
{
    for (const auto& preset : tolvo::factoryPresets())
    {
        TolvoAudioProcessor p;
        const std::pair<const char*, float> own[] = { { "inGain", 3.5f }, { "outGain", -7.5f }, { "bypass", 1.0f }, { "delta", 1.0f }, { "scListen", 1.0f } };
        for (const auto& [id, v] : own)
            setParam (p, id, v);

        const auto chunk = tolvo::factoryPresetState (preset);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());

        for (const auto& [id, v] : own)
        {
            auto* param = p.parameters.getParameter (id);
            EXPECT_NEAR (param->convertFrom0to1 (param->getValue()), v, 1.0e-4f) << preset.name << ": " << id;
        }
        for (const auto& [id, v] : valuesOf (preset))
        {
            auto* param = p.parameters.getParameter (id);
            EXPECT_NEAR (param->convertFrom0to1 (param->getValue()), v, 1.0e-3f) << preset.name << ": " << id;
        }
    }
}
