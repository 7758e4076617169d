#pragma once

#include <juce_core/juce_core.h>

/** A juce::OutputStream into a regular file that keeps the first error of
    any write, seek, flush, sync or close. juce::FileOutputStream drops the
    error of its last flush (it happens in its destructor), so a full disk in
    the last kilobytes would pass for a complete file. */
namespace tolvo::render
{
class CheckedFileStream : public juce::OutputStream
{
public:
    /** Opens the file for writing from its start, emptying it. */
    explicit CheckedFileStream (const juce::File& file);

    /** Closes the file if finish() was not called; any error then is lost,
        which is right only on the way out of a failure. */
    ~CheckedFileStream() override;

    bool openedOk() const noexcept { return fd >= 0; }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

    /** Writes what is buffered, syncs the file to the disk and closes it.
        Returns the first error of the stream's whole life, or empty. */
    juce::String finish();

    /** The first error so far, or empty. */
    const juce::String& getError() const noexcept { return error; }

private:
    int fd = -1;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;
    juce::String error;

    bool writeOut (const char* data, size_t numBytes);
    void noteError();

    JUCE_DECLARE_NON_COPYABLE (CheckedFileStream)
};
} // namespace tolvo::render
