/*
 * Routes one output either into a temporary file that replaces its target on commit, or straight
 * to a stream destination. The constructor makes the choice: temp is set for the replace kind
 * alone, and createStream, write and commit branch on it. Audio goes through createStream, the end
 * of the writer, finishStream and then commit; other content needs just write and commit.
 */
#include "render/OutputFile.h"

#include "render/CheckedFileStream.h"

namespace tolvo::render
{
namespace
{
    /** What a writer is handed: it deletes its stream when it is done, but
        the stream and its errors must outlive it. */
    class LentStream : public juce::OutputStream
    {
    public:
        explicit LentStream (juce::OutputStream& s) : stream (s) {}

        void flush() override { stream.flush(); }
        bool setPosition (juce::int64 p) override { return stream.setPosition (p); }
        juce::int64 getPosition() override { return stream.getPosition(); }
        bool write (const void* data, size_t size) override { return stream.write (data, size); }

    private:
        juce::OutputStream& stream;
    };
} // namespace

OutputFile::OutputFile (const juce::String& given, const juce::String& what)
    : description (what), destination (findDestination (given, what))
{
    if (destination.kind == Destination::Kind::replace)
    {
        // Tested before the temporary file is made, since that file goes beside the destination
        // and needs the same folder.
        if (! destination.file.getParentDirectory().isDirectory())
            fail ("cannot write " + description + destination.name + ": no such folder");
        temp = std::make_unique<TempBeside> (destination.file, what);
    }
}

// Defined here because the header only forward-declares CheckedFileStream, and unique_ptr needs
// the complete type to delete it.
OutputFile::~OutputFile() = default;

std::unique_ptr<juce::OutputStream> OutputFile::createStream (juce::int64 wavDataBytes)
{
    if (temp != nullptr)
    {
        fileStream = std::make_unique<CheckedFileStream> (temp->getFile());
        if (! fileStream->openedOk())
            fail ("cannot write " + description + destination.name + ": " + fileStream->getError());
        return std::make_unique<LentStream> (*fileStream);
    }

    const int fd = openStreamDestination (destination, description);
    descriptorStream = std::make_unique<DescriptorOutputStream> (fd, destination.kind != Destination::Kind::standardOutput, wavDataBytes);
    return std::make_unique<LentStream> (*descriptorStream);
}

juce::String OutputFile::streamError() const
{
    if (fileStream != nullptr)
        return fileStream->getError();
    if (descriptorStream != nullptr)
        return descriptorStream->getError();
    return {};
}

void OutputFile::finishStream()
{
    // createStream sets one of the two streams, never both. If it was not called, the problem
    // stays empty and nothing fails.
    juce::String problem;
    if (fileStream != nullptr)
        problem = fileStream->finish();
    else if (descriptorStream != nullptr)
        problem = descriptorStream->finish();

    if (problem.isNotEmpty())
        fail ("cannot write " + description + destination.name + ": " + problem);
}

void OutputFile::write (const void* data, size_t size)
{
    if (temp != nullptr)
        return temp->write (data, size);

    DescriptorOutputStream stream (openStreamDestination (destination, description), destination.kind != Destination::Kind::standardOutput);
    stream.write (data, size);
    if (const auto problem = stream.finish(); problem.isNotEmpty())
        fail ("cannot write " + description + destination.name + ": " + problem);
}

void OutputFile::commit()
{
    // A stream destination has no temp, so there is nothing to rename: its data went out as it was
    // written.
    if (temp != nullptr)
        temp->commit();
}
} // namespace tolvo::render
