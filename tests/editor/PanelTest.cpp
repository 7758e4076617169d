// The main panel through the real parameter tree and a processor that rides audio.
#include "editor/PluginEditor.h"
#include "family/ui/TooltipAudit.h"
#include "ProcessorHelpers.h"
#include "WidgetHelpers.h"

#include <gtest/gtest.h>

#include <random>

using namespace testing_support;

namespace
{
// A press and release at (x, y), as the mouse delivers them.
void click (juce::Component& c, float x, float y)
{
    c.mouseDown (mouseAt (c, x, y, 1, { x, y }));
    c.mouseUp (mouseAt (c, x, y, 1, { x, y }));
}

class Panel : public ::testing::Test
{
protected:
    Panel()
    {
        setLayout (processor, 2, 2);
        processor.prepareToPlay (48000.0, 512);
        panel = std::make_unique<TolvoAudioProcessorEditor> (processor);
    }

    void process (int blocks, bool withMusic, float voice = 0.1f)
    {
        std::mt19937 rng (7);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            auto buffer = noise (4, 512, rng, voice);
            if (! withMusic)
                for (int c = 2; c < 4; ++c)
                    buffer.clear (c, 0, 512);
            processor.processBlock (buffer, midi);
        }
    }

    juce::Label& valueBox (juce::Slider& knob)
    {
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;
        throw std::runtime_error ("no value box");
    }

    TolvoAudioProcessor processor;
    std::unique_ptr<TolvoAudioProcessorEditor> panel;
};
} // namespace

TEST_F (Panel, KnobTextsAndDoubleClickValues)
{
    const struct
    {
        juce::Slider TolvoAudioProcessorEditor::*knob;
        const char* id;
        float reset;
        std::vector<std::pair<float, const char*>> texts;
    } knobs[] = {
        { &TolvoAudioProcessorEditor::levelKnob, "target", -20.0f, { { -40.0f, "-40.0 dB" }, { -20.0f, "-20.0 dB" } } },
        { &TolvoAudioProcessorEditor::amountKnob, "range", 6.0f, { { 12.0f, "\xc2\xb1" "12.0 dB" }, { 0.0f, "\xc2\xb1" "0.0 dB" } } },
        { &TolvoAudioProcessorEditor::floorKnob, "floor", -55.0f, { { -80.0f, "-80 dB" }, { -47.5f, "-48 dB" }, { -46.5f, "-46 dB" } } },
        { &TolvoAudioProcessorEditor::overKnob, "over", 6.0f, { { 0.0f, "0.0 dB" }, { 0.5f, "+0.5 dB" }, { -12.0f, "-12.0 dB" }, { 6.0f, "+6.0 dB" } } },
        { &TolvoAudioProcessorEditor::lookAheadKnob, "lookAhead", 0.0f, { { 0.0f, "0 ms" }, { 10.0f, "10 ms" }, { 2.5f, "2.5 ms" }, { 0.3f, "0.3 ms" }, { 20.0f, "20 ms" }, { 19.96f, "20 ms" } } },
    };

    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.id);
        auto& knob = (*panel).*(k.knob);
        for (const auto& [value, text] : k.texts)
            EXPECT_EQ (knob.getTextFromValue (value), juce::String::fromUTF8 (text));

        auto* parameter = processor.parameters.getParameter (k.id);
        setParam (processor, k.id, k.reset + 3.0f);
        HostLog log (*parameter);
        knob.setVisible (true);
        knob.mouseDoubleClick (mouseAt (knob, 40.0f, 30.0f, 2));
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (k.id)->load(), k.reset);
        EXPECT_EQ (log.begins, 1);
        EXPECT_EQ (log.ends, 1);
    }
}

// Typed into a value box, a number with or without its unit reaches the
// parameter as one gesture, clamped to the range; text that is no number leaves
// it alone.
TEST_F (Panel, TypingIntoAValueBox)
{
    click (panel->moreButton, 10.0f, 10.0f); // Look-ahead is in the More card
    const struct
    {
        juce::Slider& knob;
        const char* id;
        const char* typed;
        float expected;
        const char* shown; // or null: not checked
    } cases[] = {
        { panel->levelKnob, "target", "-30", -30.0f, nullptr },
        { panel->levelKnob, "target", "-12.5 dB", -12.5f, nullptr },
        { panel->levelKnob, "target", "nan", -12.5f, nullptr },
        { panel->levelKnob, "target", "abc", -12.5f, nullptr },
        { panel->levelKnob, "target", "-100", -40.0f, nullptr },
        { panel->lookAheadKnob, "lookAhead", "10 ms", 10.0f, "10 ms" },
        { panel->lookAheadKnob, "lookAhead", "2.5", 2.5f, "2.5 ms" },
        { panel->lookAheadKnob, "lookAhead", "abc", 2.5f, "2.5 ms" },
        { panel->lookAheadKnob, "lookAhead", "10", 10.0f, "10 ms" },
        { panel->lookAheadKnob, "lookAhead", "45 ms", 20.0f, "20 ms" },
        { panel->lookAheadKnob, "lookAhead", "0", 0.0f, "0 ms" },
    };

    HostLog target (*processor.parameters.getParameter ("target")), lookAhead (*processor.parameters.getParameter ("lookAhead"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + ": " + c.typed);
        auto& box = valueBox (c.knob);
        box.showEditor();
        auto* editor = box.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (c.typed);
        box.hideEditor (false);
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (c.id)->load(), c.expected);
        if (c.shown != nullptr)
        {
            EXPECT_EQ (box.getText(), c.shown);
        }
    }

    for (const auto* log : { &target, &lookAhead })
    {
        EXPECT_EQ (log->begins, log->ends);
        EXPECT_GE (log->begins, 3);
    }
}

TEST_F (Panel, KnobDragIsOneGesture)
{
    auto& knob = panel->amountKnob;
    HostLog log (*processor.parameters.getParameter ("range"));

    knob.mouseDown (mouseAt (knob, 45.0f, 30.0f, 1, { 45.0f, 30.0f }));
    for (int dy = 2; dy <= 40; dy += 2)
        knob.mouseDrag (mouseAt (knob, 45.0f, 30.0f - (float) dy, 1, { 45.0f, 30.0f }));
    knob.mouseUp (mouseAt (knob, 45.0f, -10.0f, 1, { 45.0f, 30.0f }));

    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_GT (processor.parameters.getRawParameterValue ("range")->load(), 6.0f);
}

// What the Level and Ignore below cards hold, and what the card row says, for
// each combination of level mode, sidechain and open card.
TEST_F (Panel, VisibilityAndCaptions)
{
    const struct
    {
        bool manual, sidechain, open;
        bool levelKnob, overKnob, modeSwitch;
        const char* levelCaption;
        const char* levelSub;
        const char* readout;
    } cases[] = {
        { false, false, false, false, false, true, "Level", "learns the voice", "--" },
        { true, false, false, true, false, true, "Level", "where the voice sits", "" },
        { false, true, false, false, true, false, "Over music", "stay above the music", "" },
        { true, true, true, false, true, false, "Over music", "stay above the music", "" },
        { true, false, true, true, false, true, "Level", "where the voice sits", "" },
    };

    EXPECT_FALSE (panel->showIgnoreBelow);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.manual ? "Manual" : "Auto") + (c.sidechain ? ", sidechain" : "") + (c.open ? ", open" : ""));
        setParam (processor, "levelMode", c.manual ? 1.0f : 0.0f);
        publishMusicSteers (processor, c.sidechain);

        // The card opens and closes through its buttons, as a user does it.
        auto& button = c.open ? panel->moreButton : panel->lessButton;
        if (button.isVisible())
        {
            click (button, 10.0f, 10.0f);
        }
        panel->timerCallback();

        EXPECT_EQ (panel->levelKnob.isVisible(), c.levelKnob);
        EXPECT_EQ (panel->overKnob.isVisible(), c.overKnob);
        EXPECT_EQ (panel->levelModeSwitch.isVisible(), c.modeSwitch);
        EXPECT_TRUE (panel->amountKnob.isVisible());
        EXPECT_TRUE (panel->speedSwitch.isVisible());
        EXPECT_EQ (panel->floorKnob.isVisible(), c.open);
        EXPECT_EQ (panel->lookAheadKnob.isVisible(), c.open);
        EXPECT_EQ (panel->lessButton.isVisible(), c.open);
        EXPECT_EQ (panel->moreButton.isVisible(), ! c.open);

        const auto texts = panel->cardTexts();
        EXPECT_EQ (texts.cards[1].first, c.levelCaption);
        EXPECT_EQ (texts.cards[1].second, c.levelSub);
        // Open, the card names each of its two knobs instead of saying what it holds.
        EXPECT_EQ (texts.cards[3].first, "More");
        EXPECT_EQ (texts.cards[3].second, c.open ? "" : "extra settings");
        EXPECT_EQ (texts.moreKnobs[0], c.open ? "Ignore below" : "");
        EXPECT_EQ (texts.moreKnobs[1], c.open ? "Look-ahead" : "");
        EXPECT_EQ (texts.readout, c.readout);
    }

    // A new editor opens with the card closed.
    panel = std::make_unique<TolvoAudioProcessorEditor> (processor);
    EXPECT_FALSE (panel->showIgnoreBelow);
    EXPECT_FALSE (panel->floorKnob.isVisible());
    EXPECT_FALSE (panel->lookAheadKnob.isVisible());
}

// The Level card and the picture say "Over music" only while the music steers
// the ride: when it stops, the voice's own level and its controls are back on
// the next tick, while the header chip (HP, Listen) stays with the connected sidechain.
TEST_F (Panel, LevelCardFollowsWhoSteers)
{
    setParam (processor, "levelMode", 1.0f); // Manual
    process (400, true); // about 4 s of voice over music
    panel->timerCallback();
    EXPECT_TRUE (ProcessorProbe::engine (processor).getFeed().musicSteers());
    EXPECT_TRUE (panel->overKnob.isVisible());
    EXPECT_FALSE (panel->levelModeSwitch.isVisible());
    EXPECT_EQ (panel->cardTexts().cards[1].first, "Over music");
    EXPECT_TRUE (panel->view.sidechainActive);

    process (200, false); // the music stops for 2 s
    panel->timerCallback();
    EXPECT_FALSE (ProcessorProbe::engine (processor).getFeed().musicSteers());
    EXPECT_FALSE (panel->overKnob.isVisible());
    EXPECT_TRUE (panel->levelKnob.isVisible());
    EXPECT_TRUE (panel->levelModeSwitch.isVisible());
    EXPECT_EQ (panel->cardTexts().cards[1].first, "Level");
    EXPECT_FALSE (panel->view.sidechainActive);
    EXPECT_TRUE (ProcessorProbe::sidechain (processor).sidechainInUse.load());

    // Between phrases of music it does not flicker: the decision holds.
    process (400, true);
    panel->timerCallback();
    EXPECT_TRUE (panel->overKnob.isVisible());
}

TEST_F (Panel, LayoutAt700x520)
{
    EXPECT_EQ (panel->getWidth(), 700);
    EXPECT_EQ (panel->getHeight(), 520);
    EXPECT_EQ (panel->panelArea, juce::Rectangle<int> (24, 58, 652, 252));
    EXPECT_EQ (panel->view.getBounds(), juce::Rectangle<int> (46, 74, 608, 220));
    EXPECT_EQ (panel->cardArea, juce::Rectangle<int> (34, 314, 632, 172));
    EXPECT_EQ (panel->levelCard, juce::Rectangle<int> (248, 314, 139, 172));
    EXPECT_EQ (panel->floorCard, juce::Rectangle<int> (526, 314, 139, 172));
    EXPECT_EQ (panel->levelKnob.getBounds(), juce::Rectangle<int> (272, 362, 91, 80));
    EXPECT_EQ (panel->amountKnob.getBounds(), juce::Rectangle<int> (411, 362, 91, 80));
    EXPECT_EQ (panel->speedSwitch.getBounds(), juce::Rectangle<int> (56, 390, 170, 38));
    EXPECT_EQ (panel->levelModeSwitch.getBounds(), juce::Rectangle<int> (247, 450, 140, 26));
    EXPECT_EQ (panel->moreButton.getBounds(), juce::Rectangle<int> (553, 398, 84, 30));
    EXPECT_EQ (panel->lessButton.getBounds(), juce::Rectangle<int> (559, 450, 72, 26));
    EXPECT_EQ (panel->themeButton.getBounds(), juce::Rectangle<int> (648, 20, 28, 28));
    EXPECT_EQ (panel->helpButton.getBounds(), juce::Rectangle<int> (614, 20, 28, 28));
}

// The refresh copies what the engine has really published, oldest first.
TEST_F (Panel, RefreshCopiesTheFeedOldestFirst)
{
    process (200, false);
    panel->timerCallback();

    tolvo::RideFeed::Rings history;
    processor.rideFeed().copy (history);
    for (size_t i = 0; i < 400; ++i)
    {
        ASSERT_EQ (panel->view.history.in[i], history.in[i]) << i;
        ASSERT_EQ (panel->view.history.out[i], history.out[i]) << i;
        ASSERT_EQ (panel->view.history.gain[i], history.gain[i]) << i;
        ASSERT_EQ (panel->view.history.target[i], history.target[i]) << i;
    }
    EXPECT_TRUE (panel->view.live);
}

// 39 qualifying points are not enough voice; with 40 the spread runs from the
// sorted 36th to the 4th value, taken at once and then smoothed by a tenth.
TEST_F (Panel, LoudToQuietSpreads)
{
    const auto fill = [&] (int qualifying)
    {
        for (int i = 0; i < tolvo::RideFeed::length; ++i)
        {
            const bool voice = i < qualifying;
            writableFeed (processor).write ({ voice ? -40.0f + (float) i : -120.0f, voice ? -30.0f + 0.5f * (float) i : -120.0f, 0.0f, -120.0f });
        }
    };

    fill (39);
    panel->timerCallback();
    EXPECT_EQ (panel->view.spreadIn, -1.0f);
    EXPECT_EQ (panel->view.spreadOut, -1.0f);

    fill (40);
    panel->timerCallback();
    EXPECT_FLOAT_EQ (panel->view.spreadIn, 32.0f); // (-40 + 36) - (-40 + 4)
    EXPECT_FLOAT_EQ (panel->view.spreadOut, 16.0f);

    fill (400);
    panel->timerCallback();
    const float newIn = (-40.0f + 360.0f) - (-40.0f + 40.0f);
    EXPECT_FLOAT_EQ (panel->view.spreadIn, 32.0f + (newIn - 32.0f) * 0.1f);
}

TEST_F (Panel, LearnedReadout)
{
    setParam (processor, "levelMode", 0.0f);
    EXPECT_EQ (panel->cardTexts().readout, "--");
    EXPECT_EQ (panel->cardTexts().readoutLine, "waiting for the voice");

    publishLearnedLevel (processor, -18.34f);
    EXPECT_EQ (panel->cardTexts().readout, "-18.3");
    EXPECT_EQ (panel->cardTexts().readoutLine, "dB, learned from the voice");

    publishLearnedLevel (processor, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (panel->cardTexts().readout, "--");
}

// When the host stops processing, six ticks later the feed is not live and the
// gain readout glides to 0 by 0.4 of the way each tick.
TEST_F (Panel, StaleFeedGlidesTheGainToZero)
{
    setParam (processor, "levelMode", 1.0f);
    setParam (processor, "target", -6.0f);
    process (300, false, 0.02f);
    panel->timerCallback();
    const float gain = ProcessorProbe::engine (processor).getFeed().gainNow();
    ASSERT_GT (gain, 3.0f);
    EXPECT_NEAR (panel->view.gainNowDb, 0.4f * gain, 1.0e-4f);

    for (int tick = 1; tick <= 5; ++tick)
    {
        panel->timerCallback();
        EXPECT_TRUE (panel->view.live) << tick;
    }

    const float before = panel->view.gainNowDb;
    panel->timerCallback();
    EXPECT_FALSE (panel->view.live);
    EXPECT_NEAR (panel->view.gainNowDb, before * 0.6f, 1.0e-4f);
}

// The hover index follows the pointer through every transform above the panel.
TEST_F (Panel, HoverIndexAtAnyWindowScale)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        juce::Component window;
        window.setBounds (0, 0, 2000, 2000);
        window.addAndMakeVisible (*panel);
        panel->setTopLeftPosition (64, 0);
        panel->setTransform (juce::AffineTransform::scale (scale));

        const auto onScreen = [&] (juce::Rectangle<int> r) { return panel->localPointToGlobal (r.getCentre().toFloat()); };

        publishMusicSteers (processor, false);
        EXPECT_EQ (panel->hoverIndexAtScreen (onScreen (panel->amountCard)), 2);
        EXPECT_EQ (panel->hoverIndexAtScreen (onScreen (panel->floorCard)), 0); // closed
        EXPECT_EQ (panel->hoverIndexAtScreen (onScreen (panel->levelCard)), 1);
        EXPECT_EQ (panel->hoverIndexAtScreen (onScreen (panel->view.getBounds())), 0);

        publishMusicSteers (processor, true);
        EXPECT_EQ (panel->hoverIndexAtScreen (onScreen (panel->levelCard)), 4);

        window.removeChildComponent (panel.get());
        panel->setTransform ({});
    }
}

// A click on the theme button restyles the panel on the next tick.
TEST_F (Panel, ThemeClickRestylesWithinOneTick)
{
    ASSERT_FALSE (processor.themeState().isDark());
    auto& button = panel->themeButton;
    click (button, 14.0f, 14.0f);
    EXPECT_TRUE (processor.themeState().isDark());

    panel->timerCallback();
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (near (image.getPixelAt (4, 2), FamilyPalette::dark().backgroundTop, 4));

    click (button, 14.0f, 14.0f);
    panel->timerCallback();
    const auto light = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (near (light.getPixelAt (4, 2), FamilyPalette::light().backgroundTop, 4));
}

// The open More card's halves: the pointer over Ignore below lights its zone in
// the picture; over Look-ahead, which has no line there, the picture stays as
// with nothing touched, and so it does while its knob is dragged anywhere.
TEST_F (Panel, LookAheadLightsNothingInThePicture)
{
    const auto picture = [&]
    {
        panel->timerCallback();
        return panel->view.createComponentSnapshot (panel->view.getLocalBounds(), true, 1.0f);
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    const auto centreOf = [&] (juce::Component& c) { return panel->localPointToGlobal (c.getBounds().getCentre().toFloat()); };

    const auto untouched = picture();
    click (panel->moreButton, 10.0f, 10.0f);
    EXPECT_EQ (panel->hoverIndexAtScreen (centreOf (panel->floorKnob)), 3);
    EXPECT_EQ (panel->hoverIndexAtScreen (centreOf (panel->lookAheadKnob)), 5);
    EXPECT_EQ (panel->view.highlight, 0);

    panel->view.highlight = 3;
    EXPECT_FALSE (same (panel->view.createComponentSnapshot (panel->view.getLocalBounds(), true, 1.0f), untouched));

    auto& knob = panel->lookAheadKnob;
    const juce::Point<float> start (32.0f, 30.0f);
    knob.mouseDown (mouseAt (knob, start.x, start.y, 1, start));
    // Up, then left over the Ignore below knob, then far outside the window.
    for (const auto& to : { juce::Point<float> (32.0f, 10.0f), juce::Point<float> (-40.0f, -60.0f), juce::Point<float> (-400.0f, -600.0f) })
    {
        knob.mouseDrag (mouseAt (knob, to.x, to.y, 1, start));
        const auto drawn = picture();
        EXPECT_EQ (panel->view.highlight, 5) << to.toString();
        EXPECT_TRUE (same (drawn, untouched)) << to.toString();
    }
    knob.mouseUp (mouseAt (knob, -400.0f, -600.0f, 1, start));
    panel->timerCallback();
    EXPECT_EQ (panel->view.highlight, 0);
    EXPECT_GT (processor.parameters.getRawParameterValue ("lookAhead")->load(), 0.0f);
}

// The help-text audit of the open card: every control a user sees there carries
// its help, the Look-ahead knob's saying what it costs.
TEST_F (Panel, OpenMoreCardPassesTheHelpAudit)
{
    click (panel->moreButton, 10.0f, 10.0f);
    ::testing::internal::CaptureStdout();
    family::auditTooltips (*panel, 0);
    const auto printed = juce::String (::testing::internal::GetCapturedStdout());

    EXPECT_FALSE (printed.contains ("NO HELP TEXT")) << printed;
    for (auto* control : std::initializer_list<juce::SettableTooltipClient*> { &panel->floorKnob, &panel->lookAheadKnob, &panel->lessButton })
    {
        EXPECT_TRUE (control->getTooltip().isNotEmpty());
        EXPECT_TRUE (printed.contains (control->getTooltip())) << control->getTooltip();
    }

    const auto tip = panel->lookAheadKnob.getTooltip();
    for (const auto* fact : { "latency", "DAW", "0 ms", "5 to 10 ms", "silence" })
        EXPECT_TRUE (tip.contains (fact)) << fact;
}
