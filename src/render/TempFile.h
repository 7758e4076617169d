#pragma once

#include "render/Failure.h"

#include <juce_core/juce_core.h>

/** Atomic outputs: every file the renderer writes goes to a temporary file
    beside it and is renamed over it only once it is complete. */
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

/** Makes SIGINT, SIGTERM and SIGHUP remove the temporary outputs before the
    process dies, so an interrupted render leaves nothing half-written. */
void installInterruptCleanup();
} // namespace tolvo::render
