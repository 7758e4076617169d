/*
 * Checks a scaling plug-in window: its content is laid out at a native size and then magnified by
 * a transform on one canvas component, while the scale lives in a preferences file that outlasts
 * the window. The sizing tests write or clear that scale first, because the editor reads it while
 * being built and whatever an earlier window saved is still on disk. Shell builds an editor around
 * a plain panel, and destroying the Shell is what writes the scale back. The last test instead
 * runs an audio thread beside a hundred open-and-close cycles.
 */
#include "family/ui/LevelMeter.h"
#include "family/ui/ScalingEditor.h"
#include "plugin/PluginProcessor.h"
#include "ProcessorHelpers.h"
#include "ShellHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testing_support;

namespace
{
// The editor owns the panel; the plain pointer kept here is valid as long as the editor lives.
// Declare the processor before the Shell, so that it is destroyed after the editor that refers to
// it.
struct Shell
{
    explicit Shell (juce::AudioProcessor& p)
    {
        auto owned = std::make_unique<Panel>();
        panel = owned.get();
        editor = std::make_unique<family::ScalingEditor> (p, std::move (owned));
    }

    juce::Component& canvas() const { return *editor->getChildComponent (0); }

    Panel* panel;
    std::unique_ptr<family::ScalingEditor> editor;
};

// Opens the file afresh, so it sees what was saved to disk. A result of -1.0 means that no scale
// is stored.
double storedScale()
{
    juce::PropertiesFile file (family::preferenceOptions ("Velqorn", "Plugins"));
    return file.getDoubleValue ("scale", -1.0);
}
} // namespace

TEST (ScalingEditor, OpensAtTheStoredScale)
{
    struct Case
    {
        juce::var stored;
        int width, height;
    };
    // Native size is 64 + 700 + 64 by 520 + 78, that is 828 x 598. Scales are limited to 0.7 to
    // 2.5, so 0.5 opens at 0.7 (579.6 x 418.6, rounded to 580 x 419) and 3.0 at 2.5. The text
    // "wide" reads as the number 0 and ends at the lower limit too.
    const Case cases[] { { {}, 828, 598 }, { 0.5, 580, 419 }, { 3.0, 2070, 1495 }, { 1.25, 1035, 748 }, { "wide", 580, 419 }, { 1.5, 1242, 897 } };

    for (const auto& c : cases)
    {
        // Has to come before the Shell: the previous row's editor saved its own scale on closing.
        storeScale (c.stored);
        TolvoAudioProcessor processor;
        Shell shell (processor);
        EXPECT_EQ (shell.editor->getWidth(), c.width) << c.stored.toString();
        EXPECT_EQ (shell.editor->getHeight(), c.height) << c.stored.toString();
    }
}

TEST (ScalingEditor, LaysOutPanelMetersAndStripOnce)
{
    storeScale ({});
    TolvoAudioProcessor processor;
    Shell shell (processor);
    auto& canvas = shell.canvas();

    // The children are reached by index below, so a wrong count must end the test here.
    ASSERT_EQ (canvas.getNumChildComponents(), 4);
    EXPECT_EQ (shell.panel->getBounds(), juce::Rectangle<int> (64, 0, 700, 520));
    EXPECT_EQ (canvas.getChildComponent (1)->getBounds(), juce::Rectangle<int> (0, 520, 828, 78)) << "strip";
    EXPECT_EQ (canvas.getChildComponent (2)->getBounds(), juce::Rectangle<int> (0, 0, 64, 520)) << "input meter";
    EXPECT_EQ (canvas.getChildComponent (3)->getBounds(), juce::Rectangle<int> (764, 0, 64, 520)) << "output meter";

    // The host may resize, a corner resizer shows, and both keep the aspect within the limits.
    EXPECT_TRUE (shell.editor->isResizable());
    auto* constrainer = shell.editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 828.0 / 598.0);
    // The rectangle just packs four limits into one comparison. The minimum is cut down to whole
    // pixels (579.6 to 579), whereas an opening window rounds to 580.
    EXPECT_EQ (juce::Rectangle<int> (constrainer->getMinimumWidth(), constrainer->getMinimumHeight(), constrainer->getMaximumWidth(), constrainer->getMaximumHeight()),
               juce::Rectangle<int> (579, 418, 2070, 1495));
    bool cornerShows = false;
    for (auto* child : shell.editor->getChildren())
        cornerShows |= dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr && child->isVisible();
    EXPECT_TRUE (cornerShows);

    // 1500 x 400 has a ratio of 3.75, so the constrainer must change it. Whole-pixel sizes can't
    // hit 828 / 598 exactly, hence the tolerance.
    shell.editor->setBoundsConstrained ({ 0, 0, 1500, 400 });
    EXPECT_NEAR ((double) shell.editor->getWidth() / shell.editor->getHeight(), 828.0 / 598.0, 0.01);
}

TEST (ScalingEditor, ResizeChangesOnlyTheTransform)
{
    storeScale ({});
    TolvoAudioProcessor processor;
    Shell shell (processor);
    auto& canvas = shell.canvas();
    std::vector<juce::Rectangle<int>> before;
    for (auto* child : canvas.getChildren())
        before.push_back (child->getBounds());

    // 1242 / 828 and 897 / 598 are both exactly 1.5, so the transform can be compared without a
    // tolerance.
    shell.editor->setSize (1242, 897);

    EXPECT_EQ (canvas.getBounds(), juce::Rectangle<int> (0, 0, 828, 598));
    EXPECT_TRUE (canvas.getTransform() == juce::AffineTransform::scale (1.5f));
    for (int i = 0; i < canvas.getNumChildComponents(); ++i)
        EXPECT_EQ (canvas.getChildComponent (i)->getBounds(), before[(size_t) i]);

    // Everything grows together: the panel's right edge moves from 764 to 1146.
    EXPECT_EQ (shell.editor->getLocalArea (shell.panel, shell.panel->getLocalBounds()), juce::Rectangle<int> (96, 0, 1050, 780));
}

TEST (ScalingEditor, ClosingStoresTheScaleForTheNextWindowOfAnyInstance)
{
    storeScale ({});
    TolvoAudioProcessor first, second;
    {
        // The inner scope closes the window, and so saves the scale, before the file is read
        // below.
        Shell shell (first);
        shell.editor->setSize (1242, 897);
    }
    EXPECT_DOUBLE_EQ (storedScale(), 1.5);

    Shell next (second);
    EXPECT_EQ (next.editor->getBounds().getWidth(), 1242);
    EXPECT_EQ (next.editor->getBounds().getHeight(), 897);
}

// StubProcessor doesn't implement family::IoHost, so there are no meters or strip, and the native
// size and aspect are the panel's own.
TEST (ScalingEditor, ProcessorWithoutIoHostGetsTheBarePanel)
{
    storeScale ({});
    StubProcessor processor;
    Shell shell (processor);

    EXPECT_EQ (shell.editor->getWidth(), 700);
    EXPECT_EQ (shell.editor->getHeight(), 520);
    EXPECT_EQ (shell.canvas().getNumChildComponents(), 1);
    EXPECT_EQ (shell.panel->getBounds(), juce::Rectangle<int> (0, 0, 700, 520));
    EXPECT_DOUBLE_EQ (shell.editor->getConstrainer()->getFixedAspectRatio(), 700.0 / 520.0);
}

TEST (ScalingEditor, PanelWithNoSizeDividesByNothing)
{
    storeScale ({});
    StubProcessor processor;
    // A plain Component is 0 x 0, which would leave the aspect ratio and the scale dividing by
    // zero; the editor falls back to 1 x 1.
    family::ScalingEditor editor (processor, std::make_unique<juce::Component>());
    EXPECT_EQ (editor.getWidth(), 1);
    EXPECT_EQ (editor.getHeight(), 1);
}

// The window opened and closed again and again while the host plays: every
// reader drains what the audio thread publishes. Its own ctest entry also fails
// on JUCE's leak report at exit.
TEST (ScalingEditorLifecycle, OpensAndClosesAHundredTimesWhileAudioRuns)
{
    TolvoAudioProcessor processor;
    ASSERT_TRUE (setLayout (processor, 2, 0));
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    // Until the join below, nothing in the test body may use ASSERT: its early return would
    // destroy a joinable std::thread and terminate the program.
    std::thread audio ([&] {
        std::mt19937 rng (7);
        auto block = noise (2, 256, rng, 0.5f);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            // processBlock works in place, so each pass needs a fresh copy to start from the same
            // noise.
            auto copy = block;
            processor.processBlock (copy, midi);
        }
    });

    int metersThatSawSound = 0;
    for (int i = 0; i < 100; ++i)
    {
        Shell shell (processor);
        for (int t = 0; t < 3; ++t)
        {
            // Ticks the timers by hand, so that the meters read the tap without waiting for the
            // message loop to fire them.
            for (auto* child : shell.canvas().getChildren())
                if (auto* timer = dynamic_cast<juce::Timer*> (child))
                    timer->timerCallback();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        for (auto* child : shell.canvas().getChildren())
            if (auto* meter = dynamic_cast<family::LevelMeter*> (child))
                metersThatSawSound += meter->maximumText() != "-inf" ? 1 : 0;
        pumpMessages();
    }

    // The audio thread must be joined before releaseResources, or processBlock could still be
    // running during the release.
    stop = true;
    audio.join();
    processor.releaseResources();
    // With two meters a window the count can reach 200. Asking for more than half leaves room for
    // windows whose few ticks fell between audio blocks.
    EXPECT_GT (metersThatSawSound, 100);
}
