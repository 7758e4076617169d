// The plug-in's window as a DAW shows it: the built VST3 loaded through JUCE's
// VST3 hosting, its editor in a real window (run under Xvfb with a window
// manager), resized by the host while audio runs, closed and opened again.
#include "OpenCounter.h"
#include "ProcessorHelpers.h"
#include "family/Preferences.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace juce
{
// JUCE's own message pump: runs one message, or returns false when none waits.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace testing_support;

namespace
{
juce::File bundle()
{
    return juce::File (TOLVO_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

double storedScale()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Velqorn/Plugins.settings");
    const auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return -1.0;
    for (auto* value : xml->getChildIterator())
        if (value->getStringAttribute ("name") == "scale")
            return value->getDoubleAttribute ("val");
    return -1.0;
}

juce::File sharedPreferenceFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Velqorn/Plugins.settings");
}

// Keeps the hosted plug-in processing blocks on a thread of its own.
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p)
    {
        thread = std::thread ([this]
        {
            std::mt19937 rng (3);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                auto buffer = noise (2, 512, rng, 0.05f);
                plugin.processBlock (buffer, midi);
                blocks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    std::atomic<int> blocks { 0 };

private:
    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace

TEST (HostedWindow, OpensResizesClosesAndRemembersItsScale)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle().getFullPathName());
    ASSERT_EQ (types.size(), 1);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (setLayout (*plugin, 2, 0));
    plugin->prepareToPlay (48000.0, 512);

    AudioThread audio (*plugin);

    const auto open = [&]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        if (editor != nullptr)
        {
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
            pump (300);
        }
        return editor;
    };

    // JUCE's embedding on the host side posts calls that must run while it still
    // exists: let every pending message run before the window goes.
    const auto close = [] (std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        pump (200);
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        editor.reset();
        pump (200);
    };

    {
        auto editor = open();
        ASSERT_NE (editor, nullptr);
        // A first window opens at the plug-in's own size.
        EXPECT_EQ (editor->getWidth(), 828);
        EXPECT_EQ (editor->getHeight(), 598);

        // The host resizes the window, down to 0.7 and up to 2.5 times.
        for (const auto& size : { juce::Point<int> (580, 419), juce::Point<int> (2070, 1495), juce::Point<int> (1242, 897) })
        {
            editor->setSize (size.x, size.y);
            pump (300);
            EXPECT_EQ (editor->getWidth(), size.x);
            EXPECT_EQ (editor->getHeight(), size.y);
        }

        editor->setSize (2070, 1495);
        pump (300);
        close (editor);
    }

    EXPECT_NEAR (storedScale(), 2.5, 1.0e-6);

    // Open again: the window comes back at the scale it was closed at.
    {
        auto editor = open();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 2070);
        EXPECT_EQ (editor->getHeight(), 1495);
        close (editor);
    }

    EXPECT_GT (audio.blocks.load(), 10);
}

// Two windows open with processing halted and the pointer elsewhere: in a
// whole second neither looks into the preference file.
TEST (HostedWindow, IdleWindowsLeaveThePreferenceFileAlone)
{
    family::writeSharedPreference ("help", true);
    ASSERT_TRUE (sharedPreferenceFile().existsAsFile());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle().getFullPathName());
    ASSERT_EQ (types.size(), 1);

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
    for (int i = 0; i < 2; ++i)
    {
        juce::String error;
        plugins.push_back (format.createInstanceFromDescription (*types[0], 48000.0, 512, error));
        ASSERT_NE (plugins.back(), nullptr) << error;
        plugins.back()->prepareToPlay (48000.0, 512);
        editors.emplace_back (plugins.back()->createEditorIfNeeded());
        ASSERT_NE (editors.back(), nullptr);
        editors.back()->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editors.back()->setTopLeftPosition (40 + 900 * i, 40);
        editors.back()->setVisible (true);
    }

    juce::Desktop::setMousePosition ({ 2500, 1550 });
    pump (1500); // the windows settle, the meters fall, the first checks pass

    tolvo_bench::OpenCounter counter (sharedPreferenceFile());
    ASSERT_TRUE (counter.watching());
    pump (1000);
    EXPECT_LE (counter.opens(), 1);

    pump (200);
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    editors.clear();
    pump (200);
}
