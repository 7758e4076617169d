/*
 * Checks the pop-up help of the editor: the cached on/off setting, which component may show a tip,
 * how long a tooltip window exists and the audit printed to standard output, plus the painted
 * states of two small buttons. The help setting lives in a file behind a cache, so the Help
 * fixture writes it around its tests, and one test writes the file directly to make the cache
 * stale. Paint tests draw a widget over a known background and compare single pixels. One
 * AuditPanel tree serves both the audit tests and the keyboard focus test, with TW_TIPS set before
 * HelpTips is built.
 */
#include "editor/HelpButton.h"
#include "editor/ThemeButton.h"
#include "family/Preferences.h"
#include "family/ui/BypassToggle.h"
#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/Help.h"
#include "family/ui/HelpTooltipWindow.h"
#include "family/ui/NoKeysOnButtons.h"
#include "ShellHelpers.h"
#include "WidgetHelpers.h"

#include <cstdlib>

using namespace testing_support;

namespace
{
// Goes through a PropertiesFile of its own instead of setHelpOn, so the file changes while the
// cached answer stays as it was. The save is explicit, so the new value is on disk when this
// returns.
void writeHelpBehindTheCache (bool on)
{
    juce::PropertiesFile file (family::helpSettingsOptions());
    file.setValue ("help", on);
    file.saveIfNeeded();
}

// Every test starts and ends with help on, written through the cache.
struct Help : ::testing::Test
{
    void SetUp() override { family::setHelpOn (true); }
    // The setting outlives the test in its file, and TearDown runs even after a failed ASSERT, so
    // no test leaves help off for the next.
    void TearDown() override { family::setHelpOn (true); }
};
} // namespace

TEST_F (Help, CachedAnswerIsReReadOnlyAfter500Ms)
{
    // Brackets each call with the clock: whatever the machine's load, a correct
    // cache switches strictly after 500 ms from its read and never before.
    juce::Thread::sleep (510); // whatever read came before has expired
    // The real read falls somewhere between readStart and readEnd, so the checks below use
    // whichever end is fair to the cache.
    const auto readStart = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (family::helpOn());
    const auto readEnd = juce::Time::getMillisecondCounter();

    // Written while the cache still holds true: a false answer in the loop can only come from
    // reading the file again.
    writeHelpBehindTheCache (false);

    for (;;)
    {
        const auto callStart = juce::Time::getMillisecondCounter();
        const bool on = family::helpOn();
        const auto callEnd = juce::Time::getMillisecondCounter();

        if (on)
        {
            // This is the least age the cached answer can have, and the other branch takes the
            // greatest. With the read between 1000 and 1003 and a call from 1490 to 1510, "on"
            // gives 487 and "off" gives 510, so either answer passes at the boundary.
            EXPECT_LE (callStart - readEnd, 500u);
        }
        else
        {
            EXPECT_GT (callEnd - readStart, 500u);
            break;
        }

        // Ends the loop with a failure after five seconds if the cache never expires, instead of
        // hanging the run.
        ASSERT_LT (callEnd - readStart, 5000u) << "the file was never re-read";
        juce::Thread::sleep (20);
    }
}

TEST_F (Help, HelpButtonClickShowsAtOnceInAnotherButton)
{
    const auto background = juce::Colour (0xfff8f4ec);
    const auto accent = juce::Colour (0xffef7d2d);
    FamilyLookAndFeel lf;
    HelpButton first, second;
    for (auto* b : { &first, &second })
    {
        b->setLookAndFeel (&lf);
        b->setSize (28, 28);
    }

    // A probe inside the badge, left of the question mark.
    EXPECT_TRUE (near (snapshot (second, background).getPixelAt (8, 14), accent));

    // Runs the click handler directly, with no mouse event. Only the first button is called; the
    // second is merely painted again, so its pixel shows that it follows the shared setting.
    first.onClick();
    EXPECT_FALSE (family::helpOn());
    EXPECT_TRUE (near (snapshot (second, background).getPixelAt (8, 14), background));

    first.onClick();
    EXPECT_TRUE (family::helpOn());
    EXPECT_TRUE (near (snapshot (second, background).getPixelAt (8, 14), accent));

    for (auto* b : { &first, &second })
        b->setLookAndFeel (nullptr);
}

TEST_F (Help, WithHelpOffOnlyTheHelpButtonMayShowItsTip)
{
    juce::Component panel;
    juce::Slider knob;
    knob.setTooltip ("Knob help");
    HelpButton helpButton;
    ThemeButton themeButton;
    family::HelpTooltipWindow tips (&panel);

    EXPECT_TRUE (family::HelpTooltipWindow::tipAllowedFor (knob));

    family::setHelpOn (false);
    EXPECT_FALSE (family::HelpTooltipWindow::tipAllowedFor (knob));
    // A ThemeButton is refused like the knob, so the exception belongs to the help button and not
    // to buttons in general.
    EXPECT_FALSE (family::HelpTooltipWindow::tipAllowedFor (themeButton));
    EXPECT_TRUE (family::HelpTooltipWindow::tipAllowedFor (helpButton));
    EXPECT_EQ (tips.getTipFor (knob), juce::String());
    EXPECT_EQ (helpButton.getTooltip(), "Pop-up help: on or off");
}

// A tooltip window asks where the pointer is several times a second for as
// long as it exists: one exists only while the pointer is in the window.
TEST_F (Help, TooltipWindowExistsOnlyWhileThePointerIsInside)
{
    juce::Component window;
    juce::Component panel;
    juce::Slider meter;
    // The panel covers x 0 to 200 and the meter 220 to 280, so a pointer over the meter is inside
    // the window but outside the panel.
    window.setSize (300, 200);
    panel.setBounds (0, 0, 200, 200);
    meter.setBounds (220, 0, 60, 200);
    window.addAndMakeVisible (meter);
    family::HelpTips help (panel);
    window.addAndMakeVisible (panel); // the panel goes into its window after it was built

    EXPECT_EQ (help.window(), nullptr);

    // Entering anywhere in the window, the meter beside the panel included.
    help.mouseEnter (mouseAt (meter, 10.0f, 10.0f));
    ASSERT_NE (help.window(), nullptr);
    EXPECT_EQ (help.window()->getParentComponent(), &panel);

    // Leaving it: the pointer is over nothing of the window once events settle.
    help.mouseExit (mouseAt (meter, 10.0f, 10.0f));
    pumpMessages();
    EXPECT_EQ (help.window(), nullptr);
}

TEST (BypassToggle, RedExactlyWhileOn)
{
    const auto background = juce::Colour (0xfff8f4ec);
    FamilyLookAndFeel lf;
    family::BypassToggle bypass;
    bypass.setLookAndFeel (&lf);
    bypass.setSize (90, 26);

    EXPECT_TRUE (near (snapshot (bypass, background).getPixelAt (8, 13), background));
    // No notification is sent, so the red must follow from the toggle state itself and not from a
    // click callback.
    bypass.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (near (snapshot (bypass, background).getPixelAt (8, 13), juce::Colour (0xffd8444f)));
    bypass.setLookAndFeel (nullptr);
}

TEST (ThemeButton, HoverInksTheIconInTextColour)
{
    const auto background = juce::Colour (0xfff8f4ec);
    FamilyLookAndFeel lf;
    ThemeButton theme;
    theme.setLookAndFeel (&lf);
    // In a 28 px square the 16 px icon spans 6 to 22, so x = 17 probes its right half and x = 10
    // its left.
    theme.setSize (28, 28);

    // The right half disc of the 16 px icon centred at (14, 14).
    EXPECT_TRUE (near (snapshot (theme, background).getPixelAt (17, 14), juce::Colour (0xff6c675f)));
    theme.setState (juce::Button::buttonOver);
    EXPECT_TRUE (near (snapshot (theme, background).getPixelAt (17, 14), juce::Colour (0xff26231e)));
    // The left half stays open.
    EXPECT_TRUE (near (snapshot (theme, background).getPixelAt (10, 14), background));
    theme.setLookAndFeel (nullptr);
}

namespace
{
// A final newline adds no empty entry: "a\nb\n" gives two lines, so the result compares directly
// with a list of printed lines.
std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        result.push_back (line);
    return result;
}

// One tree with a case for each rule: a knob with a tip and a value box, a button without a tip, a
// hidden button, a button squeezed into a 3 px parent, and a toggle nested in a group.
struct AuditPanel
{
    AuditPanel()
    {
        panel.setSize (300, 200);

        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 16);
        knob.setTooltip ("Knob help");
        knob.setBounds (10, 10, 100, 60);

        go.setBounds (10, 80, 60, 24);
        hidden.setBounds (80, 80, 60, 24);
        hairline.setBounds (150, 10, 3, 100);
        hairline.addAndMakeVisible (lost);
        lost.setBounds (0, 0, 3, 20);
        group.setBounds (150, 120, 120, 60);
        group.addAndMakeVisible (toggle);
        toggle.setTooltip ("Toggle help");
        toggle.setBounds (5, 6, 100, 30);

        for (auto* c : std::initializer_list<juce::Component*> { &knob, &go, &hairline, &group })
            panel.addAndMakeVisible (c);
        // Unlike addAndMakeVisible, this leaves the button invisible, though still a child that a
        // walk over the tree meets.
        panel.addChildComponent (hidden);

        // As in a real panel, whose look and feel is set after the knobs get
        // their tips: JUCE then copies each knob's tip to its value box.
        panel.sendLookAndFeelChange();
    }

    // The containers are declared before the controls, so the controls are destroyed first and
    // detach from parents that still exist.
    juce::Component panel, hairline, group;
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::TextButton go { "Go" }, hidden { "Hidden" }, lost { "Lost" };
    juce::ToggleButton toggle { "On" };
};

// Sets a variable for the length of a scope, or removes it when value is null, and then restores
// the earlier state, including "not set at all". The name pointer is kept without a copy, so it
// must outlive the object; the tests pass literals.
struct EnvironmentVariable
{
    EnvironmentVariable (const char* n, const char* value) : name (n)
    {
        // The old value is copied before setenv or unsetenv, which may invalidate the pointer
        // getenv returned.
        if (auto* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~EnvironmentVariable()
    {
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};
} // namespace

TEST (HelpAudit, PrintsEachVisibleControlOnceWithItsHelpText)
{
    EnvironmentVariable tips ("TW_TIPS", "");
    AuditPanel p;
    family::HelpTips help (p.panel);
    ASSERT_TRUE (help.auditor.isTimerRunning());

    ::testing::internal::CaptureStdout();
    // Called by hand, so the audit prints inside the capture without waiting for the timer.
    help.auditor.timerCallback();
    const auto printed = lines (::testing::internal::GetCapturedStdout());

    // Positions are relative to the parent: the nested toggle reads 5, 6 and is indented by two
    // spaces. The hidden button, the one in the 3 px hairline and both plain containers get no
    // line, and neither does the knob's value box, although it carries a copy of the tip.
    const std::vector<std::string> expected = {
        "--- help text audit of juce::Component (300x200)",
        "juce::Slider                   10,  10  100x60  []  Knob help",
        "juce::TextButton               10,  80  60x24  [Go]  NO HELP TEXT",
        "  juce::ToggleButton              5,   6  100x30  [On]  Toggle help",
    };
    EXPECT_EQ (printed, expected);
    // The audit runs once: its own callback stops the timer.
    EXPECT_FALSE (help.auditor.isTimerRunning());
}

TEST (HelpAudit, NothingRunsWithoutTwTips)
{
    EnvironmentVariable tips ("TW_TIPS", nullptr);
    AuditPanel p;
    family::HelpTips help (p.panel);
    EXPECT_FALSE (help.auditor.isTimerRunning());
}

TEST (HelpAudit, GoneComponentPrintsNothing)
{
    EnvironmentVariable tips ("TW_TIPS", "1");
    auto p = std::make_unique<AuditPanel>();
    family::HelpTips::Auditor auditor;
    auditor.audited = &p->panel;
    auditor.startTimer (120);
    // The panel dies between the start of the timer and its callback, so the callback has to
    // notice that its component is gone.
    p.reset();

    ::testing::internal::CaptureStdout();
    auditor.timerCallback();
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "");
}

TEST (NoKeysOnButtons, EveryButtonAtAnyDepthLosesKeyboardFocus)
{
    AuditPanel p;
    // Gives the knob keyboard focus first, so the last check can tell that only buttons lose it.
    p.knob.setWantsKeyboardFocus (true);
    family::noKeysOnButtons (p.panel);

    for (auto* b : std::initializer_list<juce::Button*> { &p.go, &p.hidden, &p.lost, &p.toggle })
    {
        EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getButtonText();
        EXPECT_FALSE (b->getMouseClickGrabsKeyboardFocus()) << b->getButtonText();
    }
    EXPECT_TRUE (p.knob.getWantsKeyboardFocus());
}
