// NaN and infinities from the audio or from a parameter never leave the ride stuck.
#include "ProcessorHelpers.h"
#include "VoiceSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

enum class Mode
{
    manual,
    automatic,
    overMusic
};

struct RideSetup
{
    Mode mode = Mode::manual;
    float scFilterHz = 20.0f;
    std::vector<std::pair<const char*, float>> params;
};

struct Ride
{
    juce::AudioBuffer<float> out;
    float gain = 0.0f;
    float learned = 0.0f;
    float range = 6.0f;
};

// Called before each block with the block's main and sidechain buffers and the
// position of its first sample.
using BlockHook = std::function<void (TolvoAudioProcessor&, juce::AudioBuffer<float>& block, long start)>;

// Six seconds of speech-like material through a stereo processor (with a music
// bed on the sidechain in Over music), the hook called before every block.
Ride ride (const RideSetup& setup, const BlockHook& hook, double seconds = 6.0)
{
    const bool music = setup.mode == Mode::overMusic;
    const auto voice = tolvo_bench::VoiceSignal::make (rate, seconds, 4242);
    const int total = (int) voice.left.size();

    TolvoAudioProcessor p;
    setLayout (p, 2, music ? 2 : 0);
    setParam (p, "levelMode", setup.mode == Mode::automatic ? 0.0f : 1.0f);
    setParam (p, "target", -30.0f);
    setParam (p, "scFilter", setup.scFilterHz);
    for (const auto& [id, value] : setup.params)
        setParam (p, id, value);
    p.prepareToPlay (rate, blockSize);

    Ride r;
    r.out.setSize (2, total);
    juce::AudioBuffer<float> block (music ? 4 : 2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.copyFrom (0, 0, voice.left.data() + start, n);
        block.copyFrom (1, 0, voice.right.data() + start, n);
        if (music)
        {
            block.copyFrom (2, 0, voice.musicLeft.data() + start, n);
            block.copyFrom (3, 0, voice.musicRight.data() + start, n);
        }

        if (hook)
            hook (p, block, start);

        p.processBlock (block, midi);
        r.out.copyFrom (0, start, block, 0, 0, n);
        r.out.copyFrom (1, start, block, 1, 0, n);
    }

    r.gain = p.rideFeed().gainNow();
    r.learned = p.rideFeed().learnedLevel();
    r.range = p.parameters.getRawParameterValue ("range")->load();
    return r;
}

// Puts `value` on `channels` at samples [from, from + length) of the whole file.
BlockHook inject (std::vector<int> channels, long from, long length, float value)
{
    return [=] (TolvoAudioProcessor&, juce::AudioBuffer<float>& block, long start)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (start + i >= from && start + i < from + length)
                for (const int c : channels)
                    block.setSample (c, i, value);
    };
}

std::string describe (float value)
{
    return std::isnan (value) ? "NaN" : std::to_string (value);
}
} // namespace

// One bad sample, or a burst of them, on the main input or the sidechain: in the
// detectors it counts as silence, so the ride afterwards is exactly that of the
// same audio with zeros in its place. Finite samples too large to square
// restart the detector from silence instead, so the ride only has to recover.
TEST (NonFiniteAudio, BadSamplesCountAsSilenceAndTheRideRecovers)
{
    const struct
    {
        const char* name;
        RideSetup setup;
        std::vector<int> channels;
    } places[] = {
        { "main, Manual", { Mode::manual, 20.0f, {} }, { 0 } },
        { "main both channels, Auto", { Mode::automatic, 20.0f, {} }, { 0, 1 } },
        { "main, Over music", { Mode::overMusic, 20.0f, {} }, { 1 } },
        { "sidechain, Over music, HP off", { Mode::overMusic, 20.0f, {} }, { 2, 3 } },
        { "sidechain, Over music, HP 120 Hz", { Mode::overMusic, 120.0f, {} }, { 2 } },
    };

    const long from = (long) (2.0 * rate) + 300; // not on a block or chunk boundary

    for (const auto& place : places)
    {
        for (const long length : { 1L, 100L })
        {
            const auto clean = ride (place.setup, inject (place.channels, from, length, 0.0f));

            for (const float value : { qnan, inf, -inf, 1.0e30f })
            {
                // A finite sample that loud is music that loud: the high-pass rings
                // with it and the music level takes many seconds to come down.
                if (std::isfinite (value) && place.setup.scFilterHz > 20.0f)
                    continue;

                SCOPED_TRACE (std::string (place.name) + ", " + std::to_string (length) + " x " + describe (value));
                const auto bad = ride (place.setup, inject (place.channels, from, length, value));
                const bool onMain = place.channels[0] < 2;

                // Nothing new that is no number: only the bad samples themselves may be.
                long mismatches = 0;
                for (int c = 0; c < 2; ++c)
                {
                    for (int i = 0; i < bad.out.getNumSamples(); ++i)
                    {
                        const bool badSample = onMain && i >= from && i < from + length;
                        if (badSample)
                            continue;

                        ASSERT_TRUE (std::isfinite (bad.out.getSample (c, i))) << "channel " << c << ", sample " << i;
                        if (std::isfinite (value) == false && bad.out.getSample (c, i) != clean.out.getSample (c, i))
                            ++mismatches;
                    }
                }

                EXPECT_TRUE (std::isfinite (bad.gain));
                EXPECT_LE (std::abs (bad.gain), bad.range);

                if (! std::isfinite (value))
                {
                    EXPECT_EQ (mismatches, 0);
                    EXPECT_EQ (bad.gain, clean.gain);
                    EXPECT_EQ (bad.learned, clean.learned);
                }
                else
                {
                    // Four seconds later the ride follows the voice as if nothing happened.
                    EXPECT_NEAR (bad.gain, clean.gain, 0.25f);
                    EXPECT_NEAR (bad.learned, clean.learned, 0.25f);
                }

                if (place.setup.mode == Mode::automatic)
                {
                    // A real voice level, not the hundreds of dB a NaN reads as.
                    EXPECT_GT (bad.learned, -60.0f);
                    EXPECT_LT (bad.learned, 0.0f);
                }
            }
        }
    }
}

// The block ride re-measures a chunk that held a bad sample; that must give the
// same floats as the plain per-sample ride, wherever the sample falls.
TEST (NonFiniteAudio, BlockRideMatchesTheReferenceAroundBadSamples)
{
    const auto voice = tolvo_bench::VoiceSignal::make (rate, 3.0, 77);
    const int total = (int) voice.left.size();
    const std::vector<std::pair<int, float>> bad { { 255, qnan }, { 256, inf }, { 257, -inf }, { 4095, 1.0e30f }, { 50000, qnan }, { 50001, qnan }, { 90000, 1.0e25f } };

    for (const int block : { 1, 255, 4096 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (block));
        tolvo::Engine a, b;
        a.prepare (rate);
        b.prepare (rate);

        std::vector<float> l (voice.left), r (voice.right);
        for (const auto& [at, value] : bad)
            l[(size_t) at] = value;
        std::vector<float> l2 (l), r2 (r);

        for (int start = 0; start < total; start += block)
        {
            const int n = std::min (block, total - start);
            a.setParams ({ -25.0f, 6.0f, 2, -55.0f, 6.0f, true });
            b.setParams ({ -25.0f, 6.0f, 2, -55.0f, 6.0f, true });
            float* ca[] = { l.data() + start, r.data() + start };
            float* cb[] = { l2.data() + start, r2.data() + start };
            a.process (ca, 2, n, nullptr);
            b.processReference (cb, 2, n, nullptr);
            ASSERT_EQ (a.getGain(), b.getGain()) << "block at " << start;
        }

        EXPECT_EQ (a.getLearned(), b.getLearned());
        EXPECT_TRUE (std::isfinite (a.getGain()));
        for (int i = 0; i < total; ++i)
        {
            const bool same = l[(size_t) i] == l2[(size_t) i] || (std::isnan (l[(size_t) i]) && std::isnan (l2[(size_t) i]));
            ASSERT_TRUE (same) << i;
        }
    }
}

namespace
{
struct FloatParameter
{
    const char* id;
    float good; // a value other than the default
    Mode mode;  // where the parameter matters
};

const FloatParameter floatParameters[] = {
    { "target", -26.0f, Mode::manual },
    { "range", 9.0f, Mode::manual },
    { "floor", -45.0f, Mode::automatic },
    { "over", 10.0f, Mode::overMusic },
    { "inGain", 3.0f, Mode::overMusic },
    { "outGain", -4.0f, Mode::manual },
    { "scFilter", 200.0f, Mode::overMusic },
};

float defaultOf (TolvoAudioProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}
} // namespace

// A host can send NaN as a normalised value, and it passes the range clamp. On
// the audio thread it then counts as the parameter's default: the ride is the
// same as with the default in its place, and goes on from there once the
// good value is back.
TEST (NonFiniteParameters, NaNFromTheHostCountsAsTheDefault)
{
    TolvoAudioProcessor fresh;
    // (Choices are not in the table: the framework snaps a NaN to their last entry.)

    const long nanFrom = (long) (2.0 * rate), nanTo = (long) (3.0 * rate);

    for (const auto& c : floatParameters)
    {
        SCOPED_TRACE (c.id);
        const float fallback = defaultOf (fresh, c.id);

        auto during = [&] (float value)
        {
            return [=] (TolvoAudioProcessor& p, juce::AudioBuffer<float>&, long start)
            {
                auto* param = p.parameters.getParameter (c.id);
                if (start >= nanFrom && start < nanTo)
                    param->setValueNotifyingHost (std::isnan (value) ? value : param->convertTo0to1 (value));
                else
                    param->setValueNotifyingHost (param->convertTo0to1 (c.good));
            };
        };

        RideSetup setup { c.mode, 20.0f, {} };
        const auto withNaN = ride (setup, during (qnan));
        const auto withDefault = ride (setup, during (fallback));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < withNaN.out.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (withNaN.out.getSample (ch, i))) << i;
                ASSERT_EQ (withNaN.out.getSample (ch, i), withDefault.out.getSample (ch, i)) << i;
            }

        EXPECT_LE (std::abs (withNaN.gain), withNaN.range);
    }
}

// Text that is not a finite number is refused: the value stays where it was.
TEST (NonFiniteParameters, TextThatIsNoFiniteNumberIsRefused)
{
    TolvoAudioProcessor p;
    for (const auto& c : floatParameters)
    {
        SCOPED_TRACE (c.id);
        auto* param = p.parameters.getParameter (c.id);
        setParam (p, c.id, c.good);
        const float current = param->getValue();

        for (const char* text : { "nan", "-nan", "NaN", "inf", "-inf", "1e999", "-1e999", "abc", "", "  ", "dB", "-", "." })
        {
            SCOPED_TRACE (text);
            EXPECT_EQ (param->getValueForText (text), current);
        }
    }

    // Numbers with units, spaces and a typographic minus still work.
    const struct
    {
        const char* id;
        const char* text;
        float expected;
    } numbers[] = {
        { "target", "-18", -18.0f },
        { "target", "  -18 dB", -18.0f },
        { "target", "\xe2\x88\x92" "18 dB", -18.0f }, // U+2212
        { "target", "-3", -6.0f }, // clamped to the range
        { "range", ".5", 0.5f },
        { "over", "+12.5", 12.5f },
        { "scFilter", "120 Hz", 120.0f },
    };

    for (const auto& n : numbers)
    {
        SCOPED_TRACE (std::string (n.id) + " <- " + n.text);
        auto* param = p.parameters.getParameter (n.id);
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (param->getValueForText (juce::String::fromUTF8 (n.text))), n.expected);
    }
}
