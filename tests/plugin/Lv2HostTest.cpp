// Loads the built LV2 bundle through lilv, the library under Ardour, jalv and
// Debian's LV2 tools, and drives it the way those hosts do.
#include "ProcessorHelpers.h"
#include "plugin/FactoryPresets.h"

// JUCE's copy of the LV2 headers comes first on the include path; GCC 12 finds
// parentheses to complain about in its atom helpers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{
constexpr const char* pluginUri = "https://tarrowin.audio/plugins/tolvo";
constexpr const char* isSideChainUri = LV2_CORE_PREFIX "isSideChain";
constexpr int maxBlock = 4096;
constexpr int mainChannels = 2;
constexpr int sidechainChannels = 2;

// Hosts hand out whatever block sizes their graph needs, up to the bound.
const int blockSizes[] = { 512, 1, 17, maxBlock, 333, 64, 2048 };

juce::String bundlePath() { return TOLVO_LV2_BUNDLE_DIR; }

/** Parameter settings as plain values, by parameter ID. */
using Settings = std::vector<std::pair<const char*, float>>;

enum class Sidechain
{
    fed, // the host routes the input's channels 3 and 4 to the sidechain ports
    silent, // connected to a silent buffer, as Ardour does with nothing routed there
    unconnected // connected to null, which lv2:connectionOptional allows
};

/** The host's URI <-> URID table; a deque keeps handed-out strings in place. */
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) (i + 1);

        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    const char* unmap (LV2_URID urid) const
    {
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapData { this, [] (LV2_URID_Map_Handle h, const char* uri)
                           { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapData { this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid)
                               { return static_cast<UridMap*> (h)->unmap (urid); } };

private:
    std::deque<std::string> uris;
};

/** A lilv world holding only our bundle, and the features a DAW offers. */
class Lv2Host : public testing::Test
{
public:
    Lv2Host()
    {
        auto* bundle = lilv_new_file_uri (world, nullptr, (bundlePath() + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node (pluginUri));
    }

    ~Lv2Host() override
    {
        nodes.clear();
        lilv_world_free (world);
    }

    /** A URI node that lives as long as the world. */
    const LilvNode* node (const char* uri)
    {
        nodes.emplace_back (lilv_new_uri (world, uri), &lilv_node_free);
        return nodes.back().get();
    }

    const LilvPort* port (const char* symbol)
    {
        auto* s = lilv_new_string (world, symbol);
        auto* p = lilv_plugin_get_port_by_symbol (plugin, s);
        lilv_node_free (s);
        return p;
    }

    LV2_URID urid (const char* uri) { return urids.map (uri); }

    /** How the host states its block bound: the atom type and the value's bytes. */
    struct BlockBound
    {
        const char* type;
        std::vector<char> value;

        template <typename T>
        static BlockBound of (const char* type, T v)
        {
            std::vector<char> bytes (sizeof (T));
            std::memcpy (bytes.data(), &v, sizeof (T));
            return { type, bytes };
        }
    };

    BlockBound maxLength = BlockBound::of (LV2_ATOM__Int, (int32_t) maxBlock);

    const LV2_Feature* const* features (double rate)
    {
        sampleRate = (float) rate;
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &minLength },
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), (uint32_t) maxLength.value.size(), urid (maxLength.type), maxLength.value.data() },
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &nominalLength },
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_PARAMETERS__sampleRate), sizeof (float), urid (LV2_ATOM__Float), &sampleRate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        featureData = {
            { LV2_URID__map, &urids.mapData },
            { LV2_URID__unmap, &urids.unmapData },
            { LV2_OPTIONS__options, options.data() },
            { LV2_BUF_SIZE__boundedBlockLength, nullptr },
        };
        featureList.clear();
        for (auto& f : featureData)
            featureList.push_back (&f);
        featureList.push_back (nullptr);
        return featureList.data();
    }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    UridMap urids;

private:
    std::vector<std::unique_ptr<LilvNode, decltype (&lilv_node_free)>> nodes;
    const int32_t minLength = 1, nominalLength = 512;
    float sampleRate = 48000.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> featureList;
};

/** One instance with its port buffers, run block by block like a DAW's graph. */
class Lv2Instance
{
public:
    /** `bufferLength`: the samples each audio port's buffer holds, the longest block it can run. */
    Lv2Instance (Lv2Host& h, const LilvPlugin* p, double rate, Sidechain sc, int bufferLength = maxBlock)
        : host (h), plugin (p), mode (sc), portLength ((size_t) bufferLength)
    {
        instance = lilv_plugin_instantiate (plugin, rate, host.features (rate));
        if (instance == nullptr)
            return;

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        controls.assign (numPorts, 0.0f);
        std::vector<float> defaults (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const juce::String symbol (lilv_node_as_string (lilv_port_get_symbol (plugin, port)));

            if (symbol.startsWith ("audio_in_"))
                connectAudioInput (i, symbol.getTrailingIntValue() - 1);
            else if (symbol.startsWith ("audio_out_"))
                outputs.push_back (connect (i));
            else if (lilv_port_is_a (plugin, port, host.node (LV2_ATOM__AtomPort)))
                connectAtom (i, lilv_port_is_a (plugin, port, host.node (LV2_CORE__InputPort)));
            else
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                controlSymbols.emplace_back (symbol.toStdString(), i);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
        }

        lilv_instance_activate (instance);
    }

    ~Lv2Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool loaded() const { return instance != nullptr; }
    LilvInstance* get() const { return instance; }

    /** What the latency port said after the last block. */
    float latency() const
    {
        for (const auto& [symbol, index] : controlSymbols)
            if (symbol == "latency")
                return controls[index];
        return -1.0f;
    }

    /** Runs `input` (voice first, then music) through in blocks of varying size; the
        settings travel as patch:Set messages with the first block. */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const Settings& settings = {})
    {
        return render (input, { std::begin (blockSizes), std::end (blockSizes) }, settings);
    }

    /** The same, in blocks of the sizes given, over and over. */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const std::vector<int>& sizes, const Settings& settings = {})
    {
        juce::AudioBuffer<float> out (mainChannels, input.getNumSamples());
        const Settings* pending = &settings;

        for (int pos = 0, b = 0; pos < input.getNumSamples(); ++b)
        {
            const auto n = std::min (sizes[(size_t) b % sizes.size()], input.getNumSamples() - pos);

            for (auto& [channel, buffer] : inputs)
                if (channel < mainChannels || mode == Sidechain::fed)
                    std::copy_n (input.getReadPointer (channel, pos), n, buffer->data());

            writeInputEvents (*pending);
            pending = &noSettings;
            resetOutputSequence();

            lilv_instance_run (instance, (uint32_t) n);

            for (int c = 0; c < mainChannels; ++c)
                out.copyFrom (c, pos, outputs[(size_t) c]->data(), n);
            pos += n;
        }
        return out;
    }

    /** One block of a single silent sample carrying a patch:Get, as a host asks for
        the parameters' values; returns what the plug-in's output says, by ID. */
    std::map<std::string, float> askForValues()
    {
        juce::AudioBuffer<float> oneSample (mainChannels + sidechainChannels, 1);
        oneSample.clear();
        askNext = true;
        render (oneSample);
        return valuesSent();
    }

    /** The values the plug-in sent as patch:Set messages in the last block, by ID. */
    std::map<std::string, float> valuesSent() const
    {
        std::map<std::string, float> values;
        const auto prefix = juce::String (pluginUri) + ":";
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (eventsOut.data());
        for (const auto* event = lv2_atom_sequence_begin (&sequence->body);
             ! lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
             event = lv2_atom_sequence_next (event))
        {
            if (event->body.type != host.urid (LV2_ATOM__Object))
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, host.urid (LV2_PATCH__property), &property, host.urid (LV2_PATCH__value), &value, 0);

            if (object->body.otype == host.urid (LV2_PATCH__Set) && property != nullptr && value != nullptr
                && property->type == host.urid (LV2_ATOM__URID) && value->type == host.urid (LV2_ATOM__Float))
            {
                const juce::String uri (host.urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body));
                values[uri.fromFirstOccurrenceOf (prefix, false, false).toStdString()] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            }
        }
        return values;
    }

    /** The instance's state as a DAW writes it into a session: through the LV2
        state interface, as Turtle text. */
    std::string saveState()
    {
        auto getPortValue = [] (const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void*
        {
            auto& self = *static_cast<Lv2Instance*> (user);
            for (const auto& [s, index] : self.controlSymbols)
                if (s == symbol)
                {
                    *size = sizeof (float);
                    *type = self.host.urid (LV2_ATOM__Float);
                    return &self.controls[index];
                }
            return nullptr;
        };
        auto* state = lilv_state_new_from_instance (plugin, instance, &host.urids.mapData, nullptr, nullptr, nullptr, nullptr, getPortValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        if (state == nullptr)
            return {};

        auto* text = lilv_state_to_string (host.world, &host.urids.mapData, &host.urids.unmapData, state, "urn:tolvo:test-state", nullptr);
        std::string saved = text != nullptr ? text : "";
        lilv_free (text);
        lilv_state_free (state);
        return saved;
    }

    bool restoreState (const std::string& saved)
    {
        auto* state = lilv_state_new_from_string (host.world, &host.urids.mapData, saved.c_str());
        if (state == nullptr)
            return false;

        lilv_state_restore (state, instance, nullptr, nullptr, 0, nullptr);
        lilv_state_free (state);
        return true;
    }

    bool setControl (const std::string& symbol, float value)
    {
        for (const auto& [s, index] : controlSymbols)
        {
            if (s == symbol)
            {
                controls[index] = value;
                return true;
            }
        }
        return false;
    }


private:
    std::vector<float>* connect (uint32_t index)
    {
        audio.push_back (std::make_unique<std::vector<float>> (portLength, 0.0f));
        lilv_instance_connect_port (instance, index, audio.back()->data());
        return audio.back().get();
    }

    void connectAudioInput (uint32_t index, int channel)
    {
        if (channel >= mainChannels && mode == Sidechain::unconnected)
            lilv_instance_connect_port (instance, index, nullptr);
        else
            inputs.emplace_back (channel, connect (index));
    }

    void connectAtom (uint32_t index, bool isInput)
    {
        auto& buffer = isInput ? eventsIn : eventsOut;
        buffer.assign (8192, 0);
        lilv_instance_connect_port (instance, index, buffer.data());
    }

    void writeInputEvents (const Settings& settings)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &host.urids.mapData);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsIn.data()), eventsIn.size() * sizeof (uint64_t));

        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [id, value] : settings)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, host.urid (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, host.urid (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, host.urid ((juce::String (pluginUri) + ":" + id).toRawUTF8()));
            lv2_atom_forge_key (&forge, host.urid (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        if (askNext)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, host.urid (LV2_PATCH__Get));
            lv2_atom_forge_pop (&forge, &object);
            askNext = false;
        }
        lv2_atom_forge_pop (&forge, &sequence);
    }

    // Before each run the host tells the plug-in how much room the output sequence has.
    void resetOutputSequence()
    {
        auto* atom = reinterpret_cast<LV2_Atom*> (eventsOut.data());
        atom->type = host.urid (LV2_ATOM__Chunk);
        atom->size = (uint32_t) (eventsOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
    }

    Lv2Host& host;
    const LilvPlugin* plugin;
    const Sidechain mode;
    const size_t portLength;
    LilvInstance* instance = nullptr;
    std::vector<std::unique_ptr<std::vector<float>>> audio;
    std::vector<std::pair<int, std::vector<float>*>> inputs;
    std::vector<std::vector<float>*> outputs;
    std::vector<float> controls;
    std::vector<std::pair<std::string, uint32_t>> controlSymbols;
    std::vector<uint64_t> eventsIn, eventsOut;
    const Settings noSettings;
    bool askNext = false;
};

/** The processor itself, fed the same blocks. The settings come after
    preparing, as an LV2 host's do (the gains glide to them). */
/** Runs the main channels of `input` (and as many sidechain channels as `p` has)
    through a prepared processor, in blocks of the sizes given. */
juce::AudioBuffer<float> renderWith (TolvoAudioProcessor& p, const juce::AudioBuffer<float>& input, const std::vector<int>& sizes)
{
    const int sidechain = p.getTotalNumInputChannels() - mainChannels;
    juce::AudioBuffer<float> out (mainChannels, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int pos = 0, b = 0; pos < input.getNumSamples(); ++b)
    {
        const auto n = std::min (sizes[(size_t) b % sizes.size()], input.getNumSamples() - pos);
        juce::AudioBuffer<float> block (mainChannels + sidechain, n);
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.copyFrom (c, 0, input, c, pos, n);
        p.processBlock (block, midi);
        for (int c = 0; c < mainChannels; ++c)
            out.copyFrom (c, pos, block, c, 0, n);
        pos += n;
    }
    return out;
}

juce::AudioBuffer<float> renderDirectly (const juce::AudioBuffer<float>& input, double rate, int sidechain, const Settings& settings,
                                         const std::vector<int>& sizes, int prepared = maxBlock)
{
    TolvoAudioProcessor p;
    EXPECT_TRUE (setLayout (p, mainChannels, sidechain));
    p.prepareToPlay (rate, prepared);
    for (const auto& [id, value] : settings)
        setParam (p, id, value);
    return renderWith (p, input, sizes);
}

juce::AudioBuffer<float> renderDirectly (const juce::AudioBuffer<float>& input, double rate, int sidechain, const Settings& settings = {})
{
    return renderDirectly (input, rate, sidechain, settings, { std::begin (blockSizes), std::end (blockSizes) });
}

/** A voice (1 kHz) and music (300 Hz) on four channels; the voice jumps between
    two levels so the ride has something to do. */
juce::AudioBuffer<float> voiceAndMusic (double rate, double seconds, float voice, float music, bool steps)
{
    const auto total = (int) (seconds * rate);
    juce::AudioBuffer<float> b (mainChannels + sidechainChannels, total);
    for (int i = 0; i < total; ++i)
    {
        const auto t = (double) i / rate;
        const auto level = steps && ((int) (t * 2.0) % 2 == 1) ? voice * 4.0f : voice;
        const auto v = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t);
        const auto m = music * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * t);
        b.setSample (0, i, v);
        b.setSample (1, i, 0.9f * v);
        b.setSample (2, i, m);
        b.setSample (3, i, m);
    }
    return b;
}

/** Gain in dB from input to output over the last `seconds` of channel 0. */
double gainOverTail (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, double rate, double seconds)
{
    const auto tail = (int) (seconds * rate);
    const auto start = in.getNumSamples() - tail;
    return juce::Decibels::gainToDecibels ((double) out.getRMSLevel (0, start, tail) / in.getRMSLevel (0, start, tail));
}

void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < mainChannels; ++c)
    {
        int mismatches = 0, first = -1;
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                first = mismatches++ == 0 ? i : first;
        EXPECT_EQ (mismatches, 0) << "channel " << c << ", first at sample " << first;
    }
}

const Settings overMusic { { "levelMode", 1.0f }, { "target", -40.0f }, { "range", 12.0f } };
} // namespace

TEST_F (Lv2Host, FindsThePluginByItsUriInTheBundle)
{
    ASSERT_TRUE (bundlePath().endsWith ("TW Tolvo.lv2")) << bundlePath();
    ASSERT_NE (plugin, nullptr) << "no " << pluginUri << " in " << bundlePath();
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_get_uri (plugin)), pluginUri);
    EXPECT_TRUE (lilv_plugin_verify (plugin));

    auto* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "TW Tolvo");
    lilv_node_free (name);

    // The binary's name has a space; the manifest must still lead to the file.
    auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
    EXPECT_TRUE (juce::File (path).existsAsFile()) << path;
    EXPECT_EQ (juce::File (path).getFileName(), "libTW Tolvo.so");
    lilv_free (path);

    // Every feature the bundle requires is one this host offers.
    const juce::StringArray offered { LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength };
    auto* required = lilv_plugin_get_required_features (plugin);
    LILV_FOREACH (nodes, i, required)
    {
        const juce::String feature (lilv_node_as_uri (lilv_nodes_get (required, i)));
        EXPECT_TRUE (offered.contains (feature)) << feature;
    }
    lilv_nodes_free (required);

    // Every parameter is writable through patch messages under its ID.
    for (const auto* id : { "target", "levelMode", "range", "speed", "floor", "over", "inGain", "outGain", "bypass", "scFilter", "scListen", "delta" })
    {
        const auto uri = juce::String (pluginUri) + ":" + id;
        EXPECT_TRUE (lilv_world_ask (world, lilv_plugin_get_uri (plugin), node (LV2_PATCH__writable), node (uri.toRawUTF8()))) << uri;
    }
}

TEST_F (Lv2Host, PortsAndTheSidechainMarks)
{
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, node (LV2_CORE__AudioPort), node (LV2_CORE__InputPort), nullptr), 4u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, node (LV2_CORE__AudioPort), node (LV2_CORE__OutputPort), nullptr), 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, node (LV2_ATOM__AtomPort), node (LV2_CORE__InputPort), nullptr), 1u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, node (LV2_ATOM__AtomPort), node (LV2_CORE__OutputPort), nullptr), 1u);

    // Hosts keep the main signal out of ports marked as sidechain, and may leave
    // optional ones unconnected.
    const struct
    {
        const char* symbol;
        bool sidechain;
    } cases[] = { { "audio_in_1", false }, { "audio_in_2", false }, { "audio_in_3", true }, { "audio_in_4", true }, { "audio_out_1", false }, { "audio_out_2", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.symbol);
        const auto* p = port (c.symbol);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (lilv_port_has_property (plugin, p, node (isSideChainUri)), c.sidechain);
        EXPECT_EQ (lilv_port_has_property (plugin, p, node (LV2_CORE__connectionOptional)), c.sidechain);
    }
}

// A host's menu for a choice sends the scale point's value as the plain value;
// each must name what the processor makes of it.
TEST_F (Lv2Host, ScalePointsMatchTheProcessorsTexts)
{
    ASSERT_NE (plugin, nullptr);
    // The parameters are described beside the plug-in, in the files lilv reads lazily.
    lilv_world_load_resource (world, lilv_plugin_get_uri (plugin));
    TolvoAudioProcessor p;
    int points = 0;
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        const auto uri = juce::String (pluginUri) + ":" + ranged->getParameterID();
        auto* scalePoints = lilv_world_find_nodes (world, node (uri.toRawUTF8()), node (LV2_CORE__scalePoint), nullptr);
        LILV_FOREACH (nodes, i, scalePoints)
        {
            const auto* point = lilv_nodes_get (scalePoints, i);
            auto* label = lilv_world_get (world, point, node (LILV_NS_RDFS "label"), nullptr);
            auto* value = lilv_world_get (world, point, node (LILV_NS_RDF "value"), nullptr);
            ASSERT_TRUE (label != nullptr && value != nullptr) << uri;
            EXPECT_EQ (ranged->getText (ranged->convertTo0to1 (lilv_node_as_float (value)), 100), lilv_node_as_string (label)) << uri;
            lilv_node_free (label);
            lilv_node_free (value);
            ++points;
        }
        lilv_nodes_free (scalePoints);
    }
    // Level, Speed and the three switches.
    EXPECT_EQ (points, 2 + 3 + 3 * 2);
}

// The same input through the LV2 and through the processor itself, in blocks of
// 1 to 4096 samples: the wrapper adds nothing and loses nothing.
TEST_F (Lv2Host, RidesExactlyAsTheProcessor)
{
    ASSERT_NE (plugin, nullptr);
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        Lv2Instance lv2 (*this, plugin, rate, Sidechain::silent);
        ASSERT_TRUE (lv2.loaded());

        const auto input = voiceAndMusic (rate, 4.0, 0.02f, 0.0f, true);
        const auto out = lv2.render (input);
        expectSameSamples (out, renderDirectly (input, rate, 0));

        // Auto learns the voice and evens out its 12 dB steps: the output is not the input.
        EXPECT_GT (std::abs (gainOverTail (input, out, rate, 0.25)), 1.0);
    }
}

// Music on the sidechain ports holds the voice "over" dB above it; a host that
// routes nothing there, silent or unconnected, leaves the ride to the voice alone.
// The settings arrive as patch:Set messages, as hosts send automation.
TEST_F (Lv2Host, SidechainPortsDriveOverMusic)
{
    ASSERT_NE (plugin, nullptr);
    const double rate = 48000.0;
    // Voice at -33 dB (mean square) under music at -30 dB.
    const auto input = voiceAndMusic (rate, 10.0, 0.0316f, 0.0447f, false); // the trim has settled by the end

    // The ride measures both voice channels (the right one 0.9 of the left).
    const auto voiceDb = 10.0 * std::log10 (0.0316 * 0.0316 / 2.0 * (1.0 + 0.81) / 2.0);

    const struct
    {
        Sidechain mode;
        int referenceSidechain;
        double level; // Over music: -30 + 6 dB; alone: the Manual target
    } cases[] = { { Sidechain::fed, 2, -24.0 }, { Sidechain::silent, 0, -40.0 }, { Sidechain::unconnected, 0, -40.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.mode);
        Lv2Instance lv2 (*this, plugin, rate, c.mode);
        ASSERT_TRUE (lv2.loaded());
        const auto out = lv2.render (input, overMusic);

        expectSameSamples (out, renderDirectly (input, rate, c.referenceSidechain, overMusic));
        // 0.1 dB of the 1 kHz voice goes to the detector's high-pass.
        EXPECT_NEAR (gainOverTail (input, out, rate, 0.25), c.level - voiceDb + 0.1, 0.2);
    }
}

// What a DAW does when it saves a session and opens it again: state saved
// through the LV2 state interface, written as Turtle, read back and restored
// into a fresh instance.
TEST_F (Lv2Host, StateRestoresIntoASecondInstance)
{
    ASSERT_NE (plugin, nullptr);
    const double rate = 48000.0;
    const Settings settings { { "levelMode", 1.0f }, { "target", -27.5f }, { "range", 9.3f }, { "speed", 2.0f }, { "floor", -62.0f }, { "outGain", -7.9f }, { "scFilter", 333.0f } };

    std::string saved;
    {
        Lv2Instance first (*this, plugin, rate, Sidechain::silent);
        ASSERT_TRUE (first.loaded());
        juce::AudioBuffer<float> oneSample (mainChannels + sidechainChannels, 1);
        oneSample.clear();
        first.render (oneSample, settings); // one sample carries the messages
        saved = first.saveState();
    }
    EXPECT_NE (saved.find (pluginUri), std::string::npos) << saved;

    Lv2Instance second (*this, plugin, rate, Sidechain::silent);
    ASSERT_TRUE (second.loaded());
    ASSERT_TRUE (second.restoreState (saved)) << saved;

    const auto input = voiceAndMusic (rate, 3.0, 0.02f, 0.0f, true);
    const auto restored = second.render (input);
    expectSameSamples (restored, renderDirectly (input, rate, 0, settings));

    // And not by chance: the defaults ride differently.
    Lv2Instance fresh (*this, plugin, rate, Sidechain::silent);
    ASSERT_TRUE (fresh.loaded());
    EXPECT_GT (std::abs (gainOverTail (input, fresh.render (input), rate, 0.25) - gainOverTail (input, restored, rate, 0.25)), 2.0);
}

// Either the host's switch (the lv2:enabled port) or the plug-in's own Bypass
// bypasses, through the same soft bypass: a crossfade, then the input exactly.
// Neither undoes the other, and nothing is written back to the host block after block.
TEST_F (Lv2Host, HostSwitchAndBypassParameterEachBypass)
{
    ASSERT_NE (plugin, nullptr);
    const double rate = 48000.0;
    const auto input = voiceAndMusic (rate, 1.0, 0.02f, 0.0f, true);
    const auto crossfade = (int) (0.008 * rate);

    const struct
    {
        float enabled, bypass;
    } cases[] = { { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 0.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("enabled " + std::to_string (c.enabled) + ", bypass " + std::to_string (c.bypass));
        Lv2Instance lv2 (*this, plugin, rate, Sidechain::silent);
        ASSERT_TRUE (lv2.loaded());
        ASSERT_TRUE (lv2.setControl ("enabled", c.enabled));

        const auto out = lv2.render (input, { { "outGain", -12.0f }, { "bypass", c.bypass } });

        for (int ch = 0; ch < mainChannels; ++ch)
            for (int i = crossfade; i < input.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << ", sample " << i;

        EXPECT_TRUE (lv2.valuesSent().empty());
    }
}

// Host switch and Bypass both back on the same block: the ride fades back in over
// 8 ms. The switch lands on a peak of the tone, where a hard switch would jump by
// half the peak or more (the output gain is -12 dB, the ride within 6 dB).
TEST_F (Lv2Host, RideResumesWithoutAStepWhenBothComeBack)
{
    ASSERT_NE (plugin, nullptr);
    const double rate = 48000.0;
    const float peak = 0.1f;
    const int half = 24000; // a whole number of 1 kHz periods: a peak of the cosine

    juce::AudioBuffer<float> input (mainChannels + sidechainChannels, 2 * half);
    input.clear();
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < mainChannels; ++c)
            input.setSample (c, i, peak * (float) std::cos (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));

    Lv2Instance lv2 (*this, plugin, rate, Sidechain::silent);
    ASSERT_TRUE (lv2.loaded());
    ASSERT_TRUE (lv2.setControl ("enabled", 0.0f));
    juce::AudioBuffer<float> first (input.getNumChannels(), half), second (input.getNumChannels(), half);
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        first.copyFrom (c, 0, input, c, 0, half);
        second.copyFrom (c, 0, input, c, half, half);
    }
    const auto before = lv2.render (first, { { "outGain", -12.0f }, { "bypass", 1.0f } });
    ASSERT_TRUE (lv2.setControl ("enabled", 1.0f));
    const auto after = lv2.render (second, { { "bypass", 0.0f } });

    // Per sample the output may move as far as the tone does, plus the 8 ms ramp's
    // share of the distance between the ridden and the untouched signal.
    const auto toneStep = 2.0 * peak * std::sin (juce::MathConstants<double>::pi * 1000.0 / rate);
    const auto rampStep = peak / (0.008 * rate);
    float last = before.getSample (0, half - 1);
    double largest = 0.0;
    for (int i = 0; i < (int) (0.02 * rate); ++i)
    {
        largest = std::max (largest, (double) std::abs (after.getSample (0, i) - last));
        last = after.getSample (0, i);
    }
    EXPECT_LE (largest, toneStep + rampStep + 1.0e-4);

    // And the ride is back: the output is the voice ridden and 12 dB down.
    const auto tail = (int) (0.25 * rate);
    const auto gain = juce::Decibels::gainToDecibels (after.getRMSLevel (0, half - tail, tail) / second.getRMSLevel (0, half - tail, tail));
    EXPECT_NEAR (gain, -12.0, 6.5);
}

// A session saved with Bypass on opens bypassed, and stays so while the host's
// switch is on.
TEST_F (Lv2Host, BypassSavedOnStaysOnAfterRestore)
{
    ASSERT_NE (plugin, nullptr);
    const double rate = 48000.0;
    std::string saved;
    {
        Lv2Instance first (*this, plugin, rate, Sidechain::silent);
        ASSERT_TRUE (first.loaded());
        juce::AudioBuffer<float> oneSample (mainChannels + sidechainChannels, 1);
        oneSample.clear();
        first.render (oneSample, { { "bypass", 1.0f }, { "outGain", -12.0f } });
        saved = first.saveState();
    }

    Lv2Instance second (*this, plugin, rate, Sidechain::silent);
    ASSERT_TRUE (second.loaded());
    ASSERT_TRUE (second.restoreState (saved)) << saved;

    // 100 of the test's blocks.
    int total = 0;
    for (size_t b = 0; b < 100; ++b)
        total += blockSizes[b % std::size (blockSizes)];
    const auto input = voiceAndMusic (rate, (total + 0.5) / rate, 0.02f, 0.0f, true);
    ASSERT_EQ (input.getNumSamples(), total);
    const auto out = second.render (input);

    const auto crossfade = (int) (0.008 * rate);
    for (int c = 0; c < mainChannels; ++c)
        for (int i = crossfade; i < total; ++i)
            ASSERT_EQ (out.getSample (c, i), input.getSample (c, i)) << "channel " << c << ", sample " << i;
}

// A host asking for the values after loading or restoring gets the real ones,
// not the defaults its generic controls would otherwise show.
TEST_F (Lv2Host, HostAskingForValuesGetsTheRealOnes)
{
    ASSERT_NE (plugin, nullptr);
    const double rate = 48000.0;
    const Settings settings { { "levelMode", 1.0f }, { "target", -27.5f }, { "speed", 2.0f }, { "bypass", 1.0f }, { "scFilter", 333.0f } };

    Lv2Instance first (*this, plugin, rate, Sidechain::silent);
    ASSERT_TRUE (first.loaded());
    const auto loaded = first.askForValues();
    TolvoAudioProcessor defaults;
    for (auto* param : defaults.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID().toStdString();
        ASSERT_EQ (loaded.count (id), 1u) << id;
        EXPECT_FLOAT_EQ (loaded.at (id), ranged->convertFrom0to1 (ranged->getDefaultValue())) << id;
    }

    juce::AudioBuffer<float> oneSample (mainChannels + sidechainChannels, 1);
    oneSample.clear();
    first.render (oneSample, settings);
    const auto saved = first.saveState();

    // The second instance runs a while before the session's state arrives.
    Lv2Instance second (*this, plugin, rate, Sidechain::silent);
    ASSERT_TRUE (second.loaded());
    second.render (voiceAndMusic (rate, 0.1, 0.02f, 0.0f, false));
    ASSERT_TRUE (second.restoreState (saved)) << saved;

    const auto restored = second.askForValues();
    EXPECT_EQ (restored.size(), loaded.size());
    for (const auto& [id, value] : settings)
    {
        ASSERT_EQ (restored.count (id), 1u) << id;
        EXPECT_FLOAT_EQ (restored.at (id), value) << id;
    }
}

// The presets bundle, loaded beside the plug-in's as a host finds both in ~/.lv2:
// every preset is listed for the plug-in under its name and, restored through
// lilv, rides exactly as the processor with the preset's values, Out untouched.
TEST_F (Lv2Host, FactoryPresetsListAndRestoreThroughLilv)
{
    ASSERT_NE (plugin, nullptr);
    auto* presetsBundle = lilv_new_file_uri (world, nullptr, (juce::String (TOLVO_PRESETS_DIR) + "/TW Tolvo Presets.lv2/").toRawUTF8());
    lilv_world_load_bundle (world, presetsBundle);
    lilv_node_free (presetsBundle);

    auto* presets = lilv_plugin_get_related (plugin, node (LV2_PRESETS__Preset));
    ASSERT_NE (presets, nullptr);

    const double rate = 48000.0;
    const auto input = voiceAndMusic (rate, 3.0, 0.02f, 0.0f, true);
    int found = 0, programs = 0;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* uri = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, uri);
        auto* labels = lilv_world_find_nodes (world, uri, node (LILV_NS_RDFS "label"), nullptr);
        ASSERT_EQ (lilv_nodes_size (labels), 1u);
        const juce::String label (lilv_node_as_string (lilv_nodes_get_first (labels)));
        lilv_nodes_free (labels);
        EXPECT_TRUE (label.isNotEmpty()) << "a blank line in the host's preset menu";
        if (label == "Default")
        {
            ++programs; // the framework's entry for the plug-in's one program
            continue;
        }
        const auto* preset = tolvo::findFactoryPreset (label);
        ASSERT_NE (preset, nullptr) << label;
        ++found;

        // The user's Out, in a session saved before the preset is recalled.
        std::string session;
        {
            Lv2Instance first (*this, plugin, rate, Sidechain::silent);
            ASSERT_TRUE (first.loaded());
            juce::AudioBuffer<float> oneSample (mainChannels + sidechainChannels, 1);
            oneSample.clear();
            first.render (oneSample, { { "outGain", -7.5f } });
            session = first.saveState();
        }
        Lv2Instance instance (*this, plugin, rate, Sidechain::silent);
        ASSERT_TRUE (instance.loaded());
        ASSERT_TRUE (instance.restoreState (session));

        auto* state = lilv_state_new_from_world (world, &urids.mapData, uri);
        ASSERT_NE (state, nullptr) << label;
        lilv_state_restore (state, instance.get(), nullptr, nullptr, 0, nullptr);
        lilv_state_free (state);

        // The processor itself, given the same session and then the preset's
        // chunk: a preset that changes the look-ahead moves the latency the same
        // way, from the block after it is recalled.
        const auto rendered = instance.render (input);
        EXPECT_EQ (instance.latency(), (float) std::lround (preset->lookAhead * 0.001 * rate)) << label;
        TolvoAudioProcessor direct;
        ASSERT_TRUE (setLayout (direct, mainChannels, 0));
        direct.prepareToPlay (rate, maxBlock);
        setParam (direct, "outGain", -7.5f);
        const auto chunk = tolvo::factoryPresetState (*preset);
        direct.setStateInformation (chunk.getData(), (int) chunk.getSize());
        expectSameSamples (rendered, renderWith (direct, input, { std::begin (blockSizes), std::end (blockSizes) }));
    }
    lilv_nodes_free (presets);
    EXPECT_EQ (found, (int) tolvo::factoryPresets().size());
    EXPECT_EQ (programs, 1);
}

// A mono track with strict I/O in Ardour feeds the voice to the left input and
// digital silence to the right: the LV2 build then rides the voice exactly as
// the processor rides it on a mono bus, and the right output stays silent.
TEST_F (Lv2Host, MonoVoiceOnTheLeftInputRidesAsAMonoTrack)
{
    ASSERT_NE (plugin, nullptr);
    const double rate = 48000.0;
    const auto stereo = voiceAndMusic (rate, 6.0, 0.02f, 0.0f, true);
    juce::AudioBuffer<float> input (mainChannels + sidechainChannels, stereo.getNumSamples());
    input.clear();
    input.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());

    const Settings settings { { "levelMode", 1.0f }, { "target", -18.0f }, { "range", 12.0f } };
    Lv2Instance instance (*this, plugin, rate, Sidechain::silent);
    ASSERT_TRUE (instance.loaded());
    juce::AudioBuffer<float> oneSample (mainChannels + sidechainChannels, 1);
    oneSample.clear();
    instance.render (oneSample, settings);
    const auto ridden = instance.render (input);

    // The processor on a mono bus, with the same blocks after the same first sample.
    TolvoAudioProcessor mono;
    ASSERT_TRUE (setLayout (mono, 1, 0));
    mono.prepareToPlay (rate, maxBlock);
    for (const auto& [id, value] : settings)
        setParam (mono, id, value);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> first (1, 1);
    first.clear();
    mono.processBlock (first, midi);
    juce::AudioBuffer<float> expected (1, input.getNumSamples());
    for (int pos = 0, b = 0; pos < input.getNumSamples(); ++b)
    {
        const auto n = std::min (blockSizes[(size_t) b % std::size (blockSizes)], input.getNumSamples() - pos);
        juce::AudioBuffer<float> block (1, n);
        block.copyFrom (0, 0, input, 0, pos, n);
        mono.processBlock (block, midi);
        expected.copyFrom (0, pos, block, 0, 0, n);
        pos += n;
    }

    int differ = 0;
    for (int i = 0; i < input.getNumSamples(); ++i)
        differ += ridden.getSample (0, i) != expected.getSample (0, i) ? 1 : 0;
    EXPECT_EQ (differ, 0);
    EXPECT_EQ (ridden.getMagnitude (1, 0, ridden.getNumSamples()), 0.0f);
}

// JUCE reads the host's block bound from any numeric atom, and so must the
// silence behind unconnected sidechain ports (a Float bound left them reading
// null). A bound JUCE cannot hold as a block size is refused: no instance
// rather than one prepared for nonsense.
TEST_F (Lv2Host, BlockBoundOfAnyNumericTypeWithTheSidechainUnconnected)
{
    ASSERT_NE (plugin, nullptr);
    const double rate = 48000.0;
    const auto input = voiceAndMusic (rate, 2.0, 0.02f, 0.05f, true);
    const auto expected = renderDirectly (input, rate, 0, overMusic);

    const struct
    {
        const char* name;
        BlockBound bound;
        bool loads;
    } cases[] = {
        // Float first: no instance before it has made the silence.
        { "Float", BlockBound::of (LV2_ATOM__Float, (float) maxBlock), true },
        { "Double", BlockBound::of (LV2_ATOM__Double, (double) maxBlock), true },
        { "Int", BlockBound::of (LV2_ATOM__Int, (int32_t) maxBlock), true },
        { "Long", BlockBound::of (LV2_ATOM__Long, (int64_t) maxBlock), true },
        { "Float NaN", BlockBound::of (LV2_ATOM__Float, std::numeric_limits<float>::quiet_NaN()), false },
        { "Float -1", BlockBound::of (LV2_ATOM__Float, -1.0f), false },
        { "Int -512", BlockBound::of (LV2_ATOM__Int, (int32_t) -512), false },
        { "Long 2^40", BlockBound::of (LV2_ATOM__Long, (int64_t) 1 << 40), false },
        { "Double 1e12", BlockBound::of (LV2_ATOM__Double, 1.0e12), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        maxLength = c.bound;
        Lv2Instance lv2 (*this, plugin, rate, Sidechain::unconnected);
        ASSERT_EQ (lv2.loaded(), c.loads);
        if (c.loads)
            expectSameSamples (lv2.render (input, overMusic), expected);
    }
}

// A host may run a block longer than the bound it gave. With the sidechain
// unconnected it still reads silence, however long the block (the silence was
// as long as the bound, and JUCE copied on past its end), and the ride is the
// processor's own with no sidechain.
TEST_F (Lv2Host, BlockLongerThanTheBoundWithTheSidechainUnconnected)
{
    ASSERT_NE (plugin, nullptr);
    const double rate = 48000.0;
    const int bound = 512, longest = 1 << 20;
    maxLength = BlockBound::of (LV2_ATOM__Int, (int32_t) bound);

    const std::vector<int> sizes { bound, longest, 100, bound + 1 };
    const auto input = voiceAndMusic (rate, (bound + longest + 100 + bound + 1 + 0.5) / rate, 0.02f, 0.05f, true);
    Lv2Instance lv2 (*this, plugin, rate, Sidechain::unconnected, longest);
    ASSERT_TRUE (lv2.loaded());
    expectSameSamples (lv2.render (input, sizes, overMusic), renderDirectly (input, rate, 0, overMusic, sizes, bound));
}

// JUCE's decoder of the saved state string allocates whatever size the string
// begins with: a session with an absurd one aborted the host. Such a state is
// not restored; the instance keeps the settings it has.
TEST_F (Lv2Host, StateStringOfAnAbsurdSizeKeepsTheSettings)
{
    ASSERT_NE (plugin, nullptr);
    const double rate = 48000.0;
    std::string saved;
    {
        Lv2Instance first (*this, plugin, rate, Sidechain::silent);
        ASSERT_TRUE (first.loaded());
        juce::AudioBuffer<float> oneSample (mainChannels + sidechainChannels, 1);
        oneSample.clear();
        first.render (oneSample, { { "target", -31.0f }, { "range", 3.0f } });
        saved = first.saveState();
    }

    // The state property, as lilv writes it: "<bytes>.<JUCE's base64>".
    const auto key = saved.find ("StateString>");
    ASSERT_NE (key, std::string::npos) << saved;
    const auto open = saved.find ('"', key) + 1, close = saved.find ('"', open);
    ASSERT_NE (close, std::string::npos) << saved;
    const auto original = saved.substr (open, close - open);
    const auto dot = original.find ('.');
    ASSERT_NE (dot, std::string::npos) << original;
    const auto inflated = std::to_string (std::stoll (original.substr (0, dot)) + 1000) + original.substr (dot);

    const Settings own { { "target", -27.5f }, { "range", 9.0f }, { "speed", 2.0f }, { "scFilter", 333.0f } };
    for (const auto& text : { std::string ("-1.AAAA"), std::string ("4294967295.AAAA"), std::string ("3000000000.AAAA"),
                              std::string ("99999999999999999999.AAAA"), std::string ("no size"), inflated, original })
    {
        SCOPED_TRACE (text.substr (0, 40));
        Lv2Instance second (*this, plugin, rate, Sidechain::silent);
        ASSERT_TRUE (second.loaded());
        juce::AudioBuffer<float> oneSample (mainChannels + sidechainChannels, 1);
        oneSample.clear();
        second.render (oneSample, own);
        const auto kept = second.saveState();

        ASSERT_TRUE (second.restoreState (saved.substr (0, open) + text + saved.substr (close)));

        // The string as saved restores; none of the others changes a thing.
        if (text == original)
        {
            EXPECT_NE (second.saveState(), kept);
        }
        else
        {
            EXPECT_EQ (second.saveState(), kept);
        }
    }
}

// The wrapper's latency port is where LV2 hosts read the delay to make up for.
// A host sets the look-ahead through a patch message (or a restored state) while
// it runs; soon after, the port says how late the audio is, and it is.
TEST_F (Lv2Host, LatencyPortReportsTheLookAheadAndTheAudioIsThatLate)
{
    ASSERT_NE (plugin, nullptr);
    const auto* latencyPort = port ("latency");
    ASSERT_NE (latencyPort, nullptr);
    EXPECT_TRUE (lilv_port_is_a (plugin, latencyPort, node (LV2_CORE__OutputPort)));
    EXPECT_TRUE (lilv_port_is_a (plugin, latencyPort, node (LV2_CORE__ControlPort)));
    EXPECT_TRUE (lilv_port_has_property (plugin, latencyPort, node (LV2_CORE__reportsLatency)));

    constexpr int at = 3001;
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const float ms : { 0.0f, 10.0f, 20.0f })
        {
            SCOPED_TRACE (testing::Message() << ms << " ms at " << rate << " Hz");
            const auto latency = (int) std::lround (ms * rate / 1000.0);
            Lv2Instance lv2 (*this, plugin, rate, Sidechain::silent);
            ASSERT_TRUE (lv2.loaded());

            // The settings arrive with the first block; the host runs on in real
            // time and reads the port after each block.
            juce::AudioBuffer<float> silence (mainChannels, 512);
            silence.clear();
            lv2.render (silence, { { "lookAhead", ms }, { "range", 0.0f } });
            for (int waited = 0; waited < 3000 && lv2.latency() != (float) latency; waited += 5)
            {
                juce::Thread::sleep (5);
                lv2.render (silence);
            }
            for (int i = 0; i < 20; ++i)
                lv2.render (silence); // the fade over the change

            juce::AudioBuffer<float> input (mainChannels, at + latency + 4096);
            input.clear();
            input.setSample (0, at, 0.5f);
            input.setSample (1, at, 0.5f);
            const auto out = lv2.render (input);

            const auto reported = (int) lv2.latency();
            EXPECT_EQ (reported, latency);

            // Range 0: the input itself, exactly as late as reported.
            ASSERT_LT (at + reported, out.getNumSamples());
            for (int c = 0; c < mainChannels; ++c)
            {
                EXPECT_EQ (out.getSample (c, at + reported), 0.5f) << "channel " << c;
                EXPECT_EQ (out.getMagnitude (c, 0, at + reported), 0.0f) << "channel " << c;
            }
        }
    }
}
