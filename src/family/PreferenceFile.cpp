#include "family/PreferenceFile.h"

#include "family/ShallowXml.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace family
{
namespace
{
    const juce::String rootTag { "PROPERTIES" };
    const juce::String valueTag { "VALUE" };

    // Another plug-in may keep a small XML document as a value.
    constexpr int deepestPreferences = 32;

    // A writer holds the lock for the time of one small write; one that holds it
    // longer is stuck, and this write is given up rather than racing it.
    constexpr int lockWaitMs = 3000;

    using Kind = PreferenceFileContents::Kind;

    PreferenceFileContents parse (const char* text, size_t size)
    {
        PreferenceFileContents contents;
        contents.kind = Kind::damaged;

        if (size == 0)
        {
            contents.kind = Kind::ours;
            return contents;
        }

        const auto xml = parseShallowXml (text, size, deepestPreferences);
        if (xml == nullptr || ! xml->hasTagName (rootTag))
            return contents;

        // As PropertiesFile reads it: a value that is XML is its single-line text.
        for (const auto* e : xml->getChildWithTagNameIterator (valueTag))
        {
            const auto name = e->getStringAttribute ("name");
            if (name.isEmpty())
                continue;

            const auto* child = e->getFirstChildElement();
            contents.values.set (name, child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                        : e->getStringAttribute ("val"));
        }

        contents.kind = Kind::ours;
        return contents;
    }

    // As PropertiesFile writes it.
    juce::String textOf (const juce::StringPairArray& values)
    {
        juce::XmlElement doc (rootTag);
        for (int i = 0; i < values.size(); ++i)
        {
            auto* e = doc.createNewChildElement (valueTag);
            const auto& key = values.getAllKeys()[i];
            const auto& value = values.getAllValues()[i];
            e->setAttribute ("name", key);

            if (auto child = parseShallowXml (value.toRawUTF8(), value.getNumBytesAsUTF8(), deepestPreferences))
                e->addChildElement (child.release());
            else
                e->setAttribute ("val", value);
        }
        return doc.toString();
    }

    // The file a write lands in: the target of a symlink (of a chain of them).
    juce::File writtenFile (juce::File file)
    {
        for (int i = 0; i < 40 && file.isSymbolicLink(); ++i)
            file = file.getLinkedTarget();
        return file;
    }

    juce::File besideIt (const juce::File& file, const juce::String& suffix)
    {
        return file.getSiblingFile (file.getFileName() + suffix);
    }

#if ! JUCE_WINDOWS
    class ScopedFd
    {
    public:
        explicit ScopedFd (int descriptor) noexcept : fd (descriptor) {}
        ~ScopedFd()
        {
            if (fd >= 0)
                ::close (fd);
        }
        ScopedFd (const ScopedFd&) = delete;
        ScopedFd& operator= (const ScopedFd&) = delete;

        int get() const noexcept { return fd; }

        bool close() noexcept
        {
            const int closing = std::exchange (fd, -1);
            return closing < 0 || ::close (closing) == 0;
        }

    private:
        int fd;
    };

    /** flock on "NAME.lock" beside the path every writer is given (not beside
        a symlink's target, which may be in the user's own folders): shared by
        every process and, as each holder opens the file itself, by every
        thread. Closing the file releases it, so a writer that is killed never
        leaves it held. */
    class WriteLock
    {
    public:
        explicit WriteLock (const juce::File& file)
            : fd (::open (besideIt (file, ".lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644))
        {
            if (fd.get() < 0)
                return;

            const auto start = juce::Time::getMillisecondCounter();
            while (::flock (fd.get(), LOCK_EX | LOCK_NB) != 0)
            {
                if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() - start > (juce::uint32) lockWaitMs)
                    return;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            held = true;
        }

        bool isHeld() const noexcept { return held; }

    private:
        ScopedFd fd;
        bool held = false;
    };

    bool writeAll (int fd, const char* data, size_t size) noexcept
    {
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= (size_t) n;
        }
        return true;
    }

    /** Writes a complete copy beside the file, syncs it and renames it over the
        file, so a reader sees the old file or the new one, never a part. */
    bool replaceFile (const juce::File& target, const juce::String& text, std::optional<mode_t> keptMode)
    {
        static std::atomic<unsigned> counter { 0 };
        const auto temp = besideIt (target, ".tmp-" + juce::String (::getpid()) + "-" + juce::String (counter++));
        const auto tempPath = temp.getFullPathName();

        ScopedFd fd (::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0)
            return false;

        const bool written = (! keptMode.has_value() || ::fchmod (fd.get(), *keptMode) == 0)
                             && writeAll (fd.get(), text.toRawUTF8(), text.getNumBytesAsUTF8())
                             && ::fsync (fd.get()) == 0;

        if (! fd.close() || ! written || ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            ::unlink (tempPath.toRawUTF8());
            return false;
        }

        // The rename itself reaches the disk with the folder.
        ScopedFd folder (::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() >= 0)
            ::fsync (folder.get());
        return true;
    }

    // Under the lock no write is under way: a copy left beside the file is from
    // a writer that was killed.
    void removeStaleCopies (const juce::File& target)
    {
        for (const auto& stale : target.getParentDirectory().findChildFiles (juce::File::findFiles, false, target.getFileName() + ".tmp-*"))
            stale.deleteFile();
    }
#endif

    bool keepAside (const juce::File& target)
    {
        auto aside = besideIt (target, ".unreadable");
        for (int n = 2; aside.exists() || aside.isSymbolicLink(); ++n)
            aside = besideIt (target, ".unreadable-" + juce::String (n));

        return target.moveFileTo (aside);
    }
} // namespace

#if ! JUCE_WINDOWS
PreferenceFileContents readPreferenceFile (const juce::File& file)
{
    PreferenceFileContents contents;
    const auto path = file.getFullPathName();

    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        contents.kind = (errno == ENOENT || errno == ENOTDIR) ? Kind::missing : Kind::notAFile;
        return contents;
    }

    if (! S_ISREG (info.st_mode))
    {
        contents.kind = Kind::notAFile;
        return contents;
    }

    contents.kind = Kind::damaged;

    // Non-blocking, so a FIFO that took the file's place meanwhile cannot hold
    // the caller; what was opened is checked again.
    ScopedFd fd (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat (fd.get(), &info) != 0)
        return contents;

    if (! S_ISREG (info.st_mode))
    {
        contents.kind = Kind::notAFile;
        return contents;
    }

    if (info.st_size > maxPreferenceFileSize)
        return contents;

    std::vector<char> bytes ((size_t) maxPreferenceFileSize + 1);
    size_t size = 0;
    while (size < bytes.size())
    {
        const auto n = ::read (fd.get(), bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return contents;
        if (n == 0)
            break;
        size += (size_t) n;
    }

    if (size > (size_t) maxPreferenceFileSize)
        return contents;

    return parse (bytes.data(), size);
}

bool writePreferenceKey (const juce::File& file, const juce::String& key, const juce::String& value, juce::StringPairArray& values)
{
    const auto target = writtenFile (file);
    const bool folderReady = file.getParentDirectory().createDirectory().wasOk() && target.getParentDirectory().createDirectory().wasOk();
    const WriteLock lock (file);

    auto before = readPreferenceFile (target);
    values = before.values;
    values.set (key, value);

    if (! folderReady || ! lock.isHeld() || before.kind == Kind::notAFile)
        return false;

    if (before.kind == Kind::ours && before.values.containsKey (key) && before.values[key] == value)
        return true;

    if (before.kind == Kind::damaged && ! keepAside (target))
        return false;

    // A file that was ours keeps its permissions; a new one gets the usual ones.
    std::optional<mode_t> keptMode;
    struct stat info {};
    if (before.kind == Kind::ours && ::stat (target.getFullPathName().toRawUTF8(), &info) == 0)
        keptMode = (mode_t) (info.st_mode & 07777);

    removeStaleCopies (target);
    return replaceFile (target, textOf (values), keptMode);
}
#else
PreferenceFileContents readPreferenceFile (const juce::File& file)
{
    PreferenceFileContents contents;
    if (! file.exists())
        return contents;

    contents.kind = Kind::notAFile;
    if (! file.existsAsFile())
        return contents;

    contents.kind = Kind::damaged;
    if (file.getSize() > maxPreferenceFileSize)
        return contents;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > maxPreferenceFileSize)
        return contents;

    return parse (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

bool writePreferenceKey (const juce::File& file, const juce::String& key, const juce::String& value, juce::StringPairArray& values)
{
    const auto target = writtenFile (file);
    const bool folderReady = target.getParentDirectory().createDirectory().wasOk();
    juce::InterProcessLock lock ("Velqorn-" + target.getFileName());
    const juce::InterProcessLock::ScopedLockType held (lock);

    auto before = readPreferenceFile (target);
    values = before.values;
    values.set (key, value);

    if (! folderReady || ! held.isLocked() || before.kind == Kind::notAFile)
        return false;

    if (before.kind == Kind::damaged && ! keepAside (target))
        return false;

    return target.replaceWithText (textOf (values));
}
#endif
} // namespace family
