/*
 * Pins what a host can read from a processor: its parameters, identity and bus layouts. The
 * parameter tests compare a live processor with a table whose row order is part of the check, then
 * push text and normalised values through the same parameters and read back the stored value. The
 * bus tests ask about candidate layouts without applying them. Each test builds its own processor,
 * so a value set in one cannot reach another.
 */
#include "plugin/PluginProcessor.h"
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

namespace
{
// One row per parameter, in real units rather than the normalised 0 to 1. Switches and choices are
// numbers too: "speed" runs from 0 to 2 and its default 1 reads "Medium".
struct Expected
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
    // The default as displayed, without its unit, which is expected separately in the label:
    // "-20.0" and "dB".
    const char* text;
    const char* label;
};

// What the host sees, in the order it sees it.
const Expected layout[] = {
    { "target", "Target", -40.0f, -6.0f, -20.0f, "-20.0", "dB" },
    { "levelMode", "Level", 0.0f, 1.0f, 0.0f, "Auto", "" },
    { "range", "Range", 0.0f, 12.0f, 6.0f, "6.0", "dB" },
    { "speed", "Speed", 0.0f, 2.0f, 1.0f, "Medium", "" },
    { "floor", "Ignore Below", -80.0f, -30.0f, -55.0f, "-55", "dB" },
    { "over", "Over Music", -12.0f, 24.0f, 6.0f, "6.0", "dB" },
    { "inGain", "Input Gain", -24.0f, 24.0f, 0.0f, "0.0", "dB" },
    { "outGain", "Output Gain", -24.0f, 24.0f, 0.0f, "0.0", "dB" },
    { "bypass", "Bypass", 0.0f, 1.0f, 0.0f, "Off", "" },
    { "scFilter", "Sidechain Filter", 20.0f, 1000.0f, 20.0f, "20", "Hz" },
    { "scListen", "Sidechain Listen", 0.0f, 1.0f, 0.0f, "Off", "" },
    { "delta", "Delta", 0.0f, 1.0f, 0.0f, "Off", "" },
    { "lookAhead", "Look-ahead", 0.0f, 20.0f, 0.0f, "0.0", "ms" },
};

juce::RangedAudioParameter& param (TolvoAudioProcessor& p, const char* id)
{
    auto* r = p.parameters.getParameter (id);
    EXPECT_NE (r, nullptr) << id;
    return *r;
}

// Builds one main input and one main output only. A caller that wants a sidechain appends it
// afterwards, which makes it input bus 1.
juce::AudioProcessor::BusesLayout buses (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (Parameters, LayoutAsTheHostSeesIt)
{
    TolvoAudioProcessor p;
    const auto& params = p.getParameters();
    // Stops the test on a count mismatch, because the loop indexes both lists together. A new
    // parameter therefore needs a row at its own position in the table.
    ASSERT_EQ ((size_t) params.size(), std::size (layout));

    for (size_t i = 0; i < std::size (layout); ++i)
    {
        const auto& e = layout[i];
        SCOPED_TRACE (e.id);
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->getParameterID(), e.id);
        EXPECT_EQ (r->getVersionHint(), 1);
        EXPECT_EQ (r->getName (100), e.name);
        EXPECT_EQ (r->getLabel(), e.label);
        EXPECT_FLOAT_EQ (r->getNormalisableRange().start, e.minimum);
        EXPECT_FLOAT_EQ (r->getNormalisableRange().end, e.maximum);
        // The default comes back normalised, so it is converted before being compared with the
        // table's real units.
        EXPECT_FLOAT_EQ (r->convertFrom0to1 (r->getDefaultValue()), e.defaultValue);
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (e.id)->load(), e.defaultValue);
        EXPECT_EQ (r->getCurrentValueAsText(), e.text);
        EXPECT_TRUE (r->isAutomatable());
        EXPECT_FALSE (r->isMetaParameter());
    }

    // Compares addresses: the host's bypass must be the listed parameter itself, not a second one
    // with the same value.
    EXPECT_EQ (p.getBypassParameter(), &param (p, "bypass"));
}

// Typed text becomes a normalised value, is set as a host would set it, and is then read back as
// both number and text. For "target", "-19.8" is stored as -20 and shown as "-20.0".
TEST (Parameters, TextFormsAndSnapping)
{
    TolvoAudioProcessor p;

    struct Typed
    {
        const char* id;
        const char* typed;
        // In real units; for a choice this is the entry's index, so "Fast" is 2.
        float stored;
        const char* shown;
    } cases[] = {
        { "target", "-19.8", -20.0f, "-20.0" }, // nearest 0.5 step
        { "floor", "-29", -30.0f, "-30" }, // clamped to the range end
        { "range", "3.04 dB", 3.0f, "3.0" },
        { "scFilter", "120", 120.0f, "120" },
        { "speed", "Fast", 2.0f, "Fast" },
        { "levelMode", "Manual", 1.0f, "Manual" },
        { "delta", "On", 1.0f, "On" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& r = param (p, c.id);
        r.setValueNotifyingHost (r.getValueForText (c.typed));
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (c.id)->load(), c.stored);
        EXPECT_EQ (r.getCurrentValueAsText(), c.shown);
    }
}

// With an unskewed range from 20 to 1000 Hz the midpoint would be 510 Hz, so this fails if the
// skew is lost.
TEST (Parameters, SidechainFilterSkewPutsHundredTwentyHertzInTheMiddle)
{
    TolvoAudioProcessor p;
    auto& f = param (p, "scFilter");
    EXPECT_NEAR (f.convertFrom0to1 (0.5f), 120.0f, 0.05f);

    // A host's normalised value is mapped back without snapping to the step.
    f.setValueNotifyingHost (0.5f);
    EXPECT_NEAR (p.parameters.getRawParameterValue ("scFilter")->load(), 120.0f, 0.05f);
    EXPECT_NEAR (f.convertTo0to1 (1000.0f), 1.0f, 1.0e-6f);
}

TEST (Identity, WhatTheHostIsTold)
{
    TolvoAudioProcessor p;
    EXPECT_EQ (p.getName(), "TW Tolvo");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default"); // hosts list it: never a blank line
    EXPECT_STREQ (p.ioOutputId(), "outGain");
    // Identity again: the accessor must hand out the processor's own state, not a copy.
    EXPECT_EQ (&p.ioState(), &p.parameters);
    EXPECT_EQ (&p.ioStage(), &ProcessorProbe::io (p));

    // Asserted rather than expected, since the lines below dereference buses by index.
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    // The sidechain starts disabled but still has stereo as the layout it takes by default.
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);

    // Selecting the one program changes nothing.
    auto& target = param (p, "target");
    // Moves the target off its default of -20, so that a program change that reset the parameters
    // would show.
    target.setValueNotifyingHost (target.convertTo0to1 (-12.0f));
    p.setCurrentProgram (0);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("target")->load(), -12.0f);
}

// The main input and output must match and be mono or stereo. The sidechain may be absent,
// disabled, mono or stereo, whatever the main width, and a valid one does not rescue a bad main
// pair.
TEST (Buses, LayoutsAcceptedAndRefused)
{
    using S = juce::AudioChannelSet;
    const auto mono = S::mono(), stereo = S::stereo(), off = S::disabled();

    struct Case
    {
        const char* what;
        S in, out;
        // Tells a layout with no second input bus from one whose second bus is present but
        // disabled; both are accepted.
        bool withSidechain;
        S sidechain;
        bool accepted;
    } cases[] = {
        { "mono/mono", mono, mono, false, off, true },
        { "stereo/stereo", stereo, stereo, false, off, true },
        { "mono/stereo", mono, stereo, false, off, false },
        { "stereo/mono", stereo, mono, false, off, false },
        { "3.0 main", S::createLCR(), S::createLCR(), false, off, false },
        { "5.1 main", S::create5point1(), S::create5point1(), false, off, false },
        { "no main input", off, off, false, off, false },
        { "sidechain disabled", stereo, stereo, true, off, true },
        { "mono main, stereo sidechain", mono, mono, true, stereo, true },
        { "stereo main, mono sidechain", stereo, stereo, true, mono, true },
        { "three-channel sidechain", stereo, stereo, true, S::createLCR(), false },
        { "valid sidechain, bad main", mono, stereo, true, mono, false },
    };

    TolvoAudioProcessor p;
    for (const auto& c : cases)
    {
        auto l = buses (c.in, c.out);
        if (c.withSidechain)
            l.inputBuses.add (c.sidechain);
        EXPECT_EQ (p.isBusesLayoutSupported (l), c.accepted) << c.what;
    }
}
