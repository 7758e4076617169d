#pragma once

#include "render/Destination.h"
#include "render/Failure.h"

#include <juce_core/juce_core.h>

#include <memory>

/** Atomic outputs: every regular file the renderer writes goes to a temporary
    file beside it and is renamed over it only once it is complete. */
namespace tolvo::render
{
/** A file created beside its destination and renamed over it only by
    commit(); removed when it goes out of scope uncommitted. Creating it is
    also the check that the destination can be written. `what` starts the
    error messages ("the picture ", or empty for the audio output). */
class TempBeside
{
public:
    TempBeside (const juce::File& destination, const juce::String& what);
    ~TempBeside();

    const juce::File& getFile() const noexcept { return file; }
    const juce::File& getTarget() const noexcept { return target; }

    /** Writes the bytes into the temporary file. */
    void write (const void* data, size_t size);

    void commit();

private:
    juce::File target, file;
    juce::String description;
    int slot = 0;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (TempBeside)
};

/** One output of a render: the audio, the log, the picture, the JSON. Claimed
    when constructed, so a path that cannot be written fails before any audio.
    A regular file is replaced on commit() only; a stream destination (a
    device, a FIFO, standard output) is written as the data comes. */
class OutputFile
{
public:
    /** `given` is the path from the command line ("-" for standard output);
        `what` starts the error messages ("the picture ", or empty). */
    OutputFile (const juce::String& given, const juce::String& what);

    const Destination& getDestination() const noexcept { return destination; }

    /** The path written to, or "standard output", quoted for messages. */
    const juce::String& getName() const noexcept { return destination.name; }

    /** For an audio writer: the temporary file, or the stream itself. A WAV
        streamed gets `wavDataBytes` as its length in the header (-1: not a WAV). */
    std::unique_ptr<juce::OutputStream> createStream (juce::int64 wavDataBytes);

    /** Writes the whole content at once. */
    void write (const void* data, size_t size);

    void commit();

private:
    juce::String description;
    Destination destination;
    std::unique_ptr<TempBeside> temp;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};

/** Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE (a reader that went away) remove the temporary outputs before the
    process dies, so an interrupted render leaves nothing half-written. */
void installInterruptCleanup();
} // namespace tolvo::render
