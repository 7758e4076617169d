/*
 * Notices when a file gets shorter while it is being read, through one Sizes record shared by the
 * watch, its stream and its reader. The stream at the bottom sees a read come back short and
 * records the new size. The reader on top fails its reads from then on, and shrinkProblem() puts
 * the record into words. openStream() must come before any reading, as it sets the size to compare
 * with. The shared ownership lets stream and reader outlive the watch.
 */
#include "render/ShrinkWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvo::render
{
struct ShrinkWatch::Sizes
{
    juce::int64 atOpen = 0;
    // -1 means not shrunk; 0 is a real result, a file emptied while in use, so the tests are for
    // below zero.
    std::atomic<juce::int64> shrunkTo { -1 };
};

namespace
{
    /** A file read through its descriptor: its size is the size of what
        was opened, whatever happens to the name meanwhile. */
    class WatchedStream : public juce::InputStream
    {
    public:
        WatchedStream (int descriptor, std::shared_ptr<ShrinkWatch::Sizes> z) : fd (descriptor), sizes (std::move (z)) {}
        // The stream owns the descriptor from construction on.
        ~WatchedStream() override { ::close (fd); }

        juce::int64 getTotalLength() override
        {
            struct stat st
            {
            };
            // Asked afresh on each call, so a change of size shows at once; a failed fstat counts
            // as length 0.
            return ::fstat (fd, &st) == 0 ? (juce::int64) st.st_size : 0;
        }

        bool isExhausted() override { return position >= getTotalLength(); }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 p) override
        {
            // Only the lower end is held. A position past the end is accepted, and a read there
            // delivers nothing.
            position = std::max ((juce::int64) 0, p);
            return true;
        }

        // Returns the bytes delivered and checks a short read against the size at opening. Opened
        // at 1000 bytes and cut to 600, a read of 512 at 500 gets 100: 600 is below 1000 and the
        // size now is 600, so shrunkTo becomes 600. A short read with the size unchanged, as after
        // a disk error, leaves no mark.
        int read (void* dest, int size) override
        {
            int got = 0;
            while (got < size)
            {
                // pread may deliver less than asked before the end, hence the loop; a call
                // interrupted by a signal is repeated. It leaves the descriptor's own offset
                // alone, so position alone says where reading goes on.
                const auto n = ::pread (fd, static_cast<char*> (dest) + got, (size_t) (size - got), (off_t) (position + got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += (int) n;
            }

            // Short of the end the file had when it was opened: it was cut.
            if (got < size && position + got < sizes->atOpen)
                if (const auto now = getTotalLength(); now < sizes->atOpen)
                    sizes->shrunkTo = now;
            position += got;
            return got;
        }

    private:
        int fd;
        juce::int64 position = 0;
        std::shared_ptr<ShrinkWatch::Sizes> sizes;
    };

    class WatchedReader : public juce::AudioFormatReader
    {
    public:
        // The base gets no stream, as the wrapped reader keeps its own. It is initialised before
        // the members, so r is still valid for getFormatName() when it is moved only afterwards.
        WatchedReader (std::unique_ptr<juce::AudioFormatReader> r, std::shared_ptr<ShrinkWatch::Sizes> z)
            : juce::AudioFormatReader (nullptr, r->getFormatName()), reader (std::move (r)), sizes (std::move (z))
        {
            sampleRate = reader->sampleRate;
            bitsPerSample = reader->bitsPerSample;
            lengthInSamples = reader->lengthInSamples;
            numChannels = reader->numChannels;
            usesFloatingPointData = reader->usesFloatingPointData;
            metadataValues = reader->metadataValues;
        }

        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
        {
            // The inner read has to come first: the check after it then also catches a cut found
            // during this very read, whose block may hold zeros.
            return reader->readSamples (dest, numDest, offset, start, numSamples) && sizes->shrunkTo < 0;
        }

        juce::AudioChannelSet getChannelLayout() override { return reader->getChannelLayout(); }

        juce::String problem() const
        {
            const auto now = sizes->shrunkTo.load();
            if (now < 0)
                return {};
            return "it shrank from " + juce::String (sizes->atOpen) + " to " + juce::String (now) + " bytes while it was read";
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> reader;
        std::shared_ptr<ShrinkWatch::Sizes> sizes;
    };
} // namespace

ShrinkWatch::ShrinkWatch (const juce::File& f) : file (f), sizes (std::make_shared<Sizes>())
{
}

std::unique_ptr<juce::InputStream> ShrinkWatch::openStream()
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto stream = std::make_unique<WatchedStream> (fd, sizes);
    // Set before the stream is handed out; with atOpen still 0, no short read would count as a
    // cut.
    sizes->atOpen = stream->getTotalLength();
    return stream;
}

std::unique_ptr<juce::AudioFormatReader> ShrinkWatch::watchReader (std::unique_ptr<juce::AudioFormatReader> reader) const
{
    return std::make_unique<WatchedReader> (std::move (reader), sizes);
}

juce::String shrinkProblem (const juce::AudioFormatReader& reader)
{
    if (const auto* watched = dynamic_cast<const WatchedReader*> (&reader))
        return watched->problem();
    return {};
}
} // namespace tolvo::render
