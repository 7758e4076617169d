#include "family/Preferences.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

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
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    for (const auto& [key, value] : values)
        text << "  <VALUE name=\"" << key << "\" val=\"" << value << "\"/>\n";
    text << "</PROPERTIES>\n";

    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

// The file's keys and value texts; empty when it is missing or no properties file.
std::map<juce::String, juce::String> readProperties (const juce::File& file)
{
    std::map<juce::String, juce::String> values;
    if (const auto xml = juce::parseXML (file); xml != nullptr && xml->hasTagName ("PROPERTIES"))
        for (const auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            values[e->getStringAttribute ("name")] = e->getStringAttribute ("val");

    return values;
}

bool helpPreferred()
{
    return juce::PropertiesFile (family::helpSettingsOptions()).getBoolValue ("help", true);
}

bool truePeakOnAfterPrepare()
{
    TolvoAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    return p.io.truePeakOn.load();
}

class PreferenceFiles : public ::testing::Test
{
protected:
    void SetUp() override { removeFolders(); }
    void TearDown() override { removeFolders(); }

    static void removeFolders()
    {
        home().getChildFile ("Velqorn").deleteRecursively();
        home().getChildFile ("Wemble").deleteRecursively();
    }
};
} // namespace

TEST_F (PreferenceFiles, LocationAndFormat)
{
    EXPECT_EQ (family::helpSettingsOptions().getDefaultFile(), sharedFile());
    EXPECT_EQ (family::meterSettingsOptions().getDefaultFile(), sharedFile());
    EXPECT_EQ (ThemeState::options ("Velqorn", "Plugins").getDefaultFile(), sharedFile());
    EXPECT_EQ (ThemeState::options ("Wemble", "Wemble").getDefaultFile(), legacyFile());

    const auto o = family::helpSettingsOptions();
    EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (o.commonToAllUsers);
    EXPECT_FALSE (o.ignoreCaseOfKeyNames);
    EXPECT_FALSE (o.doNotSave);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (o.processLock, nullptr);

    // A writer saves at once, as XML, with bools as "1" / "0" and the scale as a number.
    family::setTruePeakPreferred (true);
    family::writeScale (1.25);
    const auto values = readProperties (sharedFile());
    ASSERT_EQ (values.size(), 2u);
    EXPECT_EQ (values.at ("truePeak"), "1");
    EXPECT_DOUBLE_EQ (values.at ("scale").getDoubleValue(), 1.25);
    EXPECT_FALSE (legacyFile().exists());
}

TEST_F (PreferenceFiles, NoFilesGiveTheDefaults)
{
    TolvoAudioProcessor p;
    p.prepareToPlay (44100.0, 256);

    EXPECT_FALSE (p.theme.isDark());
    EXPECT_FALSE (p.theme.getFallbackDark());
    EXPECT_FALSE (family::truePeakPreferred());
    EXPECT_FALSE (p.io.truePeakOn.load());
    EXPECT_DOUBLE_EQ (family::readScale(), 1.0);
    EXPECT_TRUE (helpPreferred());

    // Reading never creates a file.
    EXPECT_FALSE (home().getChildFile ("Velqorn").exists());
    EXPECT_FALSE (home().getChildFile ("Wemble").exists());
}

TEST_F (PreferenceFiles, ThemeFallbackFromSharedThenLegacyFile)
{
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
            TolvoAudioProcessor p;
            EXPECT_EQ (p.theme.isDark(), c.expectDark);
            EXPECT_FALSE (p.parameters.state.hasProperty ("darkMode"));
        }

        sharedFile().deleteFile();
        legacyFile().deleteFile();
    }

    // A shared file without the key still lets the legacy file decide.
    writeProperties (sharedFile(), { { "truePeak", "1" } });
    writeProperties (legacyFile(), { { "darkMode", "1" } });
    TolvoAudioProcessor p;
    EXPECT_TRUE (p.theme.isDark());
}

TEST_F (PreferenceFiles, ToggleWritesOnlyTheSharedFile)
{
    writeProperties (legacyFile(), { { "darkMode", "1" } });
    juce::MemoryBlock legacyBytes;
    ASSERT_TRUE (legacyFile().loadFileAsData (legacyBytes));

    TolvoAudioProcessor p;
    TolvoAudioProcessor alreadyOpen;
    ASSERT_TRUE (p.theme.isDark());

    p.theme.toggle();
    EXPECT_FALSE (p.theme.isDark());
    EXPECT_FALSE (p.theme.getFallbackDark());
    ASSERT_TRUE (p.parameters.state.hasProperty ("darkMode"));
    EXPECT_FALSE ((bool) p.parameters.state.getProperty ("darkMode"));
    EXPECT_EQ (readProperties (sharedFile())["darkMode"], "0");

    juce::MemoryBlock legacyAfter;
    ASSERT_TRUE (legacyFile().loadFileAsData (legacyAfter));
    EXPECT_EQ (legacyAfter, legacyBytes);

    // Open instances keep their theme; new ones start with the last choice.
    EXPECT_TRUE (alreadyOpen.theme.isDark());
    {
        TolvoAudioProcessor later;
        EXPECT_FALSE (later.theme.isDark());
    }

    p.theme.toggle();
    EXPECT_TRUE (p.theme.isDark());
    EXPECT_TRUE ((bool) p.parameters.state.getProperty ("darkMode"));
    EXPECT_EQ (readProperties (sharedFile())["darkMode"], "1");
}

TEST_F (PreferenceFiles, ScaleIsClampedToTheWindowLimits)
{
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
    writeProperties (sharedFile(), { { "help", "0" }, { "darkMode", "1" } });

    family::setTruePeakPreferred (true);
    family::writeScale (1.75);
    {
        TolvoAudioProcessor p;
        p.theme.toggle();
    }

    const auto values = readProperties (sharedFile());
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
    second.prepareToPlay (48000.0, 512);
    ASSERT_FALSE (second.io.truePeakOn.load());

    family::setTruePeakPreferred (true);
    EXPECT_TRUE (family::truePeakPreferred());
    second.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (second.io.truePeakOn.load());
    EXPECT_TRUE (truePeakOnAfterPrepare());

    family::setTruePeakPreferred (false);
    second.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (second.io.truePeakOn.load());
}

//==============================================================================
enum class Damage
{
    folder,
    unreadable,
    empty,
    garbage
};

class PreferenceFilesDamaged : public PreferenceFiles,
                               public ::testing::WithParamInterface<Damage>
{
};

TEST_P (PreferenceFilesDamaged, ReadAsDefaultsAndRecover)
{
    const auto damage = GetParam();
    if (damage == Damage::unreadable && geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their mode";

    ASSERT_TRUE (sharedFile().getParentDirectory().createDirectory());
    switch (damage)
    {
        case Damage::folder:
            ASSERT_TRUE (sharedFile().createDirectory());
            break;
        case Damage::unreadable:
            writeProperties (sharedFile(), { { "darkMode", "1" }, { "scale", "2" } });
            ASSERT_EQ (chmod (sharedFile().getFullPathName().toRawUTF8(), 0), 0);
            break;
        case Damage::empty:
            ASSERT_TRUE (sharedFile().create());
            break;
        case Damage::garbage:
            ASSERT_TRUE (sharedFile().replaceWithText ("\x01\x7f<PROPERTIES><VALUE name=\"darkMode\" val=\"1\" \x02 not xml at all"));
            break;
    }

    TolvoAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (p.theme.isDark());
    EXPECT_FALSE (p.io.truePeakOn.load());
    EXPECT_FALSE (family::truePeakPreferred());
    EXPECT_DOUBLE_EQ (family::readScale(), 1.0);
    EXPECT_TRUE (helpPreferred());

    // The choice takes effect in the running instance even when it cannot be saved.
    p.theme.toggle();
    EXPECT_TRUE (p.theme.isDark());

    family::setTruePeakPreferred (true);

    if (damage == Damage::folder)
    {
        // Nothing can be saved, yet the choice holds for this process.
        EXPECT_TRUE (sharedFile().isDirectory());
        EXPECT_TRUE (family::truePeakPreferred());
        EXPECT_TRUE (p.theme.isDark());
    }
    else
    {
        EXPECT_TRUE (family::truePeakPreferred());
        const auto values = readProperties (sharedFile());
        EXPECT_EQ (values.size(), 2u);
        EXPECT_EQ (values.count ("darkMode") == 1 ? values.at ("darkMode") : juce::String(), "1");
    }
}

INSTANTIATE_TEST_SUITE_P (PreferenceFiles,
                          PreferenceFilesDamaged,
                          ::testing::Values (Damage::folder, Damage::unreadable, Damage::empty, Damage::garbage),
                          [] (const ::testing::TestParamInfo<Damage>& damage) -> std::string
                          {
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
