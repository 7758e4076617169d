// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a DAW would.
#include "ProcessorHelpers.h"
#include "plugin/FactoryPresets.h"
#include "presets/PresetFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace testing_support;

namespace
{
juce::File bundle()
{
    // The binary sits in "TW Tolvo.vst3/Contents/<arch>".
    return juce::File (TOLVO_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

class HostedPlugin : public testing::Test
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle().getFullPathName());
        EXPECT_EQ (types.size(), 1) << bundle().getFullPathName();
        if (types.isEmpty())
            return nullptr;

        description = *types[0];
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static juce::AudioProcessorParameter* find (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return param;
        return nullptr;
    }

    static void setPlain (juce::AudioPluginInstance& p, const juce::String& name, const juce::String& text)
    {
        auto* param = find (p, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (param->getValueForText (text));
    }

    juce::PluginDescription description;
};
} // namespace

TEST_F (HostedPlugin, IdentityAndParameters)
{
    ASSERT_TRUE (bundle().isDirectory());
    auto p = load();
    ASSERT_NE (p, nullptr);

    EXPECT_EQ (description.name, "TW Tolvo");
    EXPECT_EQ (description.manufacturerName, "Tarrowin Audio");
    EXPECT_EQ (description.version, "1.0.7");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (p->getName(), "TW Tolvo");

    const char* names[] = { "Target", "Level", "Range", "Speed", "Ignore Below", "Over Music", "Input Gain",
                            "Output Gain", "Bypass", "Sidechain Filter", "Sidechain Listen", "Delta", "Look-ahead" };
    const auto& params = p->getParameters();
    ASSERT_EQ ((size_t) params.size(), std::size (names));
    for (size_t i = 0; i < std::size (names); ++i)
        EXPECT_EQ (params[(int) i]->getName (100), names[i]);

    auto* bypass = p->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (find (*p, "Target")->getCurrentValueAsText(), "-20.0");
}

TEST_F (HostedPlugin, BusNegotiation)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->getBusCount (true), 2);

    EXPECT_TRUE (setLayout (*p, 1, 0));
    EXPECT_TRUE (setLayout (*p, 2, 0));

    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.inputBuses.add (juce::AudioChannelSet::disabled());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p->checkBusesLayoutSupported (monoToStereo));

    EXPECT_TRUE (setLayout (*p, 2, 2));
    EXPECT_TRUE (p->getBus (true, 1)->isEnabled());
    EXPECT_EQ (p->getTotalNumInputChannels(), 4);
}

TEST_F (HostedPlugin, ProcessesAnyBlockSizeAndRidesAQuietVoiceUp)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int block : { 1, 17, 512, 4096 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << block << " samples");
            auto p = load (rate, block);
            ASSERT_NE (p, nullptr);
            setLayout (*p, 2, 0);
            setPlain (*p, "Level", "Manual");
            setPlain (*p, "Target", "-20");
            p->prepareToPlay (rate, block);

            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;

            juce::AudioBuffer<float> empty (2, 0);
            p->processBlock (empty, midi);

            // Three seconds of a 1 kHz tone at about -43 dB RMS.
            long phase = 0;
            const auto total = (long) (3.0 * rate);
            double inSquares = 0.0, outSquares = 0.0;
            const long tail = (long) (0.5 * rate);
            for (long done = 0; done < total; done += block)
            {
                fillSine (buffer, 0, 0.01f, 1000.0f, rate, phase);
                fillSine (buffer, 1, 0.01f, 1000.0f, rate, phase);
                phase += block;
                const juce::AudioBuffer<float> input (buffer);
                p->processBlock (buffer, midi);

                for (int i = 0; i < block; ++i)
                {
                    ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
                    if (done + i >= total - tail)
                    {
                        inSquares += (double) input.getSample (0, i) * input.getSample (0, i);
                        outSquares += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
                    }
                }
            }

            // The range (6 dB) is what it may add; the ride has reached it by now.
            EXPECT_NEAR (10.0 * std::log10 (outSquares / inSquares), 6.0, 0.2);
            p->releaseResources();
        }
    }
}

// With the sidechain enabled and fed, the hosted plug-in steers the voice to the
// music's level plus "Over Music": loud music pulls a quiet voice up.
TEST_F (HostedPlugin, RidesAgainstTheSidechain)
{
    const double rate = 48000.0;
    const int block = 512;
    auto p = load (rate, block);
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (setLayout (*p, 2, 2));
    setPlain (*p, "Level", "Manual");
    setPlain (*p, "Target", "-40");
    setPlain (*p, "Range", "12");
    p->prepareToPlay (rate, block);

    // Voice at -33 dB (mean square) under music at -30 dB: steered to -24 dB.
    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;
    long phase = 0;
    double inSquares = 0.0, outSquares = 0.0;
    const int blocks = (int) (10.0 * rate / block); // the music's level and the trim have settled
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            fillSine (buffer, c, 0.0316f, 1000.0f, rate, phase);
        for (int c = 2; c < 4; ++c)
            fillSine (buffer, c, 0.0447f, 300.0f, rate, phase);
        phase += block;

        const juce::AudioBuffer<float> input (buffer);
        p->processBlock (buffer, midi);
        if (b >= blocks - 20)
            for (int i = 0; i < block; ++i)
            {
                inSquares += (double) input.getSample (0, i) * input.getSample (0, i);
                outSquares += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
            }
    }

    // Without the music the ride would pull the voice down (target -40); with it
    // the voice goes up by about 9 dB (-33 -> -24, measured after the 0.1 dB
    // the detector's high-pass takes off a 1 kHz tone).
    EXPECT_NEAR (10.0 * std::log10 (outSquares / inSquares), 9.0, 0.3);
}

// The host's bypass is the plug-in's soft bypass: an 8 ms crossfade, then the
// input passes through sample for sample.
TEST_F (HostedPlugin, HostBypassCrossfadesThenPassesTheInputExactly)
{
    const double rate = 48000.0;
    const int block = 256;
    auto p = load (rate, block);
    ASSERT_NE (p, nullptr);
    setLayout (*p, 2, 0);
    setPlain (*p, "Level", "Manual");
    setPlain (*p, "Target", "-40");
    setPlain (*p, "Output Gain", "-6");
    p->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    long phase = 0;
    int mismatches = 0;
    auto run = [&] (int blocks, bool expectExact) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                fillSine (buffer, c, 0.1f, 700.0f, rate, phase);
            phase += block;
            const juce::AudioBuffer<float> input (buffer);
            p->processBlock (buffer, midi);

            for (int c = 0; c < 2 && expectExact; ++c)
                for (int i = 0; i < block; ++i)
                    mismatches += buffer.getSample (c, i) != input.getSample (c, i) ? 1 : 0;
        }
        return buffer.getRMSLevel (0, 0, block) / (0.1f / std::sqrt (2.0f));
    };

    // Ridden and turned down by the output gain: clearly not the input.
    const float processed = run (100, false);
    EXPECT_LT (processed, 0.5f);

    p->getBypassParameter()->setValueNotifyingHost (1.0f);
    run (2, false); // 512 samples cover the 384-sample (8 ms) crossfade
    const float bypassed = run (20, true);
    EXPECT_EQ (mismatches, 0);
    EXPECT_NEAR (bypassed, 1.0f, 0.01f);

    p->getBypassParameter()->setValueNotifyingHost (0.0f);
    run (2, false);
    EXPECT_NEAR (run (4, false), processed, 0.05f);
}

// What a DAW does when it saves a project and opens it again: the state of one
// hosted instance restored into a new one gives the same twelve values.
TEST_F (HostedPlugin, StateRoundTripBetweenHostedInstances)
{
    auto first = load();
    ASSERT_NE (first, nullptr);

    const std::pair<const char*, const char*> settings[] = {
        { "Target", "-27.5" }, { "Level", "Manual" }, { "Range", "9.3" }, { "Speed", "Fast" },
        { "Ignore Below", "-62" }, { "Over Music", "-3.5" }, { "Input Gain", "4.2" }, { "Output Gain", "-7.9" },
        { "Bypass", "On" }, { "Sidechain Filter", "333" }, { "Sidechain Listen", "On" }, { "Delta", "On" },
    };
    for (const auto& [name, text] : settings)
        setPlain (*first, name, text);

    juce::MemoryBlock chunk;
    first->getStateInformation (chunk);
    ASSERT_GT (chunk.getSize(), 8u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (chunk.getData(), (int) chunk.getSize());

    for (const auto& [name, text] : settings)
    {
        auto* restored = find (*second, name);
        ASSERT_NE (restored, nullptr) << name;
        EXPECT_EQ (restored->getCurrentValueAsText(), find (*first, name)->getCurrentValueAsText()) << name;
        EXPECT_FLOAT_EQ (restored->getValue(), find (*first, name)->getValue()) << name;
    }
    EXPECT_EQ (find (*second, "Target")->getCurrentValueAsText(), "-27.5");
    EXPECT_EQ (find (*second, "Sidechain Filter")->getCurrentValueAsText(), "333");
}

// A project from someone else may carry a state built to run the XML parser out
// of stack, which took the host down with it. Recalled through the VST3
// interface it is refused, and the instance keeps its settings.
TEST_F (HostedPlugin, DeeplyNestedStateKeepsTheSettings)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    setPlain (*instance, "Target", "-27.5");

    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " << juce::String::repeatedString ("<STATE>", 50000);
    juce::MemoryOutputStream chunk;
    chunk.writeInt (0x21324356); // "VC2!"
    chunk.writeInt ((int) text.getDataSize());
    chunk.write (text.getData(), text.getDataSize());
    chunk.writeByte (0);
    const auto file = tolvo::presets::vst3PresetFile (chunk.getMemoryBlock());

    struct Recall : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock& data;
        explicit Recall (const juce::MemoryBlock& d) : data (d) {}
        void visitVST3Client (const VST3Client& client) override { client.setPreset (data); }
    } recall { file };
    instance->getExtensions (recall);

    EXPECT_EQ (find (*instance, "Target")->getCurrentValueAsText(), "-27.5");
}

// A host's text entry of "nan" is refused, and a NaN normalised value counts as
// the parameter's default in the audio: the output stays finite and equals that
// of an instance given the default instead.
TEST_F (HostedPlugin, NaNFromTheHostNeverReachesTheAudio)
{
    const double rate = 48000.0;
    const int block = 512;
    const struct
    {
        const char* name;
        const char* good;
    } cases[] = {
        { "Target", "-26" }, { "Range", "9" }, { "Ignore Below", "-45" }, { "Over Music", "10" },
        { "Input Gain", "3" }, { "Output Gain", "-4" }, { "Sidechain Filter", "200" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<juce::AudioPluginInstance> instances[2];
        for (auto& p : instances)
        {
            p = load (rate, block);
            ASSERT_NE (p, nullptr);
            ASSERT_TRUE (setLayout (*p, 2, 2));
            setPlain (*p, "Level", "Manual");
            setPlain (*p, c.name, c.good);
            p->prepareToPlay (rate, block);
        }

        auto* withNaN = find (*instances[0], c.name);
        auto* withDefault = find (*instances[1], c.name);
        const float good = withNaN->getValue();
        EXPECT_EQ (withNaN->getValueForText ("nan"), good);
        EXPECT_EQ (withNaN->getValueForText ("inf"), good);

        juce::AudioBuffer<float> buffers[2] { juce::AudioBuffer<float> (4, block), juce::AudioBuffer<float> (4, block) };
        juce::MidiBuffer midi;
        long phase = 0;
        const int blocks = (int) (3.0 * rate / block);
        for (int b = 0; b < blocks; ++b)
        {
            // A second of NaN in the middle, then the good value again.
            const bool nanNow = b >= blocks / 3 && b < 2 * blocks / 3;
            withNaN->setValueNotifyingHost (nanNow ? std::numeric_limits<float>::quiet_NaN() : good);
            withDefault->setValueNotifyingHost (nanNow ? withDefault->getDefaultValue() : good);

            for (int k = 0; k < 2; ++k)
            {
                auto& buffer = buffers[k];
                long ph = phase;
                for (int ch = 0; ch < 2; ++ch)
                    fillSine (buffer, ch, 0.02f + 0.01f * (float) ((b / 20) % 3), 700.0f, rate, ph);
                for (int ch = 2; ch < 4; ++ch)
                    fillSine (buffer, ch, 0.03f, 250.0f, rate, ph);
                instances[k]->processBlock (buffer, midi);
            }
            phase += block;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    ASSERT_TRUE (std::isfinite (buffers[0].getSample (ch, i))) << "block " << b;
                    ASSERT_EQ (buffers[0].getSample (ch, i), buffers[1].getSample (ch, i)) << "block " << b;
                }
        }
    }
}

// Each factory .vstpreset, recalled through the host's preset loading, sets
// the preset's values and leaves Out where the user had it.
TEST_F (HostedPlugin, FactoryPresetFilesRecallTheirValues)
{
    const auto folder = juce::File (TOLVO_PRESETS_DIR).getChildFile ("vst3");
    ASSERT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.vstpreset"), (int) tolvo::factoryPresets().size());

    TolvoAudioProcessor reference; // converts plain values the way the plug-in does
    for (const auto& preset : tolvo::factoryPresets())
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        setPlain (*instance, "Output Gain", "-7.5");

        juce::MemoryBlock file;
        ASSERT_TRUE (folder.getChildFile (juce::String (preset.fileName) + ".vstpreset").loadFileAsData (file)) << preset.name;

        struct Recall : juce::ExtensionsVisitor
        {
            const juce::MemoryBlock& data;
            bool done = false;
            explicit Recall (const juce::MemoryBlock& d) : data (d) {}
            void visitVST3Client (const VST3Client& client) override { done = client.setPreset (data); }
        } recall { file };
        instance->getExtensions (recall);
        ASSERT_TRUE (recall.done) << preset.name;

        const std::pair<const char*, float> expected[] = { { "Level", (float) preset.levelMode }, { "Target", preset.target }, { "Range", preset.range }, { "Speed", (float) preset.speed }, { "Ignore Below", preset.floor }, { "Over Music", preset.over }, { "Sidechain Filter", preset.scFilter }, { "Output Gain", -7.5f } };
        for (const auto& [name, plain] : expected)
        {
            auto* hosted = find (*instance, name);
            ASSERT_NE (hosted, nullptr) << name;
            const juce::AudioProcessorParameter* own = nullptr;
            for (auto* p : reference.getParameters())
                if (p->getName (100) == name)
                    own = p;
            ASSERT_NE (own, nullptr) << name;
            const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (own);
            EXPECT_NEAR (hosted->getValue(), ranged->convertTo0to1 (plain), 1.0e-4f) << preset.name << ": " << name;
        }
    }
}

// Some hosts send a block longer than the maximum they prepared the plug-in for
// (an offline bounce, a buffer-size change). JUCE 7.0.5's wrapper copied such a
// block into buffers of the prepared size, over the next channel and past the
// end. Each long block must come out exactly as the same audio does from an
// instance the host hands blocks of the prepared size, the sidechain steering
// the ride, every channel its own.
TEST_F (HostedPlugin, BlockLongerThanPreparedIsRiddenAsInPreparedBlocks)
{
    const double rate = 48000.0;
    const int prepared = 512;

    struct Case
    {
        int prepared;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { prepared, { prepared, 600, prepared, 600, 3 * prepared + 7, 1 } }, // a little and a lot longer
        { prepared, { 10 * prepared } }, // the first block after preparing
        { 1, { 64, 1, 65 } }, // prepared for single samples
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("prepared for " + std::to_string (c.prepared));
        auto longer = load (rate, c.prepared);
        auto pieces = load (rate, c.prepared);
        ASSERT_TRUE (longer != nullptr && pieces != nullptr);
        for (auto* p : { longer.get(), pieces.get() })
        {
            ASSERT_TRUE (setLayout (*p, 2, 2));
            setPlain (*p, "Level", "Manual");
            setPlain (*p, "Target", "-40");
            setPlain (*p, "Range", "12");
            p->prepareToPlay (rate, c.prepared);
        }

        juce::MidiBuffer midi;
        long phase = 0;
        for (int round = 0; round < 30; ++round)
        {
            for (const auto n : c.blocks)
            {
                // A different signal on each channel: a voice louder on the left, music on the sidechain.
                juce::AudioBuffer<float> input (4, n);
                fillSine (input, 0, 0.05f, 1000.0f, rate, phase);
                fillSine (input, 1, 0.02f, 1300.0f, rate, phase);
                fillSine (input, 2, 0.08f, 300.0f, rate, phase);
                fillSine (input, 3, 0.06f, 200.0f, rate, phase);
                phase += n;

                juce::AudioBuffer<float> whole (input);
                longer->processBlock (whole, midi);

                juce::AudioBuffer<float> inPieces (input);
                for (int start = 0; start < n; start += c.prepared)
                {
                    const auto length = std::min (c.prepared, n - start);
                    juce::AudioBuffer<float> piece (inPieces.getArrayOfWritePointers(), 4, start, length);
                    pieces->processBlock (piece, midi);
                }

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (whole.getSample (ch, i), inPieces.getSample (ch, i)) << "block of " << n << ", channel " << ch << ", sample " << i;
            }
        }

        // Ridden, not passed through: the quiet voice is pulled up towards the music.
        juce::AudioBuffer<float> probe (4, c.prepared);
        fillSine (probe, 0, 0.05f, 1000.0f, rate, phase);
        fillSine (probe, 1, 0.02f, 1300.0f, rate, phase);
        fillSine (probe, 2, 0.08f, 300.0f, rate, phase);
        fillSine (probe, 3, 0.06f, 200.0f, rate, phase);
        const juce::AudioBuffer<float> before (probe);
        longer->processBlock (probe, midi);
        if (c.prepared > 1)
        {
            EXPECT_GT (probe.getRMSLevel (0, 0, c.prepared), 1.2f * before.getRMSLevel (0, 0, c.prepared));
        }
    }
}

//==============================================================================
// Look-ahead: the latency the host is told is the delay the audio has.

namespace juce
{
// JUCE's own message pump: runs one message, or returns false when none waits.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Runs the host's message loop until `done`, for three seconds at the most.
    JUCE's VST3 host reads the latency before it activates the plug-in, which
    sets it then; the plug-in's kLatencyChanged reaches the host as a message. */
bool pumpUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + 3000;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

/** `length` samples of silence with one impulse at `at` on both channels. */
juce::AudioBuffer<float> impulse (int length, int at, float height = 0.5f)
{
    juce::AudioBuffer<float> b (2, length);
    b.clear();
    b.setSample (0, at, height);
    b.setSample (1, at, height);
    return b;
}

/** Runs `input` through in blocks of `block`, as a host's graph does. */
juce::AudioBuffer<float> runThrough (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, int block)
{
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < out.getNumSamples(); pos += block)
    {
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos, std::min (block, out.getNumSamples() - pos));
        p.processBlock (view, midi);
    }
    return out;
}

} // namespace

TEST_F (HostedPlugin, LookAheadIsTheLatencyReportedAndTheDelayHeard)
{
    constexpr int block = 512, at = 3001;
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const float ms : { 0.0f, 10.0f, 20.0f })
        {
            const auto latency = (int) std::lround (ms * rate / 1000.0); // 441, 882; 480, 960
            enum class Mode
            {
                unchanged, // Range 0: the ride leaves the voice as it is
                ridden,
                bypassed,
                delta
            };
            for (const auto mode : { Mode::unchanged, Mode::ridden, Mode::bypassed, Mode::delta })
            {
                SCOPED_TRACE (testing::Message() << ms << " ms at " << rate << " Hz, mode " << (int) mode);
                auto p = load (rate, block);
                ASSERT_NE (p, nullptr);
                ASSERT_TRUE (setLayout (*p, 2, 0));
                setPlain (*p, "Look-ahead", juce::String (ms));
                if (mode != Mode::ridden)
                    setPlain (*p, "Range", "0");
                if (mode == Mode::bypassed)
                    p->getBypassParameter()->setValueNotifyingHost (1.0f);
                if (mode == Mode::delta)
                    setPlain (*p, "Delta", "On");
                p->prepareToPlay (rate, block);
                pumpUntil ([&] { return p->getLatencySamples() == latency; });
                EXPECT_EQ (p->getLatencySamples(), latency);

                // The impulse comes after the bypass's crossfade is long over.
                const auto out = runThrough (*p, impulse (at + latency + 3 * block, at), block);
                if (mode == Mode::delta)
                {
                    // Output minus the input as late as the output: nothing changed, nothing heard.
                    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
                    continue;
                }
                EXPECT_EQ (loudestAt (out), at + latency);
                if (mode != Mode::ridden)
                {
                    // Exactly the input, only later.
                    EXPECT_EQ (out.getSample (0, at + latency), 0.5f);
                    EXPECT_EQ (out.getSample (1, at + latency), 0.5f);
                    EXPECT_EQ (out.getMagnitude (0, 0, at + latency) + out.getMagnitude (0, at + latency + 1, out.getNumSamples() - at - latency - 1), 0.0f);
                }
            }
        }
    }
}

// A change of the look-ahead while audio runs reaches the host as a new
// latency, and once it has, the impulse is exactly that late.
TEST_F (HostedPlugin, LookAheadChangedWhilePlayingKeepsTheReportTrue)
{
    const double rate = 48000.0;
    constexpr int block = 256, at = 2000;
    auto p = load (rate, block);
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (setLayout (*p, 2, 0));
    setPlain (*p, "Range", "0");
    setPlain (*p, "Look-ahead", "10");
    p->prepareToPlay (rate, block);
    ASSERT_TRUE (pumpUntil ([&] { return p->getLatencySamples() == 480; })) << p->getLatencySamples();

    const auto silence = impulse (block, 0, 0.0f);
    for (const auto& [ms, latency] : { std::pair ("20", 960), std::pair ("0", 0), std::pair ("5", 240) })
    {
        SCOPED_TRACE (ms);
        setPlain (*p, "Look-ahead", ms);
        // Audio keeps running while the host waits for the news.
        EXPECT_TRUE (pumpUntil ([&]
                                { runThrough (*p, silence, block);
                                  return p->getLatencySamples() == latency; }))
            << p->getLatencySamples();
        runThrough (*p, impulse (4800, 0, 0.0f), block); // the fade over the change

        const auto out = runThrough (*p, impulse (at + 960 + 2 * block, at), block);
        EXPECT_EQ (loudestAt (out), at + latency);
        EXPECT_EQ (out.getSample (0, at + latency), 0.5f);
    }

    // A new prepare takes the setting at once.
    p->releaseResources();
    p->prepareToPlay (rate, block);
    EXPECT_TRUE (pumpUntil ([&] { return p->getLatencySamples() == 240; })) << p->getLatencySamples();
}
