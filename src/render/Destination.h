#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Where an output goes. A regular file (or a new name) is replaced
    atomically; a symbolic link is followed and the file it points to replaced
    in its own folder; a device, FIFO or socket is written in place and never
    renamed over; "-" and whatever our standard output already is are written
    as a stream to standard output. */
namespace tolvo::render
{
struct Destination
{
    enum class Kind
    {
        replace, // a regular file, or a name nothing stands at yet
        inPlace, // a device, FIFO or socket: opened and written, never renamed over
        standardOutput
    };

    Kind kind = Kind::replace;
    juce::File file; // for replace, the file at the end of any links; for inPlace, the path given
    juce::String name; // for messages: the path as given, or "standard output"

    bool isStream() const noexcept { return kind != Kind::replace; }
};

/** Follows `given` (the path from the command line, or "-") to where it
    writes. Fails with `what` ("the picture ", or empty for the audio) for a
    folder, a loop of links, or standard output that is a terminal. */
Destination findDestination (const juce::String& given, const juce::String& what);

/** Opens a stream destination for writing (standard output is not closed
    afterwards). Fails with one line when it cannot be opened. */
int openStreamDestination (const Destination& destination, const juce::String& what);

/** A juce::OutputStream over a file descriptor that cannot seek: a pipe, a
    FIFO, a device. Audio writers go back to their header at the end to fill
    in the sizes; here what they write after going back is dropped, so the
    stream keeps the header it began with. A WAV writer begins with sizes of
    0, so with `wavDataBytes` >= 0 the first header gets the sizes the render
    will have, or 0xFFFFFFFF ("until the end", as streamed WAV has it) where
    they do not fit in 32 bits. */
class DescriptorOutputStream : public juce::OutputStream
{
public:
    DescriptorOutputStream (int fd, bool closeWhenDone, juce::int64 wavDataBytes = -1);
    ~DescriptorOutputStream() override;

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return writerPosition; }
    bool write (const void* data, size_t numBytes) override;

    /** Why the last write failed, or empty. */
    juce::String getError() const { return error; }

    /** Sends what is held and closes the descriptor (standard output stays
        open). Returns the first error of the stream's whole life, or empty. */
    juce::String finish();

private:
    int fd;
    bool closeWhenDone;
    juce::int64 wavDataBytes;
    bool holdingWavHeader;
    bool wentBack = false; // the writer seeks back for its header: dropped until it returns
    bool finished = false;
    juce::int64 position = 0, writerPosition = 0;
    juce::MemoryBlock pending;
    size_t pendingBytes = 0;
    juce::String error;

    bool send (const void* data, size_t numBytes);
    void releaseWavHeaderIfComplete();

    JUCE_DECLARE_NON_COPYABLE (DescriptorOutputStream)
};
} // namespace tolvo::render
