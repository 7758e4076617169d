#include "family/Preferences.h"

#include "family/PreferenceFile.h"

#include <cmath>
#include <mutex>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace family
{
juce::PropertiesFile::Options preferenceOptions (const juce::String& folder, const juce::String& application)
{
    juce::PropertiesFile::Options o;
    o.applicationName = application;
    o.filenameSuffix = ".settings";
    o.folderName = folder;
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

namespace
{
    juce::PropertiesFile::Options sharedOptions() { return preferenceOptions ("Velqorn", "Plugins"); }

    /** What tells one save of the file from another without reading it. Every
        save writes a new file and renames it into place, so the inode changes
        even when the size and the clock's tick stay the same. */
    struct Stamp
    {
        bool exists = false;
        juce::int64 inode = 0, size = 0, modifiedNs = 0;

        bool operator== (const Stamp& o) const { return exists == o.exists && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs; }
        bool operator!= (const Stamp& o) const { return ! operator== (o); }

        static Stamp of (const juce::File& file)
        {
            Stamp s;
#if JUCE_WINDOWS
            s.exists = file.exists();
            s.size = file.getSize();
            s.modifiedNs = file.getLastModificationTime().toMilliseconds() * 1000000;
#else
            struct stat info {};
            if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
                return s;
            s.exists = true;
            s.inode = (juce::int64) info.st_ino;
            s.size = (juce::int64) info.st_size;
 #if JUCE_MAC
            s.modifiedNs = (juce::int64) info.st_mtimespec.tv_sec * 1000000000 + info.st_mtimespec.tv_nsec;
 #else
            s.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
 #endif
#endif
            return s;
        }
    };

    /** This process's copy of the shared file. Instances on any thread read it
        (a processor is built and prepared wherever the host likes), so it locks. */
    class SharedFileCache
    {
    public:
        template <typename Read>
        auto read (Freshness freshness, Read&& reader)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            refresh (freshness);
            return reader (values);
        }

        void write (const juce::String& key, const juce::var& value)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            const auto file = sharedOptions().getDefaultFile();

            // Whether or not it could be saved, the choice holds in this process.
            juce::StringPairArray now;
            writePreferenceKey (file, key, value.toString(), now);
            values.getAllProperties() = now;
            stamp = Stamp::of (file);
            checkedAt = juce::Time::getMillisecondCounter();
            everChecked = true;
        }

    private:
        void refresh (Freshness freshness)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (freshness == Freshness::cached && everChecked && now - checkedAt <= 500)
                return;

            checkedAt = now;
            const auto file = sharedOptions().getDefaultFile();
            const auto current = Stamp::of (file);
            if (everChecked && current == stamp)
                return;

            everChecked = true;
            stamp = current;
            values.getAllProperties() = current.exists ? readPreferenceFile (file).values : juce::StringPairArray (false);
        }

        std::mutex mutex;
        juce::PropertySet values;
        Stamp stamp;
        juce::uint32 checkedAt = 0;
        bool everChecked = false;
    };

    SharedFileCache& sharedFile()
    {
        static SharedFileCache cache;
        return cache;
    }
} // namespace

juce::PropertiesFile::Options helpSettingsOptions() { return sharedOptions(); }
juce::PropertiesFile::Options meterSettingsOptions() { return sharedOptions(); }

bool sharedBool (const juce::String& key, bool fallback, Freshness freshness)
{
    return sharedFile().read (freshness, [&] (const juce::PropertySet& v) { return v.getBoolValue (key, fallback); });
}

double sharedDouble (const juce::String& key, double fallback, Freshness freshness)
{
    return sharedFile().read (freshness, [&] (const juce::PropertySet& v) { return v.getDoubleValue (key, fallback); });
}

bool sharedContains (const juce::String& key, Freshness freshness)
{
    return sharedFile().read (freshness, [&] (const juce::PropertySet& v) { return v.containsKey (key); });
}

bool truePeakPreferred (Freshness freshness)
{
    return sharedBool ("truePeak", false, freshness);
}

void setTruePeakPreferred (bool truePeak)
{
    writeSharedPreference ("truePeak", truePeak);
}

void writeSharedPreference (const juce::String& key, const juce::var& value)
{
    sharedFile().write (key, value);
}

double readScale()
{
    const double stored = sharedDouble ("scale", 1.0, Freshness::checked);

    // "nan" parses as NaN, which the clamp would pass on: like any text that is
    // no number it reads as 0, the smallest scale. Infinities clamp to the ends.
    return juce::jlimit (minimumScale, maximumScale, std::isnan (stored) ? 0.0 : stored);
}

void writeScale (double scale)
{
    writeSharedPreference ("scale", scale);
}
} // namespace family
