/*
 * Works out where an output goes and writes to targets that cannot be rewound. findDestination
 * sorts a path into standard output, something written in place, or an ordinary file;
 * openStreamDestination supplies a descriptor, which a DescriptorOutputStream can write to. As
 * sent bytes cannot be changed, that stream holds back a WAV header until its data chunk appears,
 * fills in the sizes from the length given at construction, and drops what a writer later writes
 * after seeking back. The first error is kept and returned by finish().
 */
#include "render/Destination.h"

#include "render/Failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvo::render
{
namespace
{
    juce::String quotedName (const juce::String& path) { return "'" + path + "'"; }

    // name follows what directly, so what has to bring its own trailing space.
    [[noreturn]] void refuse (const juce::String& what, const juce::String& name, const juce::String& why)
    {
        fail ("cannot write " + what + name + ": " + why);
    }

    // Device and inode together identify a file, so this also recognises a regular file that
    // standard output was redirected to, under whatever path it was given.
    bool isOurStandardOutput (const struct stat& st)
    {
        struct stat out
        {
        };
        return ::fstat (STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
    }
} // namespace

Destination findDestination (const juce::String& given, const juce::String& what)
{
    Destination d;
    if (given == "-")
    {
        d.kind = Destination::Kind::standardOutput;
        d.name = "standard output";
        if (::isatty (STDOUT_FILENO) != 0)
            fail ("standard output is a terminal: redirect it (> file, | program) or name a file to write " + what.trim());
        return d;
    }

    auto path = juce::File::getCurrentWorkingDirectory().getChildFile (given);
    d.name = quotedName (path.getFullPathName());

    // A chain of links is followed to its end, which may not exist yet.
    for (int hop = 0; hop < 40; ++hop)
    {
        const auto raw = path.getFullPathName().toStdString();
        struct stat st
        {
        };
        // lstat() looks at the link itself, so each hop can be followed by hand. A missing path is
        // the normal case of a new output: d.file becomes the end of the chain, and the links
        // leading there stay as they are.
        if (::lstat (raw.c_str(), &st) != 0)
        {
            if (errno != ENOENT)
                refuse (what, d.name, std::strerror (errno));
            d.file = path;
            return d;
        }

        if (S_ISLNK (st.st_mode))
        {
            char target[4096];
            // readlink() adds no terminator, so one byte is kept free for it.
            const auto size = ::readlink (raw.c_str(), target, sizeof (target) - 1);
            if (size < 0)
                refuse (what, d.name, std::strerror (errno));
            target[size] = 0;
            // A relative target counts from the link's own folder: /a/out.wav pointing to
            // ../b/x.wav leads to /b/x.wav. getChildFile takes an absolute target as it is.
            path = path.getParentDirectory().getChildFile (juce::String::fromUTF8 (target));
            continue;
        }

        if (S_ISDIR (st.st_mode))
            refuse (what, d.name, "it is a folder");

        // Tested before the file type, since redirected standard output can be a regular file. An
        // ordinary file that is not standard output keeps the default kind.
        if (isOurStandardOutput (st))
            d.kind = Destination::Kind::standardOutput;
        else if (! S_ISREG (st.st_mode))
            d.kind = Destination::Kind::inPlace;
        d.file = path;
        return d;
    }
    // Links that point at each other end here after 40 hops instead of looping forever.
    refuse (what, d.name, "too many symbolic links");
}

int openStreamDestination (const Destination& d, const juce::String& what)
{
    if (d.kind == Destination::Kind::standardOutput)
        return STDOUT_FILENO;

    // No O_TRUNC or O_CREAT: a device or FIFO is written as it is.
    const int fd = ::open (d.file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        refuse (what, d.name, std::strerror (errno));
    return fd;
}

//==============================================================================
DescriptorOutputStream::DescriptorOutputStream (int f, bool close, juce::int64 dataBytes)
    : fd (f), closeWhenDone (close), wavDataBytes (dataBytes), holdingWavHeader (dataBytes >= 0), pending (1 << 16)
{
}

// An error found here is lost, so a caller who needs to know must call finish() first.
DescriptorOutputStream::~DescriptorOutputStream()
{
    if (! finished)
        finish();
}

juce::String DescriptorOutputStream::finish()
{
    // Cleared first, because flush() sends nothing while a header is held. A header that never
    // became complete goes out as it stands.
    holdingWavHeader = false;
    flush();
    if (closeWhenDone && ::close (fd) != 0 && error.isEmpty())
        error = std::strerror (errno);
    finished = true;
    return error;
}

bool DescriptorOutputStream::send (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const char*> (data);
    // A pipe may take only part of the data, so the rest is offered again until all is sent or an
    // error is noted.
    while (numBytes > 0 && error.isEmpty())
    {
        const auto written = ::write (fd, bytes, numBytes);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            error = std::strerror (errno);
            break;
        }
        bytes += written;
        numBytes -= (size_t) written;
    }
    return error.isEmpty();
}

void DescriptorOutputStream::flush()
{
    // Bytes already sent could not have their sizes filled in, so a flush during the header is
    // ignored.
    if (holdingWavHeader || pendingBytes == 0)
        return;
    send (pending.getData(), pendingBytes);
    pendingBytes = 0;
}

bool DescriptorOutputStream::setPosition (juce::int64 newPosition)
{
    // Granted, so the writers do not complain; what they write there is dropped.
    writerPosition = newPosition;
    // Going back to exactly the end resumes real output: with 1000 bytes written, a seek to 0
    // starts the dropping and a seek to 1000 ends it.
    wentBack = newPosition != position;
    return true;
}

bool DescriptorOutputStream::write (const void* data, size_t numBytes)
{
    if (wentBack)
    {
        writerPosition += (juce::int64) numBytes;
        return true;
    }

    if (pendingBytes + numBytes > pending.getSize())
    {
        if (! holdingWavHeader)
            flush();
        // Still too small when a held header forbade the flush, or when a single block is larger
        // than the buffer; then the buffer grows.
        if (pendingBytes + numBytes > pending.getSize())
            pending.ensureSize (pendingBytes + numBytes);
    }
    pending.copyFrom (data, (int) pendingBytes, numBytes);
    pendingBytes += numBytes;
    position += (juce::int64) numBytes;
    writerPosition = position;

    // Comes before the flush below, so the sizes are in place when the header leaves.
    if (holdingWavHeader)
        releaseWavHeaderIfComplete();
    if (! holdingWavHeader && pendingBytes >= pending.getSize() / 2)
        flush();
    return error.isEmpty();
}

void DescriptorOutputStream::releaseWavHeaderIfComplete()
{
    auto* bytes = static_cast<juce::uint8*> (pending.getData());
    if (pendingBytes < 12)
        return;

    // Walks the chunks after the 12-byte RIFF header. If the data chunk's id and size are not all
    // there yet, the walk ends and the next write starts it again.
    for (size_t at = 12; at + 8 <= pendingBytes;)
    {
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (bytes + at + 4);
        if (std::memcmp (bytes + at, "data", 4) == 0)
        {
            // The RIFF size leaves out its own first 8 bytes, which cancel the data chunk's 8-byte
            // header. With data at 36 and 1000 bytes of audio it is 1036, in a file of 1044.
            const auto riffBytes = (juce::int64) at + wavDataBytes + (wavDataBytes & 1);
            const bool fits = riffBytes <= 0xffffffffLL;
            const auto put = [bytes] (size_t offset, juce::uint32 value)
            {
                for (int i = 0; i < 4; ++i)
                    bytes[offset + (size_t) i] = (juce::uint8) (value >> (8 * i));
            };
            // When the RIFF size does not fit 32 bits, both fields get 0xffffffff, as streamed
            // recordings of unknown length have.
            put (4, fits ? (juce::uint32) riffBytes : 0xffffffffu);
            put (at + 4, fits ? (juce::uint32) wavDataBytes : 0xffffffffu);
            holdingWavHeader = false;
            return;
        }
        // Chunks are padded to an even size: one of 5 bytes moves the walk on by 14.
        at += 8 + size + (size & 1);
    }
}
} // namespace tolvo::render
