#include "family/ShallowXml.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Chunk = std::vector<unsigned char>;

constexpr std::uint32_t magic = 0x21324356; // "VC2!"

// In ascending character-code order, the order of a fresh tree.
constexpr std::array<const char*, 13> parameterIds { "bypass", "delta", "floor", "inGain", "levelMode", "lookAhead", "outGain",
                                                     "over", "range", "scFilter", "scListen", "speed", "target" };

// A value for every parameter that differs from its default.
const std::array<std::pair<const char*, float>, 13> nonDefaults { { { "bypass", 1.0f },
                                                                    { "delta", 1.0f },
                                                                    { "floor", -67.0f },
                                                                    { "inGain", -7.5f },
                                                                    { "levelMode", 1.0f },
                                                                    { "lookAhead", 10.0f },
                                                                    { "outGain", 4.5f },
                                                                    { "over", 12.5f },
                                                                    { "range", 9.5f },
                                                                    { "scFilter", 300.0f },
                                                                    { "scListen", 1.0f },
                                                                    { "speed", 2.0f },
                                                                    { "target", -31.5f } } };

float plainValue (TolvoAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

void setPlainValue (TolvoAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void setNonDefaults (TolvoAudioProcessor& p)
{
    for (const auto& [id, value] : nonDefaults)
        setPlainValue (p, id, value);
}

struct Snapshot
{
    std::array<float, 13> values {};
    bool hasDark = false;
    juce::String dark;

    bool operator== (const Snapshot& other) const
    {
        // Bitwise, so that a stored NaN still compares equal to itself.
        return std::memcmp (values.data(), other.values.data(), sizeof (values)) == 0 && hasDark == other.hasDark && dark == other.dark;
    }
};

Snapshot snapshot (TolvoAudioProcessor& p)
{
    Snapshot s;
    for (size_t i = 0; i < parameterIds.size(); ++i)
        s.values[i] = plainValue (p, parameterIds[i]);

    s.hasDark = p.parameters.state.hasProperty ("darkMode");
    s.dark = p.parameters.state.getProperty ("darkMode").toString();
    return s;
}

void putLittleEndian (Chunk& chunk, size_t offset, std::uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        chunk[offset + i] = (unsigned char) ((v >> (8 * i)) & 0xff);
}

std::uint32_t readLittleEndian (const Chunk& chunk, size_t offset)
{
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= (std::uint32_t) chunk[offset + i] << (8 * i);
    return v;
}

// Header, text, trailing zero: the layout a host hands back.
Chunk chunkFromText (const std::string& text, std::optional<std::uint32_t> lengthField = {}, std::uint32_t magicField = magic)
{
    Chunk chunk (8 + text.size() + 1, 0);
    putLittleEndian (chunk, 0, magicField);
    putLittleEndian (chunk, 4, lengthField.value_or ((std::uint32_t) text.size()));
    std::copy (text.begin(), text.end(), chunk.begin() + 8);
    return chunk;
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::string paramXml (const char* id, const std::string& value)
{
    return "<PARAM id=\"" + std::string (id) + "\" value=\"" + value + "\"/>";
}

// Every parameter at its non-default value except those in `leaveOut`.
std::string stateXml (const std::string& root = "STATE",
                      const std::string& rootAttributes = {},
                      const std::vector<std::string>& leaveOut = {})
{
    std::string xml = declaration + " <" + root + rootAttributes + ">";
    for (const auto& [id, value] : nonDefaults)
        if (std::find (leaveOut.begin(), leaveOut.end(), id) == leaveOut.end())
            xml += paramXml (id, juce::String (value).toStdString());

    return xml + "</" + root + ">";
}

Chunk save (TolvoAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    return Chunk (bytes, bytes + block.getSize());
}

void load (TolvoAudioProcessor& p, const Chunk& chunk)
{
    p.setStateInformation (chunk.data(), (int) chunk.size());
}

void expectNonDefaults (TolvoAudioProcessor& p)
{
    for (const auto& [id, value] : nonDefaults)
        EXPECT_NEAR (plainValue (p, id), value, 1.0e-3f) << id;
}

// The acceptance rules for a stored chunk, decoded independently of the processor.
bool acceptable (const Chunk& chunk)
{
    if (chunk.size() <= 8 || readLittleEndian (chunk, 0) != magic)
        return false;

    const auto length = readLittleEndian (chunk, 4);
    if (length == 0)
        return false;

    const auto n = std::min<size_t> (length, chunk.size() - 8);
    const std::string text (chunk.begin() + 8, chunk.begin() + 8 + (std::ptrdiff_t) n);
    const auto* start = text.c_str();
    const auto xml = juce::parseXML (juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + n)));
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("STATE");
}

bool everyValueInRange (TolvoAudioProcessor& p)
{
    for (const auto* id : parameterIds)
    {
        const auto v = plainValue (p, id);
        const auto& range = p.parameters.getParameterRange (id);
        if (! std::isfinite (v) || v < range.start || v > range.end)
            return false;
    }
    return true;
}

// The theme falls back to the shared preference file, so no test may leave one behind.
class StateChunk : public ::testing::Test
{
protected:
    void SetUp() override { removePreferenceFolders(); }
    void TearDown() override { removePreferenceFolders(); }

    static void removePreferenceFolders()
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        home.getChildFile ("Velqorn").deleteRecursively();
        home.getChildFile ("Wemble").deleteRecursively();
    }

    static void writeSharedDarkMode (bool dark)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Velqorn/Plugins.settings");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (declaration + "\n<PROPERTIES>\n  <VALUE name=\"darkMode\" val=\"" + (dark ? "1" : "0") + "\"/>\n</PROPERTIES>\n");
    }
};
} // namespace

TEST_F (StateChunk, RoundTripKeepsEveryValueAndTheTheme)
{
    TolvoAudioProcessor source;
    setNonDefaults (source);
    source.parameters.state.setProperty ("darkMode", true, nullptr);

    TolvoAudioProcessor restored;
    ASSERT_FALSE (restored.themeState().isDark());
    load (restored, save (source));

    expectNonDefaults (restored);
    EXPECT_TRUE (restored.themeState().isDark());

    // The chunk's own "levelMode" wins over the rule for old states: Auto stays Auto.
    TolvoAudioProcessor fresh;
    TolvoAudioProcessor manual;
    setPlainValue (manual, "levelMode", 1.0f);
    load (manual, save (fresh));
    EXPECT_EQ (plainValue (manual, "levelMode"), 0.0f);
}

TEST_F (StateChunk, SavedChunkLayout)
{
    TolvoAudioProcessor p;
    setNonDefaults (p);

    // Whatever the block held before is replaced.
    juce::MemoryBlock block (1000, false);
    block.fillWith (0xab);
    p.getStateInformation (block);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const Chunk chunk (bytes, bytes + block.getSize());

    ASSERT_GT (chunk.size(), 9u);
    EXPECT_EQ (std::string (chunk.begin(), chunk.begin() + 4), "VC2!");
    EXPECT_EQ (readLittleEndian (chunk, 0), magic);
    EXPECT_EQ (readLittleEndian (chunk, 4), chunk.size() - 9);
    EXPECT_EQ (chunk.back(), 0);

    const std::string text (chunk.begin() + 8, chunk.end() - 1);
    EXPECT_EQ (text.rfind (declaration + " <STATE", 0), 0u) << text;
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);

    // A fresh tree lists its children in ID order, "id" before "value".
    size_t position = 0;
    for (const auto* id : parameterIds)
    {
        const auto found = text.find ("<PARAM id=\"" + std::string (id) + "\" value=\"", position);
        ASSERT_NE (found, std::string::npos) << id;
        position = found;
    }

    // Values are plain: dB, Hz, choice index, 0 or 1.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_FALSE (xml->hasAttribute ("darkMode"));
    EXPECT_EQ (xml->getNumChildElements(), 13);
    for (const auto& [id, value] : nonDefaults)
    {
        const auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_NEAR (child->getDoubleAttribute ("value"), value, 1.0e-3) << id;
    }

    // The theme toggle puts its choice into the saved root.
    p.themeState().toggle();
    const auto dark = save (p);
    const auto darkXml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (dark.data()) + 8, (int) dark.size() - 9));
    ASSERT_NE (darkXml, nullptr);
    EXPECT_EQ (darkXml->getStringAttribute ("darkMode"), "1");
}

TEST_F (StateChunk, StateWithoutLevelModeLoadsAsManual)
{
    TolvoAudioProcessor p;
    ASSERT_EQ (plainValue (p, "levelMode"), 0.0f);

    load (p, chunkFromText (stateXml ("STATE", {}, { "levelMode" })));

    EXPECT_EQ (plainValue (p, "levelMode"), 1.0f);
    EXPECT_EQ (p.parameters.getParameter ("levelMode")->getValue(), 1.0f);
    EXPECT_NEAR (plainValue (p, "target"), -31.5f, 1.0e-3f);
    EXPECT_NEAR (plainValue (p, "scFilter"), 300.0f, 1.0e-3f);
}

TEST_F (StateChunk, MalformedAndForeignChunks)
{
    const auto good = stateXml();
    const auto goodChunk = chunkFromText (good);

    Chunk eightBytes (goodChunk.begin(), goodChunk.begin() + 8);

    Chunk wrongMagic = goodChunk;
    wrongMagic[3] = '?';

    // Only the bytes present count; the trailing zero byte is gone as well.
    Chunk longerThanData (goodChunk.begin(), goodChunk.end() - 1);
    putLittleEndian (longerThanData, 4, (std::uint32_t) good.size() + 500);

    Chunk maximalLength (goodChunk.begin(), goodChunk.end() - 1);
    putLittleEndian (maximalLength, 4, 0xffffffffu);

    Chunk cutDocument (goodChunk.begin(), goodChunk.begin() + 8 + (std::ptrdiff_t) good.size() / 2);
    putLittleEndian (cutDocument, 4, (std::uint32_t) good.size());

    const struct
    {
        const char* name;
        Chunk chunk;
        bool loads;
    } cases[] = {
        { "empty", {}, false },
        { "eight bytes", eightBytes, false },
        { "wrong magic", wrongMagic, false },
        { "length zero", chunkFromText (good, 0u), false },
        { "length larger than the data", longerThanData, true },
        { "length 0xffffffff", maximalLength, true },
        { "length cuts the document", chunkFromText (good, (std::uint32_t) good.size() / 2), false },
        { "data cuts the document", cutDocument, false },
        { "not XML", chunkFromText ("VC2! this is no XML at all"), false },
        { "root in lower case", chunkFromText (stateXml ("state")), true },
        { "root in mixed case", chunkFromText (stateXml ("StAtE")), true },
        { "root of another name", chunkFromText (stateXml ("STATES")), false },
        { "root named PARAM", chunkFromText (stateXml ("PARAM")), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TolvoAudioProcessor p;
        p.parameters.state.setProperty ("darkMode", true, nullptr);
        const auto before = snapshot (p);

        load (p, c.chunk);

        if (c.loads)
        {
            expectNonDefaults (p);
            EXPECT_FALSE (p.parameters.state.hasProperty ("darkMode"));
        }
        else
        {
            EXPECT_TRUE (snapshot (p) == before);
        }
    }

    TolvoAudioProcessor p;
    const auto before = snapshot (p);
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (goodChunk.data(), -1);
    EXPECT_TRUE (snapshot (p) == before);
}

TEST_F (StateChunk, MissingParametersKeepTheirCurrentValue)
{
    TolvoAudioProcessor p;
    setPlainValue (p, "scFilter", 300.0f);
    setPlainValue (p, "range", 2.0f);
    ASSERT_NEAR (plainValue (p, "scFilter"), 300.0f, 1.0e-3f);

    // No "scFilter" child; "range" has no value, so it takes its default;
    // an unknown child is carried along and changes nothing.
    const std::string xml = declaration + " <STATE>" + paramXml ("target", "-12.5") + "<PARAM id=\"range\"/>"
                            + paramXml ("unknown", "5") + paramXml ("levelMode", "0") + "</STATE>";
    load (p, chunkFromText (xml));

    EXPECT_NEAR (plainValue (p, "scFilter"), 300.0f, 1.0e-3f);
    EXPECT_NEAR (plainValue (p, "target"), -12.5f, 1.0e-3f);
    EXPECT_NEAR (plainValue (p, "range"), 6.0f, 1.0e-3f);
    EXPECT_EQ (plainValue (p, "levelMode"), 0.0f);

    // The saved tree again holds a child for every parameter.
    const auto text = save (p);
    const auto saved = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (text.data()) + 8, (int) text.size() - 9));
    ASSERT_NE (saved, nullptr);
    for (const auto* id : parameterIds)
        EXPECT_NE (saved->getChildByAttribute ("id", id), nullptr) << id;
}

TEST_F (StateChunk, StoredThemeWinsOverTheSharedPreference)
{
    const struct
    {
        bool sharedDark;
        const char* stored; // nullptr: no "darkMode" in the chunk
        bool expectDark;
    } cases[] = {
        { false, "1", true },
        { false, "0", false },
        { false, nullptr, false },
        { true, "0", false },
        { true, "1", true },
        { true, nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("shared ") + (c.sharedDark ? "dark" : "light") + ", stored " + (c.stored != nullptr ? c.stored : "none"));
        writeSharedDarkMode (c.sharedDark);

        TolvoAudioProcessor p;
        // A theme chosen before the load must not survive a chunk without one.
        p.parameters.state.setProperty ("darkMode", ! c.expectDark, nullptr);

        const auto attributes = c.stored != nullptr ? std::string (" darkMode=\"") + c.stored + "\"" : std::string();
        load (p, chunkFromText (stateXml ("STATE", attributes)));

        EXPECT_EQ (p.themeState().isDark(), c.expectDark);
        EXPECT_EQ (p.themeState().getFallbackDark(), c.sharedDark);
        EXPECT_EQ (p.parameters.state.hasProperty ("darkMode"), c.stored != nullptr);
    }
}

TEST_F (StateChunk, RandomAndMutatedChunksAreHarmless)
{
    std::mt19937 rng (0x70170);
    auto below = [&rng] (size_t n) { return n == 0 ? size_t (0) : std::uniform_int_distribution<size_t> (0, n - 1) (rng); };

    std::vector<Chunk> seeds;
    {
        TolvoAudioProcessor source;
        seeds.push_back (save (source));
        setNonDefaults (source);
        source.parameters.state.setProperty ("darkMode", true, nullptr);
        seeds.push_back (save (source));
        seeds.push_back (chunkFromText (stateXml ("state", " darkMode=\"0\"", { "levelMode", "scFilter" })));
    }

    const std::array<const char*, 5> roots { "STATE", "state", "StAtE", "STATES", "PARAM" };
    const std::array<const char*, 4> tags { "PARAM", "PARAM", "param", "OTHER" };
    const std::array<const char*, 5> strangeIds { "levelmode", "LEVELMODE", "nothing", "", "target " };
    const std::array<const char*, 12> strangeValues { "nan", "-nan", "inf", "-inf", "1e999", "-1e999", "abc", "", " 5 ", "0x10", "1", "0" };
    const std::array<const char*, 6> darkValues { "1", "0", "true", "yes", "", "2" };

    auto randomXml = [&]
    {
        std::string xml = below (4) != 0 ? declaration + " " : std::string();
        const std::string root = roots[below (roots.size())];
        xml += "<" + root;
        if (below (2) != 0)
            xml += std::string (" darkMode=\"") + darkValues[below (darkValues.size())] + "\"";
        xml += ">";

        for (size_t n = below (16); n > 0; --n)
        {
            const std::string tag = tags[below (tags.size())];
            const std::string id = below (5) != 0 ? parameterIds[below (parameterIds.size())] : strangeIds[below (strangeIds.size())];
            xml += "<" + tag + " id=\"" + id + "\"";
            if (below (8) != 0)
            {
                const auto value = below (3) != 0 ? juce::String (std::uniform_real_distribution<double> (-2000.0, 2000.0) (rng)).toStdString()
                                                  : std::string (strangeValues[below (strangeValues.size())]);
                xml += " value=\"" + value + "\"";
            }
            xml += below (6) != 0 ? "/>" : "><PARAM id=\"target\" value=\"-10\"/></" + tag + ">";
        }
        return xml + "</" + root + ">";
    };

    auto mutate = [&] (Chunk c)
    {
        switch (below (6))
        {
            case 0: // bit flips
                for (size_t n = 1 + below (8); n > 0 && ! c.empty(); --n)
                    c[below (c.size())] ^= (unsigned char) (1u << below (8));
                break;
            case 1: // truncation
                c.resize (below (c.size() + 1));
                break;
            case 2: // a length field larger than the data, or any length at all
                if (c.size() >= 8)
                    putLittleEndian (c, 4, below (2) != 0 ? (std::uint32_t) (c.size() - 8 + 1 + below (1000)) : (std::uint32_t) rng());
                break;
            case 3: // random bytes written over the text
                for (size_t n = 1 + below (4); n > 0 && c.size() > 8; --n)
                    c[8 + below (c.size() - 8)] = (unsigned char) below (256);
                break;
            case 4: // random bytes inserted into the text
                if (c.size() > 8)
                    c.insert (c.begin() + 8 + (std::ptrdiff_t) below (c.size() - 8), 1 + below (8), (unsigned char) below (256));
                break;
            default: // truncated with a length field that still claims the whole text
            {
                const auto length = c.size() >= 8 ? readLittleEndian (c, 4) : 0u;
                c.resize (below (c.size() + 1));
                if (c.size() >= 8)
                    putLittleEndian (c, 4, length);
                break;
            }
        }
        return c;
    };

    TolvoAudioProcessor p;
    int accepted = 0, rejected = 0, changedByRejected = 0, outOfRange = 0;
    int firstChange = -1, firstOutOfRange = -1;

    for (int i = 0; i < 4000; ++i)
    {
        Chunk chunk;
        switch (i % 4)
        {
            case 0:
                chunk = mutate (seeds[below (seeds.size())]);
                break;
            case 1:
                chunk = chunkFromText (randomXml());
                break;
            case 2:
                chunk = mutate (chunkFromText (randomXml()));
                break;
            default:
                chunk.resize (below (48));
                for (auto& b : chunk)
                    b = (unsigned char) below (256);
                if (chunk.size() >= 4 && below (2) != 0)
                    putLittleEndian (chunk, 0, magic);
                break;
        }

        const auto before = snapshot (p);
        load (p, chunk);

        if (acceptable (chunk))
        {
            ++accepted;
            if (! everyValueInRange (p) && outOfRange++ == 0)
                firstOutOfRange = i;
        }
        else
        {
            ++rejected;
            if (! (snapshot (p) == before) && changedByRejected++ == 0)
                firstChange = i;
        }

        // Whatever was loaded must save into a chunk that loads again.
        if (i % 200 == 0)
        {
            ASSERT_TRUE (acceptable (save (p))) << "after chunk " << i;
        }
    }

    EXPECT_EQ (changedByRejected, 0) << "first at chunk " << firstChange;
    EXPECT_EQ (outOfRange, 0) << "first at chunk " << firstOutOfRange;

    // Both branches were really exercised.
    EXPECT_GT (accepted, 200);
    EXPECT_GT (rejected, 200);
}

// A value that is no number is missing (the default); an infinite one is as far
// as the range goes, which is what the framework does with any value past an end.
TEST_F (StateChunk, NonFiniteValuesReadAsDefaultOrRangeEnd)
{
    const struct
    {
        const char* stored;
        float expectedTarget; // "target": -40 ... -6, default -20
    } cases[] = {
        { "nan", -20.0f },
        { "-nan", -20.0f },
        { "inf", -6.0f },
        { "-inf", -40.0f },
        { "1e999", -6.0f },
        { "-1e999", -40.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        TolvoAudioProcessor p;
        load (p, chunkFromText (declaration + " <STATE>" + paramXml ("target", c.stored) + "</STATE>"));
        EXPECT_EQ (plainValue (p, "target"), c.expectedTarget);

        // What it saves back is a number, not the text it was given.
        TolvoAudioProcessor again;
        load (again, save (p));
        EXPECT_EQ (plainValue (again, "target"), c.expectedTarget);
    }
}

TEST_F (StateChunk, RootInAnyCaseSavesBackAsSTATE)
{
    for (const char* root : { "state", "StAtE" })
    {
        SCOPED_TRACE (root);
        TolvoAudioProcessor p;
        load (p, chunkFromText (stateXml (root)));
        expectNonDefaults (p);
        EXPECT_EQ (p.parameters.state.getType().toString(), "STATE");

        const auto chunk = save (p);
        const std::string text (chunk.begin() + 8, chunk.end());
        EXPECT_NE (text.find ("<STATE"), std::string::npos) << text;
        EXPECT_EQ (text.find ("<state"), std::string::npos) << text;

        // The tree is still the one the parameters follow.
        setPlainValue (p, "target", -12.0f);
        TolvoAudioProcessor again;
        load (again, save (p));
        EXPECT_EQ (plainValue (again, "target"), -12.0f);
    }
}

//==============================================================================
namespace
{
std::string repeated (const std::string& s, size_t times)
{
    std::string out;
    out.reserve (s.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += s;
    return out;
}

// How deep JUCE's parser nests the elements it read (text is no element): the root is 1.
int depthOf (const juce::XmlElement& e)
{
    int deepest = 0;
    for (const auto* child : e.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, depthOf (*child));
    return deepest + 1;
}
} // namespace

// A project from someone else may hold a chunk built to run the recursive XML
// parser out of stack (the host dies), to keep it busy for seconds or for
// ever. Such a chunk is no state of ours: it is refused and the settings stay.
TEST_F (StateChunk, DeeplyNestedOrEndlessChunksAreRefusedAndChangeNothing)
{
    const auto params = [] (const char* id) { return paramXml (id, "-12"); };

    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        // 50,000 levels, 350 KB: the chunk that overflowed the stack.
        { "50,000 STATE elements", declaration + " " + repeated ("<STATE>", 50000) },
        { "closed again", declaration + " " + repeated ("<STATE>", 50000) + repeated ("</STATE>", 50000) },
        { "deep inside a real state", declaration + " <STATE>" + params ("target") + repeated ("<PARAM id=\"target\" value=\"-12\">", 20000)
                                          + repeated ("</PARAM>", 20000) + "</STATE>" },
        { "deep with a leaf", declaration + " <STATE>" + repeated ("<a x='1'>", 10000) + params ("target") + repeated ("</a>", 10000) + "</STATE>" },
        // Elements a DTD's entity would expand into, out of sight of any count of tags.
        { "entities from a DTD", "<!DOCTYPE STATE [<!ENTITY d \"<a><a><a></a></a></a>\">]><STATE>&d;&d;</STATE>" },
        // JUCE's parser never returns from an instruction followed by text inside an element.
        { "instruction before text", declaration + " <STATE><?pi?>x</STATE>" },
        // A comment closed early by a careless reader hides the real nesting.
        { "comment that looks closed", "<STATE><a><!--></a></a>-->" + repeated ("<a>", 10000) + repeated ("</a>", 10000) + "</a></STATE>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TolvoAudioProcessor p;
        setNonDefaults (p);
        p.parameters.state.setProperty ("darkMode", true, nullptr);
        const auto before = snapshot (p);

        load (p, chunkFromText (c.text));
        EXPECT_TRUE (snapshot (p) == before);
    }

    // A harmless sub-tree a later version might add still loads.
    TolvoAudioProcessor p;
    load (p, chunkFromText (declaration + " <STATE><EXTRA><MORE><PARAM id=\"x\" value=\"1\"/></MORE></EXTRA>" + params ("target") + "</STATE>"));
    EXPECT_EQ (plainValue (p, "target"), -12.0f);
}

// The depth check reads the text as JUCE's parser does: whatever it lets through
// parses no deeper than allowed, however the tags, quotes, comments and CDATA
// fall. Random documents from fragments chosen to confuse a tag counter.
TEST (ShallowXml, WhatPassesIsNeverDeeperThanAllowed)
{
    const std::array<const char*, 24> fragments { "<a>", "</a>", "<a/>", "<b x=\"1\">", "<b x='/>'>", "</b>", "<!--", "-->", "<!-->",
                                                  "<?", "?>", "<?>", "\"", "'", " y=\"", "&amp;", "&lt;", "&#60;", "&x;", "<![CDATA[",
                                                  "]]>", "text", " ", "<a x=\"</a>\">" };
    std::mt19937 rng (0x5ea1);
    constexpr int limit = 3;
    int passed = 0;

    for (int i = 0; i < 50000; ++i)
    {
        std::string text = "<r>";
        for (size_t n = 1 + rng() % 12; n > 0; --n)
            text += fragments[rng() % fragments.size()];
        text += "</r>";

        if (! family::isShallowXml (text.data(), text.size(), limit))
            continue;

        ++passed;
        if (const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size())))
        {
            ASSERT_LE (depthOf (*xml), limit) << text;
        }
    }

    EXPECT_GT (passed, 500);
}

TEST (ShallowXml, OurOwnDocumentsPass)
{
    TolvoAudioProcessor p;
    p.parameters.state.setProperty ("darkMode", true, nullptr);
    p.parameters.state.setProperty ("odd", "<\"&'>\x01 \xc3\xa9", nullptr);
    const auto chunk = save (p);
    EXPECT_TRUE (family::isShallowXml (reinterpret_cast<const char*> (chunk.data()) + 8, chunk.size() - 8, 2));

    // Pretty-printed, with comments and an XML value, as a preference file may be.
    const std::string pretty = declaration + "\n<!-- kept by hand -->\n<PROPERTIES>\n  <VALUE name=\"a\" val=\"1\"/>\n"
                                             "  <VALUE name=\"b\"><X y='2'><![CDATA[<z>]]></X></VALUE>\n</PROPERTIES>\n";
    EXPECT_TRUE (family::isShallowXml (pretty.data(), pretty.size(), 3));
    EXPECT_FALSE (family::isShallowXml (pretty.data(), pretty.size(), 2));
}

//==============================================================================
// Look-ahead came after states were first saved.

namespace
{
// A state as saved before Look-ahead: every other parameter at its non-default value.
std::string stateBeforeLookAhead() { return stateXml ("STATE", {}, { "lookAhead" }); }

void expectNonDefaultsBesideLookAhead (TolvoAudioProcessor& p)
{
    for (const auto& [id, value] : nonDefaults)
        if (std::string (id) != "lookAhead")
        {
            EXPECT_NEAR (plainValue (p, id), value, 1.0e-3f) << id;
        }
}
} // namespace

TEST_F (StateChunk, StateWithoutLookAheadLoadsWithItOff)
{
    // The instance had it on; a project saved before it existed knows nothing of
    // latency, so it plays as it always did.
    TolvoAudioProcessor p;
    setPlainValue (p, "lookAhead", 10.0f);
    ASSERT_NEAR (plainValue (p, "lookAhead"), 10.0f, 1.0e-3f);

    load (p, chunkFromText (stateBeforeLookAhead()));
    EXPECT_EQ (plainValue (p, "lookAhead"), 0.0f);
    EXPECT_EQ (p.parameters.getParameter ("lookAhead")->getValue(), 0.0f);
    expectNonDefaultsBesideLookAhead (p);

    // Its own value, when the state has one, wins.
    load (p, chunkFromText (declaration + " <STATE>" + paramXml ("lookAhead", "12.5") + "</STATE>"));
    EXPECT_NEAR (plainValue (p, "lookAhead"), 12.5f, 1.0e-3f);
    expectNonDefaultsBesideLookAhead (p);
}

TEST_F (StateChunk, LookAheadOnAddsOneParamAndChangesNothingElse)
{
    const auto savedXml = [] (TolvoAudioProcessor& p)
    {
        const auto chunk = save (p);
        return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (chunk.data()) + 8, (int) chunk.size() - 9));
    };

    // The same settings, Look-ahead at 10 ms and off; and as saved before it existed.
    TolvoAudioProcessor on, off;
    setNonDefaults (on);
    setNonDefaults (off);
    setPlainValue (off, "lookAhead", 0.0f);
    ASSERT_NEAR (plainValue (on, "lookAhead"), 10.0f, 1.0e-3f);
    auto withOn = savedXml (on), withOff = savedXml (off);
    const auto before = juce::parseXML (juce::String (stateBeforeLookAhead()));
    ASSERT_TRUE (withOn != nullptr && withOff != nullptr && before != nullptr);

    // Exactly one child for it, a PARAM holding the plain milliseconds.
    std::vector<juce::XmlElement*> found;
    for (auto* child : withOn->getChildIterator())
        if (child->getStringAttribute ("id") == "lookAhead")
            found.push_back (child);
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0]->getTagName(), "PARAM");
    EXPECT_NEAR (found[0]->getDoubleAttribute ("value"), 10.0, 1.0e-3);
    withOn->removeChildElement (found[0], true);

    // The rest is every other parameter as a state held them before, the same
    // as with it off.
    if (auto* offChild = withOff->getChildByAttribute ("id", "lookAhead"))
        withOff->removeChildElement (offChild, true);
    EXPECT_TRUE (withOn->isEquivalentTo (withOff.get(), false)) << withOn->toString() << "\n"
                                                                << withOff->toString();
    ASSERT_EQ (withOn->getNumChildElements(), before->getNumChildElements());
    for (auto* child : before->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        const auto* saved = withOn->getChildByAttribute ("id", id);
        ASSERT_NE (saved, nullptr) << id;
        EXPECT_EQ (saved->getTagName(), "PARAM") << id;
        EXPECT_NEAR (saved->getDoubleAttribute ("value"), child->getDoubleAttribute ("value"), 1.0e-3) << id;
    }

    // And it comes back.
    TolvoAudioProcessor restored;
    load (restored, save (on));
    expectNonDefaults (restored);
}
