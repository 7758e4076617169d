/*
 * Drives the strip as a host and a user would, then checks parameters, child bounds and snapshot
 * pixels. The IoStrip tests lay a strip over a processor and mostly find its controls by pixel
 * position. That relies on the 828 by 78 layout and on the strip being visible, since JUCE's
 * getComponentAt() finds nothing in a hidden component. Timer work is run by calling
 * timerCallback() directly, and queued work by pumpMessages(). The last test draws a bare slider
 * through StripLook, with no strip at all.
 */
#include "family/ui/IoStrip.h"
#include "family/ui/StripLook.h"
#include "plugin/PluginProcessor.h"
#include "ShellHelpers.h"
#include "WidgetHelpers.h"

#include <thread>

using namespace testing_support;

namespace
{
constexpr juce::Point<int> bypassPill { 372 + 8, 25 + 14 }; // inside the pill, left of its text

// The row y 20 crosses both knobs, so x alone picks one: 30 for In, 795 for Out.
juce::Slider& knobAt (juce::Component& strip, int x)
{
    auto* knob = dynamic_cast<juce::Slider*> (strip.getComponentAt (x, 20));
    EXPECT_NE (knob, nullptr) << "no knob at x " << x;
    return *knob;
}

// Calls the handler directly, with no mouseDown before it, so a gesture counted by the log comes
// from the double-click alone.
void doubleClick (juce::Slider& knob) { knob.mouseDoubleClick (mouseAt (knob, 28.0f, 20.0f, 2)); }
} // namespace

TEST (IoStrip, DoubleClickSetsOutToZeroAndInToItsDefault)
{
    struct Case
    {
        const char* name;
        float in, out; // what a double-click gives
    };
    TolvoAudioProcessor tolvo;
    OtherHost other;

    for (const auto& c : { Case { "tolvo", 0.0f, 0.0f }, Case { "other", -6.0f, 0.0f } })
    {
        // The cast gives both branches the type IoHost&, so the conditional can yield either
        // object.
        family::IoHost& host = c.name[0] == 't' ? static_cast<family::IoHost&> (tolvo) : other;
        auto& state = host.ioState();
        family::IoStrip strip (host);
        strip.setBounds (0, 0, 828, 78);
        strip.setVisible (true);

        auto& in = *state.getParameter ("inGain");
        auto& out = *state.getParameter (host.ioOutputId());
        // 12 dB is no case's default, so a double-click that did nothing would fail below.
        in.setValueNotifyingHost (in.convertTo0to1 (12.0f));
        out.setValueNotifyingHost (out.convertTo0to1 (12.0f));
        // Attached after the set-up changes so that they are not counted. It watches Out alone.
        HostLog log (out);

        doubleClick (knobAt (strip, 30));
        doubleClick (knobAt (strip, 795));

        EXPECT_FLOAT_EQ (in.convertFrom0to1 (in.getValue()), c.in) << c.name;
        EXPECT_FLOAT_EQ (out.convertFrom0to1 (out.getValue()), c.out) << c.name;
        EXPECT_EQ (log.begins, 1) << "the host sees the double-click as one gesture";
        if (&host == &tolvo)
        {
            EXPECT_EQ (knobAt (strip, 795).getTextFromValue (0.0), "0.0 dB") << "the parameter's text and the unit";
        }
    }
}

TEST (IoStrip, BypassToggleFollowsTheHostsBypass)
{
    TolvoAudioProcessor processor;
    family::IoStrip strip (processor);
    strip.setBounds (0, 0, 828, 78);
    strip.setVisible (true);
    auto& bypass = *processor.parameters.getParameter ("bypass");
    auto* toggle = dynamic_cast<juce::Button*> (strip.getComponentAt (bypassPill));
    ASSERT_NE (toggle, nullptr);
    const auto alert = paletteOf (processor).alert;

    // Hosts switch bypass from threads of their own.
    std::thread ([&] { bypass.setValueNotifyingHost (1.0f); }).join();
    // The change came from another thread and reaches the toggle through the message queue. The
    // later change to 0 is made on this thread and must show without pumping.
    pumpMessages();
    EXPECT_TRUE (toggle->getToggleState());
    // Magenta lies behind the strip, so a spot left unpainted cannot pass for a theme colour.
    EXPECT_TRUE (near (snapshot (strip, juce::Colours::magenta).getPixelAt (bypassPill.x, bypassPill.y), alert));

    bypass.setValueNotifyingHost (0.0f);
    EXPECT_FALSE (toggle->getToggleState());
    EXPECT_FALSE (near (snapshot (strip, juce::Colours::magenta).getPixelAt (bypassPill.x, bypassPill.y), alert, 40));

    // A click reaches the parameter, and the toggle never takes the keys from the host.
    toggle->triggerClick();
    // triggerClick() posts a message instead of clicking at once, so the parameter changes during
    // this pump.
    pumpMessages();
    EXPECT_EQ (bypass.getValue(), 1.0f);
    EXPECT_FALSE (toggle->getWantsKeyboardFocus());
}

TEST (IoStrip, ThemeChangeShowsWithinOneTick)
{
    TolvoAudioProcessor processor;
    family::IoStrip strip (processor);
    strip.setBounds (0, 0, 828, 78);
    strip.setVisible (true);

    // Two toggles cover both themes, whichever one the processor starts in.
    for (int change = 0; change < 2; ++change)
    {
        processor.themeState().toggle();
        strip.timerCallback();

        const auto dark = processor.ioDark();
        const auto p = paletteOf (processor);
        const auto image = snapshot (strip, juce::Colours::magenta);
        EXPECT_TRUE (near (image.getPixelAt (200, 40), p.backgroundBottom)) << "dark " << dark;
        // The top row is a faint line: textDim at alpha 0x29 (41 of 255, about 16%) over the
        // background.
        EXPECT_TRUE (near (image.getPixelAt (200, 0), over (p.backgroundBottom, p.textDim.withAlpha ((juce::uint8) 0x29)))) << "dark " << dark;
        EXPECT_TRUE (near (image.getPixelAt (bypassPill.x, bypassPill.y), p.backgroundBottom)) << "bypass off, dark " << dark;
    }
}

TEST (IoStrip, BypassedPillIsRedInBothThemes)
{
    TolvoAudioProcessor processor;
    // Set before a strip exists, so the pill must pick up the current state when built, not just
    // later changes.
    processor.parameters.getParameter ("bypass")->setValueNotifyingHost (1.0f);

    for (const bool dark : { false, true })
    {
        if (processor.ioDark() != dark)
            processor.themeState().toggle();
        family::IoStrip strip (processor);
        strip.setBounds (0, 0, 828, 78);
        strip.setVisible (true);
        const auto p = paletteOf (processor);
        EXPECT_TRUE (near (snapshot (strip, juce::Colours::magenta).getPixelAt (bypassPill.x, bypassPill.y), p.alert)) << "dark " << dark;
    }
}

TEST (IoStrip, NarrowAndShortStripsLayOutWithoutFailing)
{
    struct Case
    {
        int w, h, bypassX;
    };
    TolvoAudioProcessor processor;
    family::IoStrip strip (processor);

    // The toggle's x is w / 2 - 42 whatever the height: 828 gives 372, 60 gives -12 and 0 gives
    // -42. The first child's height is h - 18, held at zero: 78 gives 60, while 10 gives 0 instead
    // of -8.
    for (const auto c : { Case { 828, 78, 372 }, Case { 60, 78, -12 }, Case { 828, 10, 372 }, Case { 0, 0, -42 } })
    {
        strip.setSize (c.w, c.h);
        // Taken by index, because an empty strip has no point at which a child could be found.
        auto* toggle = strip.getChildComponent (2);
        EXPECT_EQ (toggle->getX(), c.bypassX) << c.w << " x " << c.h;
        EXPECT_EQ (strip.getChildComponent (0)->getBounds(), juce::Rectangle<int> (4, 6, 56, std::max (c.h - 18, 0)));
        if (c.w > 0 && c.h > 0)
        {
            EXPECT_EQ (snapshot (strip, juce::Colours::magenta).getWidth(), c.w);
        }
    }
}

TEST (StripLook, CompactSliderGrowsItsBarFromTheTrueZero)
{
    // Declared before the slider so that it is destroyed after it; a component does not own its
    // look.
    family::StripLook look;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    slider.setRange (-24.0, 24.0);
    slider.setValue (12.0);
    slider.setBounds (0, 0, 200, 30);
    EXPECT_EQ (look.getSliderThumbRadius (slider), 8);

    // The thumb travels 8..192; the track runs 8 pixels further in, so zero sits at 100.
    const auto image = snapshot (slider, juce::Colours::white);
    const auto p = look.palette;
    slider.setLookAndFeel (nullptr);
    // 12 lies three quarters along -24..24, so the thumb's centre is 8 + 0.75 * 184 = 146 and the
    // bar fills 100 to 146. That covers x 120. A bar grown from the left end would also colour x
    // 60, which must stay plain track.
    EXPECT_TRUE (near (image.getPixelAt (120, 15), over (p.line, p.accent.withAlpha ((juce::uint8) 0xb2))));
    EXPECT_TRUE (near (image.getPixelAt (60, 15), p.line));
    EXPECT_TRUE (near (image.getPixelAt (60, 11), juce::Colours::white)) << "the track is 4 pixels high";
    EXPECT_TRUE (near (image.getPixelAt (146, 15), p.accent)) << "the dot on the thumb";
}
