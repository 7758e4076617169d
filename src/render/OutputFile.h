#pragma once

#include "render/Destination.h"
#include "render/Failure.h"
#include "render/TempFile.h"

#include <juce_core/juce_core.h>

#include <memory>

/** Atomic outputs: every regular file the renderer writes goes to a temporary
    file beside it and is renamed over it only once it is complete. */
namespace tolvo::render
{
class CheckedFileStream;

/** One output of a render: the audio, the log, the picture, the JSON, the
    state. Claimed when constructed, so a path that cannot be written fails
    before any audio. A regular file is replaced on commit() only; a stream
    destination (a device, a FIFO, standard output) is written as the data comes. */
class OutputFile
{
public:
    /** `given` is the path from the command line ("-" for standard output);
        `what` starts the error messages ("the picture ", or empty). */
    OutputFile (const juce::String& given, const juce::String& what);
    ~OutputFile();

    const Destination& getDestination() const noexcept { return destination; }

    /** The path written to, or "standard output", quoted for messages. */
    const juce::String& getName() const noexcept { return destination.name; }

    /** For an audio writer: a stream into the temporary file, or into the
        stream destination. The OutputFile keeps what lies behind it, so a
        failure is still known once the writer is gone. A WAV streamed gets
        `wavDataBytes` as its length in the header (-1: not a WAV). */
    std::unique_ptr<juce::OutputStream> createStream (juce::int64 wavDataBytes);

    /** Why writing the stream failed so far, or empty. */
    juce::String streamError() const;

    /** Once the writer is gone: writes out, syncs and closes the stream.
        Fails with one line when any of its writes, the flush, the sync or the
        close failed. */
    void finishStream();

    /** Writes the whole content at once. */
    void write (const void* data, size_t size);

    void commit();

private:
    juce::String description;
    Destination destination;
    std::unique_ptr<TempBeside> temp;
    std::unique_ptr<CheckedFileStream> fileStream;
    std::unique_ptr<DescriptorOutputStream> descriptorStream;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};
} // namespace tolvo::render
