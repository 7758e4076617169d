// The whole window while audio plays and after it stops: what each refresh
// tick asks to repaint, and what the window then shows.
#include "editor/PluginEditor.h"
#include "editor/RidePainter.h"
#include "family/Preferences.h"
#include "family/ui/BypassToggle.h"
#include "family/ui/FamilyFont.h"
#include "family/ui/Help.h"
#include "family/ui/IoStrip.h"
#include "family/ui/LevelMeter.h"
#include "family/ui/NumberText.h"
#include "family/ui/SidechainControl.h"
#include "ProcessorHelpers.h"
#include "RepaintLog.h"
#include "ShellHelpers.h"
#include "WidgetHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace testing_support;
using tolvo_bench::RepaintLog;

namespace
{
template <typename T>
T* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            return found;
        if (auto* deeper = findChild<T> (*child))
            return deeper;
    }
    return nullptr;
}

template <typename T>
std::vector<T*> findChildren (juce::Component& parent)
{
    std::vector<T*> found;
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<T*> (child))
            found.push_back (c);
        for (auto* deeper : findChildren<T> (*child))
            found.push_back (deeper);
    }
    return found;
}

// The plug-in's own window (shell, panel, meters, strip) as a host opens it.
struct LiveWindow : ::testing::Test
{
    LiveWindow()
    {
        setLayout (processor, 2, 2);
        processor.prepareToPlay (48000.0, 512);
        window.reset (processor.createEditor());
        panel = findChild<TolvoAudioProcessorEditor> (*window);
        group = findChild<family::SidechainControl> (*panel);
        meters = findChildren<family::LevelMeter> (*window);
    }

    // Blocks of voice, with music on the sidechain or with the sidechain silent.
    void play (int blocks, bool withMusic)
    {
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            auto buffer = noise (4, 512, rng, 0.1f);
            if (! withMusic)
                for (int c = 2; c < 4; ++c)
                    buffer.clear (c, 0, 512);
            processor.processBlock (buffer, midi);
        }
    }

    // One 33 ms refresh of everything in the window that refreshes.
    void tick (int times = 1)
    {
        for (int t = 0; t < times; ++t)
        {
            panel->timerCallback();
            for (auto* meter : meters)
                meter->timerCallback();
        }
    }

    juce::Rectangle<int> inWindow (juce::Component& c) const { return window->getLocalArea (&c, c.getLocalBounds()); }

    juce::Colour pixelAt (juce::Component& c, juce::Point<int> p) const
    {
        const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        const auto at = window->getLocalPoint (&c, p);
        return image.getPixelAt (at.x, at.y);
    }

    TolvoAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> window;
    TolvoAudioProcessorEditor* panel = nullptr;
    family::SidechainControl* group = nullptr;
    std::vector<family::LevelMeter*> meters;
    std::mt19937 rng { 3 };
};
} // namespace

// Music arriving on the sidechain lights the SIDECHAIN group (with LISTEN on,
// its chip fills) on the next tick, and its leaving dims it again; ticks with
// no change leave the group alone.
TEST_F (LiveWindow, SidechainGroupFollowsTheAudioWithinOneTick)
{
    ASSERT_NE (group, nullptr);
    auto& repaints = RepaintLog::attach (*window);
    setParam (processor, "scListen", 1.0f);
    const auto accent = FamilyPalette::light().accent;
    const juce::Point<int> listenChip (170, 14); // inside the chip, left of its text

    tick();
    repaints.dirty.clear();

    play (4, true);
    tick();
    EXPECT_TRUE (repaints.covers (inWindow (*group)));
    EXPECT_TRUE (near (pixelAt (*group, listenChip), accent, 8));

    repaints.dirty.clear();
    play (4, true);
    tick();
    EXPECT_FALSE (repaints.covers (inWindow (*group)));

    // A new session in which the sidechain stays silent.
    processor.prepareToPlay (48000.0, 512);
    play (4, false);
    tick();
    EXPECT_TRUE (repaints.covers (inWindow (*group)));
    EXPECT_FALSE (near (pixelAt (*group, listenChip), accent, 40));
}

// JUCE stops reporting the pointer over the panel once a drag leaves the knob;
// the dragged knob's card stays lit until the button is released.
TEST_F (LiveWindow, DraggedKnobKeepsItsCardLit)
{
    auto& knob = panel->amountKnob;
    const juce::Point<float> start (45.0f, 40.0f);
    knob.mouseDown (mouseAt (knob, start.x, start.y, 1, start));

    for (const auto& to : { juce::Point<float> (45.0f, 10.0f), juce::Point<float> (-120.0f, -200.0f), juce::Point<float> (45.0f, 95.0f) })
    {
        knob.mouseDrag (mouseAt (knob, to.x, to.y, 1, start));
        tick();
        EXPECT_FALSE (knob.isMouseOver (true));
        EXPECT_EQ (panel->view.highlight, 2) << to.toString();
    }

    knob.mouseUp (mouseAt (knob, 45.0f, 95.0f, 1, start));
    tick();
    EXPECT_EQ (panel->view.highlight, 0);
}

// The cached backdrop is copied pixel for pixel: at sizes where the panel starts
// between device pixels it matches a fresh paint as closely as at 1x.
TEST_F (LiveWindow, CachedBackdropMatchesAFreshPaintAtAnyScale)
{
    for (const double scale : { 1.3, 0.83, 1000.0 / 828.0, 2.5, 1.0 })
    {
        SCOPED_TRACE (scale);
        window->setSize ((int) std::lround (828 * scale), (int) std::lround (598 * scale));
        tick();

        panel->cacheBackdrop = true;
        const auto cached = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        panel->cacheBackdrop = false;
        const auto fresh = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        panel->cacheBackdrop = true;

        const auto area = inWindow (*panel).getIntersection (window->getLocalBounds());
        int worst = 0;
        juce::Point<int> where;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto a = cached.getPixelAt (x, y), b = fresh.getPixelAt (x, y);
                const int off = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                            std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
                if (off > worst)
                {
                    worst = off;
                    where = { x, y };
                }
            }
        EXPECT_LE (worst, 6) << "at " << where.toString();
    }
}

// A value that rounds to zero reads "0.0" wherever a number is shown.
TEST_F (LiveWindow, NothingReadsMinusZero)
{
    const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
    const struct
    {
        juce::String shown, expected;
    } readouts[] = {
        { TolvoView::gainNowText (-0.03f), "0.0" },
        { TolvoView::gainNowText (-1.0e-20f), "0.0" },
        { TolvoView::gainNowText (-0.0f), "0.0" },
        { TolvoView::gainNowText (0.045f), "0.0" },
        { TolvoView::gainNowText (0.06f), "+0.1" },
        { TolvoView::gainNowText (-2.46f), "-2.5" },
        { tolvo::ridepainter::formatDb (-0.045f, false), "0.0 dB" },
        { tolvo::ridepainter::formatDb (0.045f, true), "0.0 dB" },
        { tolvo::ridepainter::formatDb (-55.0f, false), minus + "55.0 dB" },
        { TolvoAudioProcessorEditor::overText (-0.04), "0.0 dB" },
        { TolvoAudioProcessorEditor::amountText (0.03), juce::String::charToString ((juce::juce_wchar) 0x00b1) + "0.0 dB" },
        { family::oneDecimal (-0.049), "0.0" },
        { family::oneDecimal (-0.051), "-0.1" },
        { family::oneDecimal (1234.56), "1234.6" },
    };
    for (const auto& r : readouts)
        EXPECT_EQ (r.shown, r.expected);

    // A meter's loudest peak just under full scale (-0.03 dB).
    auto& input = *meters.front();
    feedTap (processor.ioStage().inTap, 0.9966f, 0.5f, 512);
    input.timerCallback();
    EXPECT_EQ (input.maximumText(), "0.0");

    // A level learned a hair under 0 dB.
    setParam (processor, "levelMode", 0.0f);
    publishLearnedLevel (processor, -0.03f);
    EXPECT_EQ (panel->cardTexts().readout, "0.0");

    // GAIN NOW after the host stops: the glide ends on 0 itself.
    setParam (processor, "levelMode", 1.0f);
    setParam (processor, "target", -6.0f);
    play (200, false);
    tick();
    ASSERT_GT (std::abs (panel->view.gainNowDb), 0.5f);
    tick (60);
    EXPECT_EQ (panel->view.gainNowDb, 0.0f);
}

// Every knob's box takes back the text it shows with the number edited; text
// that is no number changes nothing.
TEST_F (LiveWindow, EachKnobBoxTakesItsOwnTextBack)
{
    const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
    const juce::String plusMinus = juce::String::charToString ((juce::juce_wchar) 0x00b1);
    const struct
    {
        juce::Slider TolvoAudioProcessorEditor::*knob;
        const char* id;
        float start;
        juce::String shown, typed;
        float expected;
    } cases[] = {
        { &TolvoAudioProcessorEditor::amountKnob, "range", 6.0f, plusMinus + "6.0 dB", plusMinus + "8.0 dB", 8.0f },
        { &TolvoAudioProcessorEditor::amountKnob, "range", 6.0f, plusMinus + "6.0 dB", plusMinus + "abc dB", 6.0f },
        { &TolvoAudioProcessorEditor::overKnob, "over", 3.0f, "+3.0 dB", "+4.5 dB", 4.5f },
        { &TolvoAudioProcessorEditor::overKnob, "over", 3.0f, "+3.0 dB", minus + "2.0 dB", -2.0f },
        { &TolvoAudioProcessorEditor::levelKnob, "target", -20.0f, "-20.0 dB", minus + "25.5 dB", -25.5f },
        { &TolvoAudioProcessorEditor::levelKnob, "target", -20.0f, "-20.0 dB", "-12.0 dB", -12.0f },
        { &TolvoAudioProcessorEditor::floorKnob, "floor", -55.0f, "-55 dB", "-60 dB", -60.0f },
        { &TolvoAudioProcessorEditor::floorKnob, "floor", -55.0f, "-55 dB", "dB", -55.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        auto& knob = (*panel).*(c.knob);
        knob.setVisible (true);
        setParam (processor, c.id, c.start);
        auto* box = findChild<juce::Label> (knob);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getText(), c.shown);

        box->showEditor();
        auto* editor = box->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (c.typed);
        box->hideEditor (false);
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (c.id)->load(), c.expected);
        EXPECT_EQ (box->getText(), knob.getTextFromValue (c.expected));
    }
}

// With the transport stopped and everything settled, a tick asks for nothing;
// the next block of audio brings the picture back.
TEST_F (LiveWindow, IdleTicksRepaintNothing)
{
    play (300, true);
    tick();

    auto& repaints = RepaintLog::attach (*window);
    tick (300); // the feed goes stale, the gain glides home, bars and hold lines fall
    repaints.dirty.clear();

    tick (10);
    EXPECT_TRUE (repaints.dirty.isEmpty()) << repaints.dirty.getBounds().toString();

    play (2, true);
    tick();
    EXPECT_TRUE (repaints.covers (inWindow (panel->view)));
}

// Left idle for a second, the panel and both meters look for change ten times
// a second instead of thirty; the first block of audio brings the full pace
// back at their next look, and so does the pointer over the panel.
TEST_F (LiveWindow, IdleWindowLooksLessOftenUntilAudioReturns)
{
    const auto intervals = [&]
    {
        std::vector<int> ms { panel->refreshIntervalMs() };
        for (auto* meter : meters)
            ms.push_back (meter->getTimerInterval());
        return ms;
    };
    const std::vector<int> active (3, 33), idle (3, 100);

    play (300, true);
    tick();
    EXPECT_EQ (intervals(), active);

    tick (20); // the feed goes stale, the gain glides home, the bars fall
    EXPECT_EQ (intervals(), active) << "still moving";
    tick (280);
    EXPECT_EQ (intervals(), idle);

    play (1, false);
    tick();
    EXPECT_EQ (intervals(), active);

    tick (300);
    ASSERT_EQ (intervals(), idle);
    processor.parameters.state.setProperty ("darkMode", true, nullptr);
    tick();
    EXPECT_EQ (panel->refreshIntervalMs(), 33) << "a new theme is drawn at full pace";
}

// Help switched off in one window shows in every other open window's badge on
// its next tick; switched in another process, within the cache's half second.
TEST_F (LiveWindow, HelpSwitchReachesEveryOpenWindow)
{
    family::setHelpOn (true);
    TolvoAudioProcessor otherProcessor;
    std::unique_ptr<juce::AudioProcessorEditor> other (otherProcessor.createEditor());
    auto* otherPanel = findChild<TolvoAudioProcessorEditor> (*other);
    auto& repaints = RepaintLog::attach (*other);
    const auto accent = FamilyPalette::light().accent;
    const juce::Point<int> badge (8, 14); // inside the badge, left of the "?"

    const auto otherBadge = [&]
    {
        const auto image = other->createComponentSnapshot (other->getLocalBounds(), true, 1.0f);
        const auto at = other->getLocalPoint (&otherPanel->helpButton, badge);
        return image.getPixelAt (at.x, at.y);
    };
    otherPanel->timerCallback();
    ASSERT_TRUE (near (otherBadge(), accent, 8));
    repaints.dirty.clear();

    juce::Component& button = panel->helpButton;
    button.mouseDown (mouseAt (button, 14.0f, 14.0f));
    button.mouseUp (mouseAt (button, 14.0f, 14.0f));
    ASSERT_FALSE (family::helpOn());

    otherPanel->timerCallback();
    EXPECT_TRUE (repaints.covers (other->getLocalArea (&otherPanel->helpButton, otherPanel->helpButton.getLocalBounds())));
    EXPECT_FALSE (near (otherBadge(), accent, 40));

    // Another process turns it back on behind this one's cache.
    {
        juce::PropertiesFile file (family::helpSettingsOptions());
        file.setValue ("help", true);
        file.saveIfNeeded();
    }
    repaints.dirty.clear();
    juce::Thread::sleep (520);
    otherPanel->timerCallback();
    EXPECT_TRUE (repaints.covers (other->getLocalArea (&otherPanel->helpButton, otherPanel->helpButton.getLocalBounds())));
    EXPECT_TRUE (near (otherBadge(), accent, 8));
    family::setHelpOn (true);
}

namespace
{
double luminance (juce::Colour c)
{
    const auto channel = [] (juce::uint8 v)
    {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

double contrast (juce::Colour a, juce::Colour b)
{
    const auto la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

// The ratio between the commonest colour of an area (its background) and the
// pixel furthest from it (its ink), as a user's eye meets it. Drawn at 3x, so
// thin strokes and stems reach their full colour instead of an anti-aliased
// blend.
double inkContrast (const juce::Image& image, juce::Rectangle<int> area)
{
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];

    const auto background = juce::Colour (std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; })->first);
    double best = 1.0;
    for (const auto& [argb, n] : counts)
        best = std::max (best, contrast (juce::Colour (argb), background));
    return best;
}
} // namespace

namespace
{
// A place in the window where something must stand out, and by how much.
struct Role
{
    const char* name;
    juce::Component* component;
    juce::Rectangle<int> area;
    double least;
};

// Every text a user reads (at least 4.5:1) and every track and outline that
// shows a control's shape (at least 3:1).
std::vector<Role> readableRoles (juce::Component& window, TolvoAudioProcessorEditor& panel, family::SidechainControl& group,
                                 const std::vector<family::LevelMeter*>& meters)
{
    auto* strip = findChild<family::IoStrip> (window);
    auto* inMeter = meters[0]->getX() < meters[1]->getX() ? meters[0] : meters[1];
    auto* outMeter = inMeter == meters[0] ? meters[1] : meters[0];
    auto knobs = findChildren<juce::Slider> (*strip);
    auto* bypass = findChild<family::BypassToggle> (*strip);
    auto* inKnob = knobs[0]->getX() < knobs[1]->getX() ? knobs[0] : knobs[1];
    auto* outKnob = inKnob == knobs[0] ? knobs[1] : knobs[0];

    // A theme change builds new value boxes in the same places: they are found
    // by their place in the knob.
    const auto amountBoxArea = findChild<juce::Label> (panel.amountKnob)->getBounds();
    const auto inBoxArea = findChild<juce::Label> (*inKnob)->getBounds();
    const auto outBoxArea = findChild<juce::Label> (*outKnob)->getBounds();

    const auto& p = panel;
    const auto& amount = panel.amountKnob;
    const auto knobR = (float) std::min (amount.getWidth() - 12, amount.getHeight() - 18 - 12) / 2.0f;
    const juce::Point<int> knobCentre (amount.getWidth() / 2, (amount.getHeight() - 18) / 2);

    return {
        { "card caption", &panel, { p.speedCard.getX(), p.cardArea.getY() + 12, p.speedCard.getWidth(), 14 }, 4.5 },
        { "card sub-caption", &panel, { p.speedCard.getX() + 2, p.cardArea.getY() + 29, p.speedCard.getWidth() - 4, 14 }, 4.5 },
        { "maker's name", &panel, { panel.getWidth() - 298, 22, 200, 20 }, 4.5 },
        { "Auto readout line", &panel, { p.levelCard.getX(), p.cardArea.getY() + 102, p.levelCard.getWidth(), 16 }, 4.5 },
        { "knob value", &panel.amountKnob, amountBoxArea, 4.5 },
        { "picture caption", &panel.view, { 2, 1, 140, 12 }, 4.5 },
        { "SIDECHAIN at rest", &group, { 14, 0, 70, 28 }, 4.5 },
        { "HP at rest", &group, { 88, 5, 72, 18 }, 4.5 },
        { "meter title", inMeter, { 15, 58, 23, 14 }, 4.5 },
        { "meter measure word", inMeter, { 5, 72, 43, 12 }, 4.5 },
        { "meter scale, in", inMeter, { 45, 110, 19, 390 }, 4.5 },
        { "meter scale, out", outMeter, { 0, 110, 19, 390 }, 4.5 },
        { "In value", inKnob, inBoxArea, 4.5 },
        { "Out value", outKnob, outBoxArea, 4.5 },
        { "meter maximum", inMeter, { 13, 86, 27, 16 }, 4.5 },
        { "GAIN NOW caption", &panel.view, { panel.view.getWidth() - 104, 2, 104, 14 }, 4.5 },
        { "Bypass label", bypass, { 12, 4, bypass->getWidth() - 24, bypass->getHeight() - 8 }, 4.5 },
        { "switch label", &panel.speedSwitch, { 8, 8, 40, panel.speedSwitch.getHeight() - 16 }, 4.5 },
        { "More button's word", &panel.moreButton, { 16, 6, panel.moreButton.getWidth() - 32, panel.moreButton.getHeight() - 12 }, 4.5 },
        { "knob track", &panel.amountKnob, { knobCentre.x + (int) (0.2f * knobR), knobCentre.y + (int) (0.3f * knobR), (int) (0.8f * knobR) + 4, (int) (0.7f * knobR) + 4 }, 3.0 },
        { "Bypass outline at rest", bypass, { 0, 0, 10, bypass->getHeight() }, 3.0 },
        { "switch segment outline", &panel.speedSwitch, { 0, 0, 8, panel.speedSwitch.getHeight() }, 3.0 },
        { "meter slot", inMeter, { 13, 200, 16, 100 }, 3.0 },
    };
}
} // namespace

// Every role in both themes, measured on an enlarged snapshot, where thin
// strokes and stems reach their full colour: the palette itself is right.
TEST_F (LiveWindow, TextsAndControlShapesStandOutInBothThemes)
{
    auto* strip = findChild<family::IoStrip> (*window);
    ASSERT_NE (strip, nullptr);
    ASSERT_EQ (meters.size(), 2u);
    ASSERT_EQ (findChildren<juce::Slider> (*strip).size(), 2u);
    ASSERT_NE (findChild<family::BypassToggle> (*strip), nullptr);
    const auto roles = readableRoles (*window, *panel, *group, meters);

    for (const bool dark : { false, true })
    {
        processor.parameters.state.setProperty ("darkMode", dark, nullptr);
        tick();
        strip->timerCallback();
        const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 3.0f);

        for (const auto& role : roles)
        {
            const auto area = window->getLocalArea (role.component, role.area);
            const auto ratio = inkContrast (image, (area.toFloat() * 3.0f).toNearestInt());
            EXPECT_GE (ratio, role.least) << role.name << (dark ? ", dark" : ", light");
        }
    }
}

// The same roles on the window as it is drawn on the screen at the smallest
// scale, at its own size and a little larger: anti-aliased stems and outlines
// that fall between pixels must still reach the contrast.
TEST_F (LiveWindow, TextsAndControlShapesStandOutAsDrawnAtEachScale)
{
    auto* strip = findChild<family::IoStrip> (*window);
    ASSERT_NE (strip, nullptr);
    ASSERT_EQ (meters.size(), 2u);
    ASSERT_EQ (findChildren<juce::Slider> (*strip).size(), 2u);
    ASSERT_NE (findChild<family::BypassToggle> (*strip), nullptr);
    const auto roles = readableRoles (*window, *panel, *group, meters);

    for (const double scale : { 0.7, 1.0, 1.3 })
        for (const bool dark : { false, true })
        {
            window->setSize ((int) std::lround (828 * scale), (int) std::lround (598 * scale));
            processor.parameters.state.setProperty ("darkMode", dark, nullptr);
            tick();
            strip->timerCallback();
            const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);

            for (const auto& role : roles)
            {
                const auto area = window->getLocalArea (role.component, role.area.toFloat()).getSmallestIntegerContainer();
                const auto ratio = inkContrast (image, area.getIntersection (image.getBounds()));
                EXPECT_GE (ratio, role.least) << role.name << " at " << scale << (dark ? ", dark" : ", light");
            }
        }
}

// The corner grip is drawn in the house colours and keeps off the Out value at
// every scale: with the widest value shown, drawing the grip changes no pixel
// of the value's text, and the pointer over the text reaches the value box.
TEST_F (LiveWindow, ResizeGripKeepsClearOfTheOutValue)
{
    auto* strip = findChild<family::IoStrip> (*window);
    auto* corner = findChild<juce::ResizableCornerComponent> (*window);
    ASSERT_TRUE (strip != nullptr && corner != nullptr);
    auto knobs = findChildren<juce::Slider> (*strip);
    ASSERT_EQ (knobs.size(), 2u);
    auto* outKnob = knobs[0]->getX() > knobs[1]->getX() ? knobs[0] : knobs[1];
    setParam (processor, "outGain", -24.0f); // "-24.0 dB", the widest value

    for (const double scale : { 0.7, 1.0, 1.3, 2.5 })
        for (const bool dark : { false, true })
        {
            SCOPED_TRACE (juce::String (scale) + (dark ? " dark" : " light"));
            window->setSize ((int) std::lround (828 * scale), (int) std::lround (598 * scale));
            processor.parameters.state.setProperty ("darkMode", dark, nullptr);
            tick();
            strip->timerCallback();
            EXPECT_TRUE (corner->isVisible());
            EXPECT_EQ (corner->getBounds().getBottomRight(), window->getLocalBounds().getBottomRight());

            const auto drawn = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            corner->setVisible (false);
            const auto bare = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            corner->setVisible (true);

            // The value's ink, as drawn without the grip.
            auto* box = findChild<juce::Label> (*outKnob);
            ASSERT_NE (box, nullptr);
            EXPECT_EQ (box->getText(), "-24.0 dB");
            const auto boxArea = window->getLocalArea (box, box->getLocalBounds()).getIntersection (window->getLocalBounds());
            const auto background = bare.getPixelAt (boxArea.getX() + 1, boxArea.getY() + 1);
            juce::Rectangle<int> ink;
            for (int y = boxArea.getY(); y < boxArea.getBottom(); ++y)
                for (int x = boxArea.getX(); x < boxArea.getRight(); ++x)
                    if (contrast (bare.getPixelAt (x, y), background) > 1.1)
                    {
                        ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
                        EXPECT_NE (window->getComponentAt (x, y), corner) << x << ", " << y;
                    }
            ASSERT_FALSE (ink.isEmpty());

            int touched = 0;
            const auto around = ink.expanded (1).getIntersection (window->getLocalBounds());
            for (int y = around.getY(); y < around.getBottom(); ++y)
                for (int x = around.getX(); x < around.getRight(); ++x)
                    touched += drawn.getPixelAt (x, y) != bare.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (touched, 0) << "ink " << ink.toString() << ", grip " << corner->getBounds().toString();

            // The grip shows a control: 3:1 against the strip it sits on.
            EXPECT_GE (inkContrast (drawn, corner->getBounds()), 3.0);
        }
}

// Dragging the grip resizes the window as JUCE's corner did: within the
// limits, keeping the window's proportions.
TEST_F (LiveWindow, DraggingTheGripResizesTheWindow)
{
    juce::Component* corner = findChild<juce::ResizableCornerComponent> (*window); // driven as JUCE drives it
    ASSERT_NE (corner, nullptr);
    window->setSize (828, 598);
    const juce::Point<float> grip ((float) corner->getWidth() - 3.0f, (float) corner->getHeight() - 3.0f);
    ASSERT_TRUE (corner->hitTest ((int) grip.x, (int) grip.y));

    corner->mouseDown (mouseAt (*corner, grip.x, grip.y, 1, grip));
    corner->mouseDrag (mouseAt (*corner, grip.x + 207.0f, grip.y + 150.0f, 1, grip));
    corner->mouseUp (mouseAt (*corner, grip.x + 207.0f, grip.y + 150.0f, 1, grip));
    EXPECT_NEAR (window->getWidth(), 1035, 1);
    EXPECT_NEAR ((double) window->getWidth() / window->getHeight(), 828.0 / 598.0, 0.005);
    EXPECT_EQ (corner->getBounds().getBottomRight(), window->getLocalBounds().getBottomRight());

    corner->mouseDown (mouseAt (*corner, grip.x, grip.y, 1, grip));
    corner->mouseDrag (mouseAt (*corner, grip.x - 2000.0f, grip.y - 2000.0f, 1, grip));
    corner->mouseUp (mouseAt (*corner, grip.x - 2000.0f, grip.y - 2000.0f, 1, grip));
    EXPECT_NEAR (window->getWidth(), 579, 1);
}

namespace
{
// What a host hears of the parameters: gestures and changes, in order.
struct GestureLog : juce::AudioProcessorListener
{
    explicit GestureLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureLog() override { processor.removeListener (this); }

    juce::String id (int index) const { return dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index])->paramID; }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.add ("set " + id (index)); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + id (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("end " + id (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    juce::StringArray events;
};
} // namespace

// Switching Auto to Manual in the window carries on at the level Auto was
// steering to, on Target's half-dB steps, in one edit the host sees whole;
// a mode change from the host leaves Target alone.
TEST_F (LiveWindow, ManualContinuesAtTheLevelAutoWasUsing)
{
    play (400, false);
    tick();
    const auto learned = ProcessorProbe::engine (processor).getFeed().learnedLevel();
    ASSERT_GT (learned, -40.0f);
    ASSERT_LT (learned, -6.0f);
    const float expected = std::round (learned * 2.0f) / 2.0f;

    GestureLog host (processor);
    auto& modeSwitch = panel->levelModeSwitch;
    const auto manual = juce::Point<float> ((float) modeSwitch.getWidth() * 0.75f, (float) modeSwitch.getHeight() / 2.0f);
    modeSwitch.mouseDown (mouseAt (modeSwitch, manual.x, manual.y));
    modeSwitch.mouseUp (mouseAt (modeSwitch, manual.x, manual.y));

    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("target")->load(), expected);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("levelMode")->load(), 1.0f);
    EXPECT_EQ (host.events.joinIntoString (", "), "begin levelMode, begin target, set target, end target, set levelMode, end levelMode");

    // Back to Auto and to Manual again from the host: Target stays.
    setParam (processor, "target", -30.0f);
    setParam (processor, "levelMode", 0.0f);
    setParam (processor, "levelMode", 1.0f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("target")->load(), -30.0f);
}

// Every knob and the HP chip show they are dragged up and down, and no help
// text names a control by a shape the window does not show.
TEST_F (LiveWindow, ControlsShowHowTheyAreUsed)
{
    for (auto* knob : findChildren<juce::Slider> (*window))
        EXPECT_EQ (knob->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor)) << knob->getTooltip();

    ASSERT_NE (group, nullptr);
    group->mouseMove (mouseAt (*group, 120.0f, 14.0f));
    EXPECT_EQ (group->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    group->mouseMove (mouseAt (*group, 190.0f, 14.0f));
    EXPECT_EQ (group->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    std::function<void (juce::Component&)> check = [&] (juce::Component& c)
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
        {
            EXPECT_FALSE (client->getTooltip().containsIgnoreCase ("slider")) << client->getTooltip();
        }
        for (auto* child : c.getChildren())
            check (*child);
    };
    check (*window);
}

// Typing into a knob's value opens a field in the house look: the text colour
// on a field of the line colour, centred where the number stood, in both themes.
TEST_F (LiveWindow, EditedValueBoxWearsTheHouseLook)
{
    auto* box = findChild<juce::Label> (panel->amountKnob);
    ASSERT_NE (box, nullptr);

    for (const bool dark : { false, true })
    {
        processor.parameters.state.setProperty ("darkMode", dark, nullptr);
        tick();
        box = findChild<juce::Label> (panel->amountKnob); // rebuilt with the theme
        box->showEditor();
        auto* field = box->getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        EXPECT_TRUE (field->getJustificationType().testFlags (juce::Justification::horizontallyCentred));

        const auto palette = dark ? FamilyPalette::dark() : FamilyPalette::light();
        const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 3.0f);
        const auto area = window->getLocalArea (box, box->getLocalBounds());
        const auto at = [&] (int x, int y) { return image.getPixelAt ((area.getX() + x) * 3, (area.getY() + y) * 3); };

        // Beside the text, inside the outline: the field.
        const auto fieldColour = at (6, area.getHeight() / 2);
        EXPECT_TRUE (near (fieldColour, over (at (6, -3), palette.line.withAlpha (0.45f)), 10)) << (dark ? "dark" : "light");

        // The ink furthest from the field is the text colour, and it sits in the middle.
        juce::Colour ink = fieldColour;
        int inkLeft = 10000, inkRight = -1;
        for (int y = area.getY() * 3 + 6; y < area.getBottom() * 3 - 6; ++y)
            for (int x = area.getX() * 3 + 6; x < area.getRight() * 3 - 6; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (contrast (c, fieldColour) > contrast (ink, fieldColour))
                    ink = c;
                if (contrast (c, fieldColour) > 2.0)
                {
                    inkLeft = std::min (inkLeft, x);
                    inkRight = std::max (inkRight, x);
                }
            }
        EXPECT_TRUE (near (ink, palette.text, 24)) << (dark ? "dark" : "light");
        EXPECT_NEAR ((inkLeft + inkRight) / 2.0, area.getCentreX() * 3.0, 9.0);

        box->hideEditor (true);
    }
}

// The More card opened by a click, at the window's default size and at its
// smallest: the Ignore below and Look-ahead knobs sit side by side inside the
// card, clear of each other, of its edges and of the Less button, each under its
// own name, and their names, values and tracks stand out as drawn on the screen.
TEST_F (LiveWindow, MoreCardShowsIgnoreBelowAndLookAheadSideBySide)
{
    auto* strip = findChild<family::IoStrip> (*window);
    ASSERT_NE (strip, nullptr);

    for (const double scale : { 1.0, 0.7 })
    {
        SCOPED_TRACE (scale);
        window->setSize ((int) std::lround (828 * scale), (int) std::lround (598 * scale));
        tick();
        ASSERT_FALSE (panel->lookAheadKnob.isVisible());

        juce::Component& more = panel->moreButton; // clicked as the mouse delivers it
        more.mouseDown (mouseAt (more, 20.0f, 15.0f));
        more.mouseUp (mouseAt (more, 20.0f, 15.0f));
        tick();
        strip->timerCallback();

        auto& floor = panel->floorKnob;
        auto& lookAhead = panel->lookAheadKnob;
        ASSERT_TRUE (floor.isVisible());
        ASSERT_TRUE (lookAhead.isVisible());

        // Laid out in the panel's own pixels, the same at any window size.
        const auto card = panel->floorCard;
        EXPECT_TRUE (card.reduced (2).contains (floor.getBounds())) << floor.getBounds().toString();
        EXPECT_TRUE (card.reduced (2).contains (lookAhead.getBounds())) << lookAhead.getBounds().toString();
        EXPECT_LT (floor.getRight(), lookAhead.getX());
        EXPECT_FALSE (floor.getBounds().intersects (panel->lessButton.getBounds()));
        EXPECT_FALSE (lookAhead.getBounds().intersects (panel->lessButton.getBounds()));
        // Each knob under its own name: the name's half of the card holds it.
        EXPECT_TRUE (panel->floorColumn.contains (floor.getBounds()));
        EXPECT_TRUE (panel->lookAheadColumn.contains (lookAhead.getBounds()));
        // The rotary as large as the Amount knob's: the same height.
        EXPECT_EQ (floor.getHeight(), panel->amountKnob.getHeight());
        EXPECT_EQ (lookAhead.getHeight(), panel->amountKnob.getHeight());

        const auto texts = panel->cardTexts();
        ASSERT_EQ (texts.moreKnobs[0], "Ignore below");
        ASSERT_EQ (texts.moreKnobs[1], "Look-ahead");
        auto* floorBox = findChild<juce::Label> (floor);
        auto* lookAheadBox = findChild<juce::Label> (lookAhead);
        ASSERT_TRUE (floorBox != nullptr && lookAheadBox != nullptr);
        EXPECT_EQ (floorBox->getText(), "-55 dB");
        EXPECT_EQ (lookAheadBox->getText(), "0 ms");

        // The widest texts each shows fit whole, with no ellipsis.
        const auto fits = [&] (juce::Label& box, const juce::String& text)
        {
            const auto font = panel->getLookAndFeel().getLabelFont (box);
            const auto border = box.getBorderSize();
            return font.getStringWidthFloat (text) <= (float) (box.getWidth() - border.getLeftAndRight());
        };
        EXPECT_TRUE (fits (*floorBox, floor.getTextFromValue (-80.0)));
        EXPECT_TRUE (fits (*lookAheadBox, lookAhead.getTextFromValue (19.9)));
        const auto nameFont = familyFont (10.5f, true);
        EXPECT_LE (nameFont.getStringWidthFloat (texts.moreKnobs[0]), (float) panel->floorColumn.getWidth() - 4.0f);
        EXPECT_LE (nameFont.getStringWidthFloat (texts.moreKnobs[1]), (float) panel->lookAheadColumn.getWidth() - 4.0f);

        // As drawn on the screen at this size: each name, value and track stands out.
        for (const bool dark : { false, true })
        {
            processor.parameters.state.setProperty ("darkMode", dark, nullptr);
            tick();
            strip->timerCallback();
            const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            const auto ratio = [&] (juce::Component& c, juce::Rectangle<int> area)
            {
                return inkContrast (image, window->getLocalArea (&c, area.toFloat()).getSmallestIntegerContainer().getIntersection (image.getBounds()));
            };

            for (auto* knob : { &floor, &lookAhead })
            {
                const auto column = knob == &floor ? panel->floorColumn : panel->lookAheadColumn;
                const auto name = knob == &floor ? "Ignore below" : "Look-ahead";
                const juce::Rectangle<int> nameArea (column.getX() + 2, panel->cardArea.getY() + 29, column.getWidth() - 4, 14);
                EXPECT_GE (ratio (*panel, nameArea), 4.5) << name << " name" << (dark ? ", dark" : ", light");
                EXPECT_GE (ratio (*knob, findChild<juce::Label> (*knob)->getBounds()), 4.5) << name << " value" << (dark ? ", dark" : ", light");

                // The track's lower right quarter, where no thumb sits at these values.
                const auto knobR = (float) std::min (knob->getWidth() - 12, knob->getHeight() - 18 - 12) / 2.0f;
                const juce::Point<int> centre (knob->getWidth() / 2, (knob->getHeight() - 18) / 2);
                const juce::Rectangle<int> track (centre.x + (int) (0.2f * knobR), centre.y + (int) (0.3f * knobR), (int) (0.8f * knobR) + 4, (int) (0.7f * knobR) + 4);
                EXPECT_GE (ratio (*knob, track), 3.0) << name << " track" << (dark ? ", dark" : ", light");
            }
        }
        processor.parameters.state.setProperty ("darkMode", false, nullptr);

        juce::Component& less = panel->lessButton;
        less.mouseDown (mouseAt (less, 20.0f, 13.0f));
        less.mouseUp (mouseAt (less, 20.0f, 13.0f));
        tick();
        EXPECT_FALSE (lookAhead.isVisible());
    }
}

// The Look-ahead knob as a user turns it: a drag reaches the host as one edit,
// a double-click returns it to 0, and "10 ms" typed into its box sets 10 ms.
TEST_F (LiveWindow, LookAheadKnobDragsResetsAndTakesTypedText)
{
    juce::Component& more = panel->moreButton;
    more.mouseDown (mouseAt (more, 20.0f, 15.0f));
    more.mouseUp (mouseAt (more, 20.0f, 15.0f));
    tick();
    auto& knob = panel->lookAheadKnob;
    ASSERT_TRUE (knob.isVisible());

    GestureLog host (processor);
    const juce::Point<float> start (32.0f, 30.0f);
    knob.mouseDown (mouseAt (knob, start.x, start.y, 1, start));
    for (int dy = 2; dy <= 60; dy += 2)
    {
        knob.mouseDrag (mouseAt (knob, start.x, start.y - (float) dy, 1, start));
        if (dy % 20 == 0)
            tick();
    }
    knob.mouseUp (mouseAt (knob, start.x, start.y - 60.0f, 1, start));
    tick();

    const float dragged = processor.parameters.getRawParameterValue ("lookAhead")->load();
    EXPECT_GT (dragged, 0.0f);
    ASSERT_GE (host.events.size(), 3);
    EXPECT_EQ (host.events[0], "begin lookAhead");
    EXPECT_EQ (host.events[host.events.size() - 1], "end lookAhead");
    EXPECT_EQ (host.events.indexOf ("begin lookAhead", false, 1), -1) << host.events.joinIntoString (", ");
    EXPECT_EQ (host.events.indexOf ("end lookAhead"), host.events.size() - 1) << host.events.joinIntoString (", ");
    for (const auto& e : host.events)
        EXPECT_TRUE (e.endsWith ("lookAhead")) << e;
    EXPECT_EQ (findChild<juce::Label> (knob)->getText(), knob.getTextFromValue (dragged));

    host.events.clear();
    knob.mouseDoubleClick (mouseAt (knob, start.x, start.y, 2));
    EXPECT_EQ (processor.parameters.getRawParameterValue ("lookAhead")->load(), 0.0f);
    EXPECT_EQ (host.events.joinIntoString (", "), "begin lookAhead, set lookAhead, end lookAhead");
    EXPECT_EQ (findChild<juce::Label> (knob)->getText(), "0 ms");

    auto* box = findChild<juce::Label> (knob);
    box->showEditor();
    auto* field = box->getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    field->setText ("10 ms");
    box->hideEditor (false);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("lookAhead")->load(), 10.0f);
    EXPECT_EQ (box->getText(), "10 ms");
}
