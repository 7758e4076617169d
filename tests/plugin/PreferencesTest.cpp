/*
 * Runs the shared preference functions and whole processors against real settings files in the
 * home folder. Fixtures are written as plain text, the code under test reads or changes them, and
 * the result is read back from disk by an independent XML reader, so an error in reading cannot
 * hide one in writing. Processors pick up the theme when they are built and the true peak choice
 * when they are prepared, which is why the order of writing, constructing and preparing matters in
 * these tests. Later tests put damaged files, symlinks and competing processes in the way of the
 * same calls.
 */
#include "family/Preferences.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }
juce::File sharedFile() { return home().getChildFile ("Velqorn/Plugins.settings"); }
juce::File legacyFile() { return home().getChildFile ("Wemble/Wemble.settings"); }

using Values = std::initializer_list<std::pair<const char*, const char*>>;

// Written as text so the fixtures do not depend on the code under test.
void writeProperties (const juce::File& file, Values values)
{
    // Keys and values go into the XML unescaped, so a fixture may not contain quotes, ampersands
    // or angle brackets.
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    for (const auto& [key, value] : values)
        text << "  <VALUE name=\"" << key << "\" val=\"" << value << "\"/>\n";
    text << "</PROPERTIES>\n";

    // A failed ASSERT returns from this helper only; the calling test carries on with the fixture
    // missing.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

// The file's keys and value texts; empty when it is missing or no properties file.
std::map<juce::String, juce::String> readProperties (const juce::File& file)
{
    // A VALUE that holds child XML instead of a val attribute appears here with an empty text, and
    // of two entries with one name the later wins.
    std::map<juce::String, juce::String> values;
    if (const auto xml = juce::parseXML (file); xml != nullptr && xml->hasTagName ("PROPERTIES"))
        for (const auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            values[e->getStringAttribute ("name")] = e->getStringAttribute ("val");

    return values;
}

// Opens a new PropertiesFile on each call, so the answer comes from disk and not from an object
// loaded earlier. A missing key gives true; "0" gives false.
bool helpPreferred()
{
    return juce::PropertiesFile (family::helpSettingsOptions()).getBoolValue ("help", true);
}

// Uses a processor of its own, so the result shows what a newly loaded instance would start with.
bool truePeakOnAfterPrepare()
{
    TolvoAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    return p.ioStage().truePeakOn.load();
}

// Gives each test a home without either settings folder. The paths are the real ones below the
// current home directory, so whatever is stored there is deleted.
class PreferenceFiles : public ::testing::Test
{
protected:
    // Clearing before the test as well as after it removes what an aborted run left behind.
    void SetUp() override { removeFolders(); }
    void TearDown() override { removeFolders(); }

    // Also called in the middle of tests to start a case afresh. deleteRecursively() does not
    // follow symlinks by default, so a link in the folder goes and its target stays.
    static void removeFolders()
    {
        home().getChildFile ("Velqorn").deleteRecursively();
        home().getChildFile ("Wemble").deleteRecursively();
    }
};
} // namespace

TEST_F (PreferenceFiles, LocationAndFormat)
{
    // Help, meter and theme settings must resolve to one file, because each writer has to preserve
    // the keys of the others there.
    EXPECT_EQ (family::helpSettingsOptions().getDefaultFile(), sharedFile());
    EXPECT_EQ (family::meterSettingsOptions().getDefaultFile(), sharedFile());
    EXPECT_EQ (ThemeState::options ("Velqorn", "Plugins").getDefaultFile(), sharedFile());
    EXPECT_EQ (ThemeState::options ("Wemble", "Wemble").getDefaultFile(), legacyFile());

    const auto o = family::helpSettingsOptions();
    // Has an effect only on macOS, where it selects the folder below Library.
    EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (o.commonToAllUsers);
    EXPECT_FALSE (o.ignoreCaseOfKeyNames);
    EXPECT_FALSE (o.doNotSave);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (o.processLock, nullptr);

    // A writer saves at once, as XML, with bools as "1" / "0" and the scale as a number.
    family::setTruePeakPreferred (true);
    family::writeScale (1.25);
    // Read straight from disk with no flush or shutdown in between, which is what proves that the
    // writers save at once.
    const auto values = readProperties (sharedFile());
    // Stops the test here if a key is missing, since at() below would throw. Two entries also mean
    // that nothing but the two choices was written.
    ASSERT_EQ (values.size(), 2u);
    EXPECT_EQ (values.at ("truePeak"), "1");
    // Compared as a number, so the exact spelling of the decimal is left open.
    EXPECT_DOUBLE_EQ (values.at ("scale").getDoubleValue(), 1.25);
    EXPECT_FALSE (legacyFile().exists());
}

TEST_F (PreferenceFiles, NoFilesGiveTheDefaults)
{
    // Building and preparing come first so that the reads made by both have happened before the
    // folders are checked.
    TolvoAudioProcessor p;
    p.prepareToPlay (44100.0, 256);

    EXPECT_FALSE (p.themeState().isDark());
    EXPECT_FALSE (p.themeState().getFallbackDark());
    EXPECT_FALSE (family::truePeakPreferred());
    EXPECT_FALSE (p.ioStage().truePeakOn.load());
    EXPECT_DOUBLE_EQ (family::readScale(), 1.0);
    EXPECT_TRUE (helpPreferred());

    // Reading never creates a file.
    EXPECT_FALSE (home().getChildFile ("Velqorn").exists());
    EXPECT_FALSE (home().getChildFile ("Wemble").exists());
}

TEST_F (PreferenceFiles, ThemeFallbackFromSharedThenLegacyFile)
{
    // The shared key wins whenever it exists, even when it says light: shared "0" with legacy "1"
    // gives light. The legacy value counts only when the shared one is absent, as in the second
    // row, where "1" gives dark.
    const struct
    {
        const char* shared; // nullptr: no such file
        const char* legacy;
        bool expectDark;
    } cases[] = {
        { nullptr, nullptr, false },
        { nullptr, "1", true },
        { nullptr, "0", false },
        { "0", "1", false },
        { "1", "0", true },
        { "1", nullptr, true },
        { "0", nullptr, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("shared ") + (c.shared != nullptr ? c.shared : "none") + ", legacy " + (c.legacy != nullptr ? c.legacy : "none"));
        if (c.shared != nullptr)
            writeProperties (sharedFile(), { { "darkMode", c.shared } });
        if (c.legacy != nullptr)
            writeProperties (legacyFile(), { { "darkMode", c.legacy } });

        {
            // A new processor for each case, because the fallback is picked up at construction.
            // The scope ends it before its files are deleted.
            TolvoAudioProcessor p;
            EXPECT_EQ (p.themeState().isDark(), c.expectDark);
            // The fallback only decides how the instance looks. It must not enter the plug-in
            // state, where it would be saved as if the user had chosen it for this session.
            EXPECT_FALSE (p.parameters.state.hasProperty ("darkMode"));
        }

        // Both files go after each case; otherwise a nullptr in the next row would still find the
        // previous row's file.
        sharedFile().deleteFile();
        legacyFile().deleteFile();
    }

    // A shared file without the key still lets the legacy file decide.
    writeProperties (sharedFile(), { { "truePeak", "1" } });
    // The fallback works per key, not per file: a shared file that holds only truePeak says
    // nothing about the theme.
    writeProperties (legacyFile(), { { "darkMode", "1" } });
    TolvoAudioProcessor p;
    EXPECT_TRUE (p.themeState().isDark());
}

TEST_F (PreferenceFiles, ToggleWritesOnlyTheSharedFile)
{
    writeProperties (legacyFile(), { { "darkMode", "1" } });
    // Raw bytes are compared later, so even a rewrite with the same keys but other formatting
    // would be noticed.
    juce::MemoryBlock legacyBytes;
    ASSERT_TRUE (legacyFile().loadFileAsData (legacyBytes));

    TolvoAudioProcessor p;
    // Built before the toggle, so it starts dark from the legacy file and can show that another
    // instance's choice does not reach it.
    TolvoAudioProcessor alreadyOpen;
    ASSERT_TRUE (p.themeState().isDark());

    // One toggle has to arrive in four places: the current theme, the fallback, the plug-in state
    // and the shared file.
    p.themeState().toggle();
    EXPECT_FALSE (p.themeState().isDark());
    EXPECT_FALSE (p.themeState().getFallbackDark());
    // Checked first because a missing property converts to false, and the next expectation would
    // then pass without anything having been stored.
    ASSERT_TRUE (p.parameters.state.hasProperty ("darkMode"));
    EXPECT_FALSE ((bool) p.parameters.state.getProperty ("darkMode"));
    EXPECT_EQ (readProperties (sharedFile())["darkMode"], "0");

    juce::MemoryBlock legacyAfter;
    ASSERT_TRUE (legacyFile().loadFileAsData (legacyAfter));
    EXPECT_EQ (legacyAfter, legacyBytes);

    // Open instances keep their theme; new ones start with the last choice.
    EXPECT_TRUE (alreadyOpen.themeState().isDark());
    {
        // The legacy file still says "1", so a light theme here can come only from the "0" in the
        // shared file.
        TolvoAudioProcessor later;
        EXPECT_FALSE (later.themeState().isDark());
    }

    // Toggling back shows that the shared key is overwritten in both directions and not just
    // created once.
    p.themeState().toggle();
    EXPECT_TRUE (p.themeState().isDark());
    EXPECT_TRUE ((bool) p.parameters.state.getProperty ("darkMode"));
    EXPECT_EQ (readProperties (sharedFile())["darkMode"], "1");
}

TEST_F (PreferenceFiles, ScaleIsClampedToTheWindowLimits)
{
    // Stored values are limited to 0.7 to 2.5, so "3" becomes 2.5 and "0.2" becomes 0.7. The
    // default of 1.0 applies only to a missing key: text that is no number, such as "abc", ends at
    // the lower limit instead.
    const struct
    {
        const char* stored; // nullptr: no key
        double expected;
    } cases[] = {
        { nullptr, 1.0 },
        { "3", 2.5 },
        { "0.2", 0.7 },
        { "abc", 0.7 },
        { "-1", 0.7 },
        { "0.7", 0.7 },
        { "2.5", 2.5 },
        { "1.5", 1.5 },
        // "nan" is no number, like "abc"; infinities clamp to the ends.
        { "nan", 0.7 },
        { "inf", 2.5 },
        { "-inf", 0.7 },
        { "1e999", 2.5 },
    };

    // Each round replaces the whole file, so no cleanup is needed between cases. The row without a
    // scale writes another key, which tests a missing key in an existing file.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "none");
        if (c.stored != nullptr)
            writeProperties (sharedFile(), { { "scale", c.stored } });
        else
            writeProperties (sharedFile(), { { "help", "0" } });

        EXPECT_DOUBLE_EQ (family::readScale(), c.expected);
    }
}

TEST_F (PreferenceFiles, WritersKeepTheOtherKeys)
{
    // Two keys are there before any writer runs. help is touched by none of them, while darkMode
    // is changed by the toggle below.
    writeProperties (sharedFile(), { { "help", "0" }, { "darkMode", "1" } });

    family::setTruePeakPreferred (true);
    family::writeScale (1.75);
    {
        TolvoAudioProcessor p;
        p.themeState().toggle();
    }

    const auto values = readProperties (sharedFile());
    // help and darkMode from the fixture plus truePeak and scale make four; the toggle replaces
    // darkMode and does not add a second entry.
    EXPECT_EQ (values.size(), 4u);
    EXPECT_FALSE (helpPreferred());
    EXPECT_TRUE (family::truePeakPreferred());
    EXPECT_DOUBLE_EQ (family::readScale(), 1.75);
    EXPECT_EQ (readProperties (sharedFile())["darkMode"], "0");
}

TEST_F (PreferenceFiles, TruePeakChoiceReachesTheNextPrepare)
{
    TolvoAudioProcessor first;
    TolvoAudioProcessor second;
    // Prepared while no file exists, so it holds the default. The same instance is then prepared
    // again after each change, since the choice is picked up in prepareToPlay().
    second.prepareToPlay (48000.0, 512);
    ASSERT_FALSE (second.ioStage().truePeakOn.load());

    family::setTruePeakPreferred (true);
    EXPECT_TRUE (family::truePeakPreferred());
    second.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (second.ioStage().truePeakOn.load());
    // A newly built instance must agree with the one that was prepared again.
    EXPECT_TRUE (truePeakOnAfterPrepare());

    family::setTruePeakPreferred (false);
    second.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (second.ioStage().truePeakOn.load());
}

//==============================================================================
enum class Damage
{
    // A directory stands where the file should be, so nothing can be read or saved there.
    folder,
    // The content is valid but mode 0 keeps it from being opened.
    unreadable,
    empty,
    garbage
};

// Takes the folder cleanup from PreferenceFiles and runs its test body once for each kind of
// damage.
class PreferenceFilesDamaged : public PreferenceFiles,
                               public ::testing::WithParamInterface<Damage>
{
};

TEST_P (PreferenceFilesDamaged, ReadAsDefaultsAndRecover)
{
    const auto damage = GetParam();
    // Mode 0 does not stop root, so the values in the file would be read and the defaults expected
    // below would not appear.
    if (damage == Damage::unreadable && geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their mode";

    ASSERT_TRUE (sharedFile().getParentDirectory().createDirectory());
    switch (damage)
    {
        case Damage::folder:
            ASSERT_TRUE (sharedFile().createDirectory());
            break;
        case Damage::unreadable:
            // Both values differ from the defaults, so a reader that got at them would fail the
            // theme and scale checks below.
            writeProperties (sharedFile(), { { "darkMode", "1" }, { "scale", "2" } });
            ASSERT_EQ (chmod (sharedFile().getFullPathName().toRawUTF8(), 0), 0);
            break;
        case Damage::empty:
            ASSERT_TRUE (sharedFile().create());
            break;
        case Damage::garbage:
            // The broken text still contains a dark theme entry, which catches a reader that picks
            // values out of a file it could not parse.
            ASSERT_TRUE (sharedFile().replaceWithText ("\x01\x7f<PROPERTIES><VALUE name=\"darkMode\" val=\"1\" \x02 not xml at all"));
            break;
    }

    TolvoAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (p.themeState().isDark());
    EXPECT_FALSE (p.ioStage().truePeakOn.load());
    EXPECT_FALSE (family::truePeakPreferred());
    EXPECT_DOUBLE_EQ (family::readScale(), 1.0);
    EXPECT_TRUE (helpPreferred());

    // The choice takes effect in the running instance even when it cannot be saved.
    p.themeState().toggle();
    EXPECT_TRUE (p.themeState().isDark());

    // A second key after the toggle's, so that the recovered file has to hold both choices.
    family::setTruePeakPreferred (true);

    if (damage == Damage::folder)
    {
        // Nothing can be saved, yet the choice holds for this process.
        EXPECT_TRUE (sharedFile().isDirectory());
        // True although no file holds it: the setter's value stays available in this process.
        EXPECT_TRUE (family::truePeakPreferred());
        EXPECT_TRUE (p.themeState().isDark());
    }
    else
    {
        EXPECT_TRUE (family::truePeakPreferred());
        const auto values = readProperties (sharedFile());
        // The toggle's darkMode and the setter's truePeak. In the unreadable case a third entry
        // would mean that the old scale had been carried over.
        EXPECT_EQ (values.size(), 2u);
        // Looking at count() first turns a missing key into a failed comparison instead of an
        // exception from at().
        EXPECT_EQ (values.count ("darkMode") == 1 ? values.at ("darkMode") : juce::String(), "1");
    }
}

// The full names begin with "PreferenceFiles/PreferenceFilesDamaged", so the filter
// "PreferenceFiles.*" does not select these tests.
INSTANTIATE_TEST_SUITE_P (PreferenceFiles,
                          PreferenceFilesDamaged,
                          ::testing::Values (Damage::folder, Damage::unreadable, Damage::empty, Damage::garbage),
                          [] (const ::testing::TestParamInfo<Damage>& damage) -> std::string
                          {
                              // Without a default label, a compiler that checks enum switches can
                              // point out a new kind of damage that has no name here. The names
                              // may contain only letters, digits and underscores.
                              switch (damage.param)
                              {
                                  case Damage::folder:
                                      return "Folder";
                                  case Damage::unreadable:
                                      return "Unreadable";
                                  case Damage::empty:
                                      return "Empty";
                                  case Damage::garbage:
                                      return "Garbage";
                              }
                              return "Unknown";
                          });

//==============================================================================
namespace
{
// Returns the content as text, so two files can be compared with ==. A file that cannot be loaded
// gives the same text as an empty one.
juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toBase64Encoding();
}

// Builds a processor and prepares it as a host scanning plug-ins would, on
// another thread so that a constructor stuck in open() fails the test instead
// of hanging it: the FIFO's other end is opened to let it go.
bool createdWithin (std::chrono::seconds limit)
{
    // The task returns true when anything but the defaults was read, so the result is inverted
    // below: success means both in time and with default values.
    auto created = std::async (std::launch::async, []
                               {
                                   TolvoAudioProcessor p;
                                   p.prepareToPlay (48000.0, 512);
                                   return p.themeState().isDark() || p.ioStage().truePeakOn.load();
                               });

    if (created.wait_for (limit) == std::future_status::ready)
        return ! created.get();

    // The future of std::async waits for its task when it is destroyed, so returning with the
    // thread still stuck would hang after all. Up to eight rounds of 250 ms are made because the
    // instance may open the path more than once.
    for (int i = 0; i < 8 && created.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready; ++i)
    {
        // With O_NONBLOCK this fails at once when no reader is waiting, so a negative result is
        // normal. When it succeeds, the blocked reader gets through, and closing gives it the end
        // of the file. Nothing is truncated if the path is an ordinary file.
        const int fd = ::open (sharedFile().getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
        created.wait_for (std::chrono::milliseconds (250));
    }
    return false;
}

juce::String propHeaderAndGarbage()
{
    // JUCE's binary properties: "PROP", a count, then strings. Here a huge
    // count, and strings of stray UTF-8 that run off their ends.
    juce::MemoryOutputStream out;
    out.writeInt (('P' << 24) | ('R' << 16) | ('O' << 8) | 'P');
    out.writeInt (0x7fffffff);
    // The bytes repeat as f4, ff, c3 and none of them is zero, so no string in this data is ever
    // terminated.
    for (int i = 0; i < 4000; ++i)
        out.writeByte ((char) (i % 3 == 0 ? 0xf4 : (i % 3 == 1 ? 0xff : 0xc3)));
    return out.getMemoryBlock().toBase64Encoding();
}
} // namespace

// A file no plug-in of ours wrote must neither hang nor crash a new instance:
// it reads as no preferences. The first write keeps a damaged file aside, byte
// for byte, and starts a new one; what is not a file is left alone.
TEST_F (PreferenceFiles, BrokenFilesReadAsNoneAndAreKeptAside)
{
    enum class Make
    {
        fifo,
        propAndGarbage,
        huge,
        deep,
        otherRoot
    };

    const struct
    {
        const char* name;
        Make make;
    } cases[] = {
        { "FIFO", Make::fifo },
        { "PROP and garbage", Make::propAndGarbage },
        { "larger than any preference file", Make::huge },
        { "50,000 nested elements", Make::deep },
        { "XML of another kind", Make::otherRoot },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Also removes the copies kept aside by the previous case; with those in place the next
        // copy would not get the plain ".unreadable" name.
        removeFolders();
        ASSERT_TRUE (sharedFile().getParentDirectory().createDirectory());
        const auto path = sharedFile().getFullPathName();

        switch (c.make)
        {
            case Make::fifo:
                // Opening a FIFO for reading normally blocks until something opens it for writing,
                // which is how a constructor could hang.
                ASSERT_EQ (::mkfifo (path.toRawUTF8(), 0644), 0);
                break;
            case Make::propAndGarbage:
            {
                juce::MemoryBlock data;
                data.fromBase64Encoding (propHeaderAndGarbage());
                ASSERT_TRUE (sharedFile().replaceWithData (data.getData(), data.getSize()));
                break;
            }
            case Make::huge:
            {
                // Valid preferences padded to 64 MB: not what any of ours writes.
                writeProperties (sharedFile(), { { "darkMode", "1" } });
                // Extending with truncate() fills with zero bytes after the valid text. The dark
                // theme entry is still at the start, so reading only the beginning would give a
                // value that is not the default.
                ASSERT_EQ (::truncate (path.toRawUTF8(), 64 * 1024 * 1024), 0);
                break;
            }
            case Make::deep:
            {
                juce::String text = "<PROPERTIES>";
                // The elements are never closed, so each one lies inside the one before. A parser
                // that recurses per element would go 50,000 levels deep.
                text << juce::String::repeatedString ("<VALUE name=\"darkMode\" val=\"1\">", 50000);
                ASSERT_TRUE (sharedFile().replaceWithText (text));
                break;
            }
            case Make::otherRoot:
                // Well-formed XML with a matching VALUE entry; only the root name shows that these
                // are not preferences.
                ASSERT_TRUE (sharedFile().replaceWithText ("<?xml version=\"1.0\"?>\n<SETTINGS><VALUE name=\"darkMode\" val=\"1\"/></SETTINGS>\n"));
                break;
        }
        // Loading a FIFO here would block the test itself, and it has no stored bytes to compare.
        const auto original = c.make == Make::fifo ? juce::String() : bytesOf (sharedFile());

        EXPECT_TRUE (createdWithin (std::chrono::seconds (20))) << "a new instance hung or did not read the defaults";
        EXPECT_FALSE (family::sharedBool ("darkMode", false, family::Freshness::checked));
        EXPECT_DOUBLE_EQ (family::readScale(), 1.0);

        // The first write, and so the moment when a damaged file is moved aside. The reads above
        // leave it in place.
        family::setTruePeakPreferred (true);
        EXPECT_TRUE (family::truePeakPreferred());

        if (c.make == Make::fifo)
        {
            struct stat info {};
            // lstat() looks at the entry itself, so a FIFO replaced by a symlink would be noticed
            // as well.
            ASSERT_EQ (::lstat (path.toRawUTF8(), &info), 0);
            EXPECT_TRUE (S_ISFIFO (info.st_mode));
            EXPECT_FALSE (home().getChildFile ("Velqorn/Plugins.settings.unreadable").exists());
        }
        else
        {
            const auto aside = home().getChildFile ("Velqorn/Plugins.settings.unreadable");
            ASSERT_TRUE (aside.existsAsFile());
            // EXPECT_EQ would try to print both texts on a mismatch, which for the 64 MB file
            // means tens of millions of characters.
            EXPECT_TRUE (bytesOf (aside) == original);
            // Nothing is rescued from the damaged file: its darkMode entry must not turn up beside
            // the new key.
            EXPECT_EQ (readProperties (sharedFile()), (std::map<juce::String, juce::String> { { "truePeak", "1" } }));

            // A second damaged file does not replace the first one kept.
            ASSERT_TRUE (sharedFile().replaceWithText ("not preferences"));
            family::writeScale (1.5);
            EXPECT_TRUE (bytesOf (aside) == original);
            // The second damaged file gets a numbered name of its own, so both originals survive.
            EXPECT_EQ (home().getChildFile ("Velqorn/Plugins.settings.unreadable-2").loadFileAsString(), "not preferences");
        }
    }
}

// The file may be a symlink into the user's dotfiles: the write goes to the
// target and the link stays. The file's permissions and every key we do not
// know (another plug-in's, an XML value) stay as they were.
TEST_F (PreferenceFiles, WritesGoThroughASymlinkAndKeepWhatTheyDoNotKnow)
{
    // Lies outside the two folders that removeFolders() clears, so the target lives on while the
    // link is made anew in each round. It therefore has to be deleted separately at the end.
    const auto dotfiles = home().getChildFile ("dotfiles");
    const auto target = dotfiles.getChildFile ("velqorn.settings");
    ASSERT_TRUE (dotfiles.createDirectory());
    // Contains escaped characters, so a writer that decoded them without escaping them again would
    // fail the exact comparison below.
    const juce::String xmlValue = "<LAYOUT w=\"3\"><ROW a=\"&amp;&lt;\"/></LAYOUT>";
    ASSERT_TRUE (target.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                         "  <VALUE name=\"help\" val=\"0\"/>\n"
                                         "  <VALUE name=\"Wemble.meterColour\" val=\"#ff8800 &amp; more\"/>\n"
                                         "  <VALUE name=\"layout\">" + xmlValue + "</VALUE>\n"
                                         "</PROPERTIES>\n"));
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);

    // The relative text is resolved from the folder that holds the link, not from the working
    // directory. "absolute" is only a marker, replaced below by the target's full path.
    for (const char* link : { "../dotfiles/velqorn.settings", "absolute" })
    {
        SCOPED_TRACE (link);
        removeFolders();
        ASSERT_TRUE (sharedFile().getParentDirectory().createDirectory());
        const juce::String linkText = juce::String (link) == "absolute" ? target.getFullPathName() : juce::String (link);
        ASSERT_EQ (::symlink (linkText.toRawUTF8(), sharedFile().getFullPathName().toRawUTF8()), 0);

        family::writeScale (1.25);
        family::setTruePeakPreferred (true);

        EXPECT_TRUE (sharedFile().isSymbolicLink());
        const auto values = readProperties (target);
        // Three keys from the fixture plus scale and truePeak. The second round finds all five
        // there already and must overwrite, not add.
        EXPECT_EQ (values.size(), 5u);
        EXPECT_EQ (values.count ("help") == 1 ? values.at ("help") : juce::String(), "0");
        EXPECT_EQ (values.count ("truePeak") == 1 ? values.at ("truePeak") : juce::String(), "1");
        EXPECT_EQ (values.count ("Wemble.meterColour") == 1 ? values.at ("Wemble.meterColour") : juce::String(), "#ff8800 & more");
        EXPECT_DOUBLE_EQ (family::readScale(), 1.25);

        const auto xml = juce::parseXML (target);
        ASSERT_NE (xml, nullptr);
        // Looked up in the XML because readProperties() sees only val attributes and would report
        // an empty text for this entry.
        const auto* layout = xml->getChildByAttribute ("name", "layout");
        ASSERT_NE (layout, nullptr);
        ASSERT_NE (layout->getFirstChildElement(), nullptr);
        EXPECT_EQ (layout->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), xmlValue);

        struct stat info {};
        ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
        // The mask leaves just the permission bits. A new file with default permissions put in the
        // target's place would show up here.
        EXPECT_EQ (info.st_mode & 07777, 0600u);

        // Nothing else is left beside either of them.
        EXPECT_EQ (dotfiles.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        EXPECT_EQ (sharedFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2); // the link and the lock
    }

    // A link to a file not there yet creates the file at the link's target.
    removeFolders();
    // With the target gone and its folder back, the link made below points at a file that does not
    // exist.
    dotfiles.deleteRecursively();
    ASSERT_TRUE (dotfiles.createDirectory());
    ASSERT_TRUE (sharedFile().getParentDirectory().createDirectory());
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), sharedFile().getFullPathName().toRawUTF8()), 0);
    family::writeScale (2.0);
    EXPECT_TRUE (sharedFile().isSymbolicLink());
    EXPECT_EQ (readProperties (target).size(), 1u);
    dotfiles.deleteRecursively();
}

//==============================================================================
// Several processes (hosts, a scan, the standalone) write the same file at
// once. Each writer process is this test binary run with one test below.
namespace
{
// Used by the writers for their loop and by the parent for the final values it expects, so both
// sides must come from the same binary.
constexpr int writesPerProcess = 60;
constexpr int writerProcesses = 4;
} // namespace

// A plain TEST on purpose of its effect: the fixture would delete the folders while the other
// writers are using them. Without the two variables, as in an ordinary run, it skips.
TEST (PreferenceWriterProcess, WritesItsKeyOverAndOver)
{
    const auto* writerHome = std::getenv ("TOLVO_WRITER_HOME");
    const auto* key = std::getenv ("TOLVO_WRITER_KEY");
    if (writerHome == nullptr || key == nullptr)
        GTEST_SKIP() << "a writer process of PreferenceFiles.ConcurrentWritersLoseNothing";

    // Must come before the first preference call, so that the paths resolve to the parent's home.
    setenv ("HOME", writerHome, 1);
    for (int i = 1; i <= writesPerProcess; ++i)
    {
        family::writeSharedPreference (key, i);
        // All writers share this key, unlike their own. The values run from 1.01 to 1.6, inside
        // the scale limits, so clamping does not alter them.
        family::writeScale (1.0 + 0.01 * i);
    }
}

TEST_F (PreferenceFiles, ConcurrentWritersLoseNothing)
{
    writeProperties (sharedFile(), { { "help", "0" } });

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    // Children inherit the environment at their start, so both variables are set before each
    // launch; the key changes for every writer.
    setenv ("TOLVO_WRITER_HOME", home().getFullPathName().toRawUTF8(), 1);
    std::vector<std::unique_ptr<juce::ChildProcess>> writers;
    for (int i = 0; i < writerProcesses; ++i)
    {
        setenv ("TOLVO_WRITER_KEY", ("writer" + juce::String (i)).toRawUTF8(), 1);
        writers.push_back (std::make_unique<juce::ChildProcess>());
        // The flags of 0 capture no output, so a child cannot stall on a pipe that nobody reads.
        ASSERT_TRUE (writers.back()->start (juce::StringArray { self, "--gtest_filter=PreferenceWriterProcess.*" }, 0));
    }
    // Removed again so that the writer test still skips if it runs later in this process.
    unsetenv ("TOLVO_WRITER_HOME");
    unsetenv ("TOLVO_WRITER_KEY");

    // Watching meanwhile: a key once there never goes, a value never goes back.
    std::map<juce::String, int> seen;
    int reverted = 0, vanished = 0, reads = 0;
    const auto running = [&writers]
    { return std::any_of (writers.begin(), writers.end(), [] (const auto& w) { return w->isRunning(); }); };

    // Ends when all writers have finished or after two minutes. Rounds that read nothing count in
    // reads too.
    for (const auto deadline = juce::Time::getMillisecondCounter() + 120000; running() && juce::Time::getMillisecondCounter() < deadline; ++reads)
    {
        const auto values = readProperties (sharedFile());
        if (values.empty())
            continue; // between nothing and a complete file there is only the rename

        // If writer2 was last seen at 17, a read of 16 counts as reverted and a read without
        // writer2 counts as vanished.
        for (auto& [key, last] : seen)
        {
            if (values.count (key) == 0)
                ++vanished;
            else if (values.at (key).getIntValue() < last)
                ++reverted;
        }
        for (const auto& [key, value] : values)
            if (key.startsWith ("writer"))
                seen[key] = std::max (seen[key], value.getIntValue());
        // help has no "writer" prefix and so never enters seen; it was there from the start and is
        // checked on its own.
        if (values.count ("help") == 0)
            ++vanished;
    }

    for (auto& w : writers)
    {
        ASSERT_TRUE (w->waitForProcessToFinish (60000));
        // A child whose expectations failed or that crashed does not exit with 0. One that merely
        // skipped does, and is caught by the final values below.
        EXPECT_EQ (w->getExitCode(), 0u);
    }

    EXPECT_EQ (vanished, 0) << "in " << reads << " reads";
    EXPECT_EQ (reverted, 0) << "in " << reads << " reads";

    const auto values = readProperties (sharedFile());
    // One key per writer plus help and scale, six in all.
    EXPECT_EQ (values.size(), (size_t) writerProcesses + 2);
    for (int i = 0; i < writerProcesses; ++i)
    {
        const auto key = "writer" + juce::String (i);
        EXPECT_EQ (values.count (key) == 1 ? values.at (key).getIntValue() : 0, writesPerProcess) << key;
    }
    EXPECT_EQ (values.count ("help") == 1 ? values.at ("help") : juce::String(), "0");
    // Whichever process writes scale last, that is its own last write, so the value is 1.0 + 0.01
    // * 60 = 1.6 in any order.
    EXPECT_DOUBLE_EQ (values.count ("scale") == 1 ? values.at ("scale").getDoubleValue() : 0.0, 1.0 + 0.01 * writesPerProcess);
}
