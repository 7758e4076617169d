#include "render/TempFile.h"

#include "render/CheckedFileStream.h"
#include "render/Failure.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvo::render
{
namespace
{
    //==============================================================================
    // Interrupt cleanup: the handler may only use async-signal-safe calls, so the
    // temporary paths live in fixed buffers.
    // One audio output per file a batch renders at once, plus the log, picture,
    // editor shot, state and JSON of a single render, with room.
    constexpr int maxTemps = 48;
    constexpr std::size_t maxPath = 4096;
    char tempPaths[maxTemps][maxPath] {};
    volatile std::sig_atomic_t tempInUse[maxTemps] {};

    // Files of a batch claim and release slots from several threads; the
    // interrupt handler only reads them.
    std::mutex slotsMutex;

    volatile std::sig_atomic_t dying = 0;

    extern "C" void removeTempsAndDie (int sig)
    {
        // Another thread of a batch may be creating its temporary file right
        // now: it removes its own once it sees `dying`, and a second sweep a
        // moment later catches one made between the two.
        dying = 1;
        for (int sweep = 0; sweep < 2; ++sweep)
        {
            for (int i = 0; i < maxTemps; ++i)
                if (tempInUse[i] != 0)
                    ::unlink (tempPaths[i]);

            const timespec moment { 0, 20 * 1000 * 1000 };
            if (sweep == 0)
                ::nanosleep (&moment, nullptr);
        }

        std::signal (sig, SIG_DFL);
        std::raise (sig);
    }

    juce::String quotedPath (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

    //==============================================================================
    // The name: ".NAME.tolvo-render-PID.tmp-XXXXXX". The process id tells
    // another render whether the writer may still be alive.
    constexpr const char* marker = ".tolvo-render-";
    constexpr const char* tail = ".tmp-";
    constexpr size_t randomLength = 6; // mkstemp's XXXXXX

    /** The process id in a name of ours, or 0 for any other name. */
    pid_t writerOf (const std::string& name)
    {
        if (name.size() < 2 + randomLength + std::strlen (tail) || name[0] != '.')
            return 0;
        const auto tailAt = name.size() - randomLength - std::strlen (tail);
        if (name.compare (tailAt, std::strlen (tail), tail) != 0)
            return 0;
        const auto markerAt = name.rfind (marker, tailAt);
        if (markerAt == std::string::npos || markerAt == 0)
            return 0;

        const auto digitsAt = markerAt + std::strlen (marker);
        if (digitsAt == tailAt || tailAt - digitsAt > 9)
            return 0;
        long pid = 0;
        for (auto i = digitsAt; i < tailAt; ++i)
        {
            if (name[i] < '0' || name[i] > '9')
                return 0;
            pid = pid * 10 + (name[i] - '0');
        }
        return (pid_t) pid;
    }

    bool processAlive (pid_t pid)
    {
        return ::kill (pid, 0) == 0 || errno != ESRCH;
    }

    std::mutex sweptMutex;
    std::set<std::string> swept;
} // namespace

void removeStaleTemps (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();
    {
        const std::lock_guard<std::mutex> lock (sweptMutex);
        if (! swept.insert (path).second)
            return;
    }

    const int dirFd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir (dirFd);
    if (dir == nullptr)
    {
        ::close (dirFd);
        return;
    }

    const auto me = ::getpid();
    const auto user = ::geteuid();
    while (const auto* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);
        const auto pid = writerOf (name);
        if (pid <= 0 || pid == me || processAlive (pid))
            continue;

        // The process id may have been another machine's (a shared folder) or
        // another container's: a writer that is alive holds its file locked.
        const int fd = ::openat (dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st
        {
        };
        if (::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && st.st_uid == user && ::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            struct stat now
            {
            };
            // Still the same file under that name.
            if (::fstatat (dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
                ::unlinkat (dirFd, name.c_str(), 0);
        }
        ::close (fd);
    }
    ::closedir (dir);
}

TempBeside::TempBeside (const juce::File& destination, const juce::String& what) : target (destination), description (what)
{
    removeStaleTemps (destination.getParentDirectory());

    const std::lock_guard<std::mutex> lock (slotsMutex);
    for (slot = 0; slot < maxTemps && tempInUse[slot] != 0; ++slot)
    {
    }
    if (slot == maxTemps)
        fail ("cannot write " + description + quotedPath (destination) + ": too many outputs at once");

    auto pattern = destination.getParentDirectory()
                       .getChildFile ("." + destination.getFileName() + marker + juce::String ((int) ::getpid()) + tail + "XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (pattern.size() >= maxPath)
        fail ("cannot write " + description + quotedPath (destination) + ": the path is too long");

    // The slot is claimed before the file exists, so an interrupt arriving
    // right after mkstemp still finds the name to remove.
    std::memcpy (tempPaths[slot], pattern.c_str(), pattern.size() + 1);
    tempInUse[slot] = 1;
    const int fd = ::mkostemp (tempPaths[slot], O_CLOEXEC);
    if (fd >= 0 && dying != 0)
        ::unlink (tempPaths[slot]);
    if (fd < 0)
    {
        const auto why = juce::String (std::strerror (errno));
        tempInUse[slot] = 0;
        fail ("cannot write " + description + quotedPath (destination) + ": " + why);
    }
    pattern = tempPaths[slot];

    // mkstemp makes the file private; the result should get the usual mode.
    const auto mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);

    // Held until the file is renamed into place or removed.
    ::flock (fd, LOCK_EX | LOCK_NB);
    lockFd = fd;

    file = juce::File (pattern);
}

TempBeside::~TempBeside()
{
    if (! committed)
    {
        file.deleteFile();
        release();
    }
}

void TempBeside::release()
{
    if (lockFd >= 0)
        ::close (lockFd);
    lockFd = -1;
    const std::lock_guard<std::mutex> lock (slotsMutex);
    tempInUse[slot] = 0;
}

void TempBeside::commit()
{
    if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        fail ("cannot write " + description + quotedPath (target) + ": " + juce::String (std::strerror (errno)));

    committed = true;
    release();

    // The new name on the disk too; the file itself was synced before.
    const int dirFd = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync (dirFd);
        ::close (dirFd);
    }
}

void TempBeside::write (const void* data, size_t size)
{
    // Straight into the temporary file: no second temporary the interrupt
    // handler would not know about.
    CheckedFileStream stream (file);
    stream.write (data, size);
    if (const auto problem = stream.finish(); problem.isNotEmpty())
        fail ("cannot write " + description + quotedPath (target) + ": " + problem);
}

void installInterruptCleanup()
{
    for (int sig : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        std::signal (sig, removeTempsAndDie);
}
} // namespace tolvo::render
