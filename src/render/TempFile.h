#pragma once

#include <juce_core/juce_core.h>

/** The renderer's temporary files: every regular file it writes goes to a
    hidden file beside its destination first, named for what it becomes and
    for the process writing it:

        .out.wav.tolvo-render-4711.tmp-Ab3xYz
        .copy-of-standard-input.tolvo-render-4711.tmp-Q9fLm2

    A render that is killed outright (SIGKILL, a power cut) cannot remove its
    own; the next render that writes into the same folder removes those whose
    process is gone. */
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

    /** Writes the bytes into the temporary file, synced to the disk. */
    void write (const void* data, size_t size);

    void commit();

private:
    juce::File target, file;
    juce::String description;
    int slot = 0;
    int lockFd = -1; // held open and locked while the file is ours: how another render tells it is alive
    bool committed = false;

    void release();

    JUCE_DECLARE_NON_COPYABLE (TempBeside)
};

/** Removes the temporary files in `folder` that a render left when it was
    killed: ours by name, their process gone, and nobody holding them. Each
    folder is looked through once per process. */
void removeStaleTemps (const juce::File& folder);

/** Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE (a reader that went away) remove the temporary outputs before the
    process dies, so an interrupted render leaves nothing half-written. */
void installInterruptCleanup();
} // namespace tolvo::render
