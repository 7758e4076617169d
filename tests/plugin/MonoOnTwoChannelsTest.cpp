// A mono voice that reaches one input of a stereo track (the other digital
// silence), and a mono music send that reaches one sidechain input, are ridden
// as the mono sources they are; stereo material still rides by its mid.
#include "ProcessorHelpers.h"
#include "RideMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
const int blockSizes[] = { 512, 1, 17, 480, 333, 64, 2048 };

/** Channels of one take: voice channels first, then the sidechain's. */
struct Take
{
    std::vector<std::vector<float>> voice, music;
};

struct Ridden
{
    std::vector<std::vector<float>> out;
    std::vector<float> gain; // the ride's gain after each block
};

Ridden ride (const Take& take, float manualTarget = -18.0f)
{
    TolvoAudioProcessor p;
    const int main = (int) take.voice.size(), sc = (int) take.music.size();
    EXPECT_TRUE (setLayout (p, main, sc));
    p.prepareToPlay (rate, 2048);
    setParam (p, "levelMode", 1.0f);
    setParam (p, "target", manualTarget);
    setParam (p, "range", 12.0f);

    const int length = (int) take.voice[0].size();
    Ridden r;
    r.out.assign ((size_t) main, std::vector<float> ((size_t) length));
    juce::MidiBuffer midi;
    for (int pos = 0, b = 0; pos < length; ++b)
    {
        const int n = std::min (blockSizes[(size_t) b % std::size (blockSizes)], length - pos);
        juce::AudioBuffer<float> block (main + sc, n);
        for (int c = 0; c < main; ++c)
            block.copyFrom (c, 0, take.voice[(size_t) c].data() + pos, n);
        for (int c = 0; c < sc; ++c)
            block.copyFrom (main + c, 0, take.music[(size_t) c].data() + pos, n);
        p.processBlock (block, midi);
        for (int c = 0; c < main; ++c)
            std::copy (block.getReadPointer (c), block.getReadPointer (c) + n, r.out[(size_t) c].begin() + pos);
        r.gain.push_back (ProcessorProbe::engine (p).getGain());
        pos += n;
    }
    return r;
}

std::vector<float> speech (float levelDb, std::uint32_t seed)
{
    tolvo_material::SpeechOptions o;
    o.seconds = 12.0;
    o.phraseLevelsDb = { levelDb, levelDb - 8.0f, levelDb + 4.0f };
    o.seed = seed;
    return tolvo_material::makeSpeech (o).samples;
}

std::vector<float> music (float levelDb)
{
    tolvo_material::MusicOptions o;
    o.seconds = 12.0;
    o.levelDb = levelDb;
    return tolvo_material::makeMusic (o);
}

bool silent (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v)
                        { return v == 0.0f; });
}
} // namespace

// The table: each two-channel feed with one side silent rides exactly as its mono source.
TEST (MonoOnTwoChannels, OneSilentSideRidesAsTheMonoSource)
{
    const auto voice = speech (-30.0f, 5u), bed = music (-36.0f);
    const std::vector<float> zeros (voice.size(), 0.0f);

    struct Case
    {
        const char* what;
        Take twoChannels, mono;
        int ridden; // the output channel that carries the voice
    };
    const std::vector<Case> cases = {
        { "voice on the left, right silent", { { voice, zeros }, {} }, { { voice }, {} }, 0 },
        { "voice on the right, left silent", { { zeros, voice }, {} }, { { voice }, {} }, 1 },
        { "mono voice, music on the left sidechain input only", { { voice }, { bed, zeros } }, { { voice }, { bed } }, 0 },
        { "voice and music each on one side", { { voice, zeros }, { zeros, bed } }, { { voice }, { bed } }, 0 },
    };

    for (const auto& c : cases)
    {
        const auto two = ride (c.twoChannels), one = ride (c.mono);
        EXPECT_TRUE (two.out[(size_t) c.ridden] == one.out[0]) << c.what;
        EXPECT_TRUE (two.gain == one.gain) << c.what;
        if (two.out.size() == 2)
        {
            EXPECT_TRUE (silent (two.out[(size_t) (1 - c.ridden)])) << c.what;
        }
    }
}

// Stereo material whose sides both carry signal rides by the mean of its
// channels' powers: which side is which changes nothing, block for block, and it
// no longer rides as its mid would (two different takes' mid reads low).
TEST (MonoOnTwoChannels, StereoMaterialRidesByItsChannelsPower)
{
    const auto left = speech (-28.0f, 6u), right = speech (-31.0f, 7u);
    std::vector<float> mid (left.size());
    for (size_t i = 0; i < mid.size(); ++i)
        mid[i] = (left[i] + right[i]) * 0.5f;

    const auto stereo = ride ({ { left, right }, {} }), swapped = ride ({ { right, left }, {} }), byMid = ride ({ { mid }, {} });
    EXPECT_TRUE (stereo.gain == swapped.gain);
    EXPECT_GT (*std::max_element (stereo.gain.begin(), stereo.gain.end()) - *std::min_element (stereo.gain.begin(), stereo.gain.end()), 3.0f);
    double apart = 0.0;
    for (size_t k = 0; k < stereo.gain.size(); ++k)
        apart += byMid.gain[k] - stereo.gain[k];
    EXPECT_GT (apart / (double) stereo.gain.size(), 0.5); // the mid, read low, would be lifted more

    // The same for a music bed on both sidechain inputs.
    const auto bed = music (-30.0f), otherBed = music (-33.0f);
    EXPECT_TRUE (ride ({ { left }, { bed, otherBed } }).gain == ride ({ { left }, { otherBed, bed } }).gain);
}

// A voice on both sides that is hard-panned to the left mid-phrase: the detector
// keeps hearing the same voice, so the gain follows the ride of the unpanned
// voice, with no step of its own.
TEST (MonoOnTwoChannels, HardPanMidPhraseMakesNoStep)
{
    const auto voice = speech (-30.0f, 8u);
    auto panned = voice;
    const auto panAt = (size_t) (4.3 * rate); // inside a phrase
    std::fill (panned.begin() + (std::ptrdiff_t) panAt, panned.end(), 0.0f);

    const auto steady = ride ({ { voice, voice }, {} }), pan = ride ({ { voice, panned }, {} });
    float worst = 0.0f;
    for (size_t k = 0; k < steady.gain.size(); ++k)
        worst = std::max (worst, std::abs (steady.gain[k] - pan.gain[k]));
    EXPECT_LT (worst, 0.5f) << "the hard pan moved the gain " << worst << " dB away from the unpanned ride";
}
