#include "render/OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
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
    // editor shot and JSON of a single render, with room.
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
} // namespace

TempBeside::TempBeside (const juce::File& destination, const juce::String& what) : target (destination), description (what)
{
    const std::lock_guard<std::mutex> lock (slotsMutex);
    for (slot = 0; slot < maxTemps && tempInUse[slot] != 0; ++slot)
    {
    }
    if (slot == maxTemps)
        fail ("cannot write " + description + quotedPath (destination) + ": too many outputs at once");

    auto pattern = destination.getParentDirectory()
                       .getChildFile ("." + destination.getFileName() + ".tmp-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (pattern.size() >= maxPath)
        fail ("cannot write " + description + quotedPath (destination) + ": the path is too long");

    // The slot is claimed before the file exists, so an interrupt arriving
    // right after mkstemp still finds the name to remove.
    std::memcpy (tempPaths[slot], pattern.c_str(), pattern.size() + 1);
    tempInUse[slot] = 1;
    const int fd = ::mkstemp (tempPaths[slot]);
    if (fd >= 0 && dying != 0)
        ::unlink (tempPaths[slot]);
    if (fd < 0)
    {
        tempInUse[slot] = 0;
        fail ("cannot write " + description + quotedPath (destination) + ": " + juce::String (std::strerror (errno)));
    }
    pattern = tempPaths[slot];

    // mkstemp makes the file private; the result should get the usual mode.
    const auto mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);
    ::close (fd);

    file = juce::File (pattern);
}

TempBeside::~TempBeside()
{
    if (! committed)
    {
        file.deleteFile();
        const std::lock_guard<std::mutex> lock (slotsMutex);
        tempInUse[slot] = 0;
    }
}

void TempBeside::commit()
{
    if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        fail ("cannot write " + description + quotedPath (target) + ": " + juce::String (std::strerror (errno)));

    committed = true;
    const std::lock_guard<std::mutex> lock (slotsMutex);
    tempInUse[slot] = 0;
}

void TempBeside::write (const void* data, size_t size)
{
    // Straight into the temporary file: no second temporary the interrupt
    // handler would not know about.
    juce::FileOutputStream stream (file);
    const bool ok = stream.openedOk() && stream.setPosition (0) && stream.truncate().wasOk() && stream.write (data, size);
    stream.flush();
    if (! ok || stream.getStatus().failed())
        fail ("cannot write " + description + quotedPath (target) + ": the disk refused the data");
}

OutputFile::OutputFile (const juce::String& given, const juce::String& what)
    : description (what), destination (findDestination (given, what))
{
    if (destination.kind == Destination::Kind::replace)
    {
        if (! destination.file.getParentDirectory().isDirectory())
            fail ("cannot write " + description + destination.name + ": no such folder");
        temp = std::make_unique<TempBeside> (destination.file, what);
    }
}

std::unique_ptr<juce::OutputStream> OutputFile::createStream (juce::int64 wavDataBytes)
{
    if (temp != nullptr)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp->getFile());
        if (! stream->openedOk())
            fail ("cannot write " + description + destination.name + ": " + stream->getStatus().getErrorMessage());
        return stream;
    }

    const int fd = openStreamDestination (destination, description);
    return std::make_unique<DescriptorOutputStream> (fd, destination.kind != Destination::Kind::standardOutput, wavDataBytes);
}

void OutputFile::write (const void* data, size_t size)
{
    if (temp != nullptr)
        return temp->write (data, size);

    DescriptorOutputStream stream (openStreamDestination (destination, description), destination.kind != Destination::Kind::standardOutput);
    stream.write (data, size);
    stream.flush();
    if (stream.getError().isNotEmpty())
        fail ("cannot write " + description + destination.name + ": " + stream.getError());
}

void OutputFile::commit()
{
    if (temp != nullptr)
        temp->commit();
}

void installInterruptCleanup()
{
    for (int sig : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        std::signal (sig, removeTempsAndDie);
}
} // namespace tolvo::render
