#include "render/CheckedFileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvo::render
{
namespace
{
    constexpr size_t bufferSize = 1 << 16;
}

CheckedFileStream::CheckedFileStream (const juce::File& file) : buffer (bufferSize)
{
    fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        noteError();
}

CheckedFileStream::~CheckedFileStream()
{
    if (fd >= 0)
        ::close (fd);
}

void CheckedFileStream::noteError()
{
    if (error.isEmpty())
        error = std::strerror (errno);
}

bool CheckedFileStream::writeOut (const char* data, size_t numBytes)
{
    while (numBytes > 0 && error.isEmpty())
    {
        const auto written = ::write (fd, data, numBytes);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            noteError();
        }
        else if (written == 0)
        {
            errno = ENOSPC;
            noteError();
        }
        else
        {
            data += written;
            numBytes -= (size_t) written;
        }
    }
    return error.isEmpty();
}

void CheckedFileStream::flush()
{
    if (fd >= 0 && buffered > 0)
        writeOut (buffer.get(), buffered);
    buffered = 0;
}

bool CheckedFileStream::setPosition (juce::int64 newPosition)
{
    // Granted after a failed write too: a writer going back for its header
    // then writes nothing more, and the failure stays for finish() to tell.
    if (fd < 0)
        return false;
    flush();
    if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
    {
        noteError();
        return false;
    }
    position = newPosition;
    return true;
}

bool CheckedFileStream::write (const void* data, size_t numBytes)
{
    if (fd < 0 || error.isNotEmpty())
        return false;

    position += (juce::int64) numBytes;
    if (buffered + numBytes <= bufferSize)
    {
        std::memcpy (buffer.get() + buffered, data, numBytes);
        buffered += numBytes;
        return true;
    }

    flush();
    return writeOut (static_cast<const char*> (data), numBytes);
}

juce::String CheckedFileStream::finish()
{
    if (fd < 0)
        return error.isNotEmpty() ? error : juce::String ("the file is not open");

    flush();
    // What the disk has not taken yet may still fail (a full disk, a quota,
    // a network share): only a sync says it is there.
    if (error.isEmpty() && ::fsync (fd) != 0)
        noteError();
    if (::close (fd) != 0)
        noteError();
    fd = -1;
    return error;
}
} // namespace tolvo::render
