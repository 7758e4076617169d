/*
 * Turns the paths given on the command line into inputs that can be read and checks what is to be
 * written. A stream input is first copied to disk by spoolInput, since the checks and the render
 * need to seek; the copy then goes through openAudio like an ordinary file, with shownName keeping
 * the user's name for it in messages. The reader openAudio returns carries the shrink watch, which
 * readInput consults when a read fails. Most problems leave through fail with one finished
 * sentence, while outputSizeProblem hands its sentence back and lets the caller decide.
 */
#include "render/AudioFiles.h"

#include "plugin/StateChunk.h"
#include "render/AudioHeader.h"
#include "render/CheckedFileStream.h"
#include "render/ShrinkWatch.h"
#include "render/Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvo::render
{
// An absolute path comes back as it is, because getChildFile ignores the working folder for one.
juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path pa (a.getFullPathName().toStdString()), pb (b.getFullPathName().toStdString());

    // Equivalence is a question about the files themselves, so a hard or symbolic link matches its
    // target; it can be asked only when both exist.
    if (fs::exists (pa, ec) && fs::exists (pb, ec))
        return fs::equivalent (pa, pb, ec);

    // For an output not yet written, the part of the path that exists is resolved through its
    // links and the rest is tidied by text, so "new/../a.wav" and "a.wav" compare equal.
    return fs::weakly_canonical (pa, ec) == fs::weakly_canonical (pb, ec);
}

bool isStreamInput (const juce::String& given)
{
    if (given == "-")
        return true;
    struct stat st
    {
    };
    // stat follows links, so a link to a regular file is no stream. A missing path and a folder
    // answer false too, which leaves them to openAudio and its own messages.
    return ::stat (resolve (given).getFullPathName().toRawUTF8(), &st) == 0 && ! S_ISREG (st.st_mode) && ! S_ISDIR (st.st_mode);
}

juce::String inputName (const juce::String& given)
{
    return given == "-" ? juce::String ("standard input") : resolve (given).getFullPathName();
}

std::unique_ptr<TempBeside> spoolInput (const juce::String& given, const juce::File& folder, const char* what)
{
    const auto name = quoted (inputName (given));
    // Opening a FIFO waits here until something opens it for writing.
    const int fd = given == "-" ? STDIN_FILENO : ::open (resolve (given).getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail ("cannot read " + juce::String (what) + " " + name + ": " + juce::String (std::strerror (errno)));

    // Named for what it holds, should a kill leave it behind.
    const auto copyName = "copy-of-" + (given == "-" ? juce::String ("standard-input") : resolve (given).getFileName());
    auto spool = std::make_unique<TempBeside> (folder.getChildFile (copyName), "the copy of " + juce::String (what) + " ");
    CheckedFileStream out (spool->getFile());
    std::vector<char> buffer (1 << 16);
    juce::String problem;
    for (;;)
    {
        const auto got = ::read (fd, buffer.data(), buffer.size());
        // A signal that arrives before any byte does is no error; the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        // The text is made at once, while errno still belongs to this read: the close below may
        // change it.
        if (got < 0)
            problem = "cannot read " + juce::String (what) + " " + name + ": " + juce::String (std::strerror (errno));
        // Zero bytes is the normal end. A failed write also ends the loop without setting a
        // problem, as finish gives the reason for it.
        if (got <= 0 || ! out.write (buffer.data(), (size_t) got))
            break;
    }
    if (fd != STDIN_FILENO)
        ::close (fd);
    // A copy cut short by a full disk would read as a shorter input.
    if (const auto kept = out.finish(); problem.isEmpty() && kept.isNotEmpty())
        problem = "cannot keep a copy of " + juce::String (what) + " " + name + " in " + quoted (folder.getFullPathName()) + ": " + kept;
    // Failing waits until the descriptor is closed and the copy finished. A read error found first
    // is kept over one from finish, and the unwinding spool takes its file away.
    if (problem.isNotEmpty())
        fail (problem);
    return spool;
}

std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::File& file, const char* what, std::ostream& err, const juce::String& shownName)
{
    const auto name = quoted (shownName.isNotEmpty() ? shownName : file.getFullPathName());
    // The folder test comes first because a folder also fails existsAsFile and would be reported
    // as no such file.
    if (file.isDirectory())
        fail ("cannot read " + juce::String (what) + " " + name + ": it is a folder");
    if (! file.existsAsFile())
        fail ("cannot read " + juce::String (what) + " " + name + ": no such file");
    if (! file.hasReadAccess())
        fail ("cannot read " + juce::String (what) + " " + name + ": permission denied");

    // By content: a voice saved with an odd extension still reads.
    ShrinkWatch watch (file);
    auto opened = openAudioStream (watch.openStream());
    if (opened.reader == nullptr)
        fail ("cannot read " + juce::String (what) + " " + name + ": " + opened.problem);
    auto reader = watch.watchReader (std::move (opened.reader));

    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail (juce::String (what) + " " + name + " has " + juce::String ((int) reader->numChannels)
              + " channels; only mono and stereo files can be rendered");

    // Written only once every check has passed, so a refused file gives its refusal and no note
    // beside it.
    if (opened.note.isNotEmpty())
        err << "tolvo-render: " << juce::String (what).toStdString() << " " << name.toStdString() << ": "
            << opened.note.toStdString() << "\n"
            << std::flush;

    return reader;
}

void readInput (juce::AudioFormatReader& reader, const juce::String& name, juce::AudioBuffer<float>& into, int numSamples, juce::int64 position, const char* what)
{
    if (! reader.read (&into, 0, numSamples, position, true, true))
    {
        // A file that shrank under the reader is told apart from one with bad contents; an empty
        // answer means it did not shrink.
        const auto shrank = shrinkProblem (reader);
        fail ("cannot read " + juce::String (what) + " " + quoted (name) + ": "
              + (shrank.isNotEmpty() ? shrank + "; nothing was written" : juce::String ("the file is damaged")));
    }
}

int chooseBitDepth (juce::AudioFormat& format, int wanted)
{
    auto depths = format.getPossibleBitDepths();
    if (depths.contains (wanted))
        return wanted;

    // Ascending order makes the last depth below the wanted one the deepest. With 16 and 24 on
    // offer, 32 gives 24, while 8 leaves best at 0 and gives 16.
    depths.sort();
    int best = 0;
    for (auto d : depths)
        if (d < wanted)
            best = d;

    return best > 0 ? best : (depths.isEmpty() ? wanted : depths.getFirst());
}

juce::String outputSizeProblem (const juce::String& formatName, juce::int64 frames, int channels, int bits)
{
    // Multiplied before the division and in 64 bits: three mono frames of 24 bits are 72 bits, so
    // 9 bytes.
    const auto bytes = (juce::uint64) frames * (juce::uint64) channels * (juce::uint64) bits / 8;
    const auto gb = juce::String ((double) bytes / (1024.0 * 1024.0 * 1024.0), 1) + " GB";

    if (formatName == "WAV file")
    {
        // RIFF size = data + pad + 96 bytes of header; from 4 GB on the writer uses RF64.
        constexpr juce::uint64 limit = 0x100000000ULL;
        // Odd data gets a pad byte. 4294967198 bytes still pass, 4294967199 become 4294967296 with
        // pad and header and are refused, and from 4294967296 bytes of data on RF64 takes over.
        if (bytes < limit && bytes + (bytes & 1) + 96 >= limit)
            return "the WAV would end just below 4 GB, where its header cannot hold the size; write FLAC, or AIFF below 2 GB";
        return {};
    }
    if (formatName == "AIFF file")
    {
        // The largest data that passes is 2147483592 bytes; one more needs a pad byte and reaches
        // 2147483648.
        if (bytes + (bytes & 1) + 54 > 0x7fffffffULL)
            return "the AIFF would be " + gb + " but AIFF holds at most 2 GB; write WAV (RF64 beyond 4 GB) or FLAC instead";
        return {};
    }
    // The first refused count is 68719476736 frames, about 398 hours at 48 kHz.
    if (formatName == "FLAC file" && (juce::uint64) frames >= (1ULL << 36))
        return "the FLAC would hold more frames than FLAC can count; write WAV instead (RF64 beyond 4 GB)";
    return {};
}

juce::MemoryBlock loadState (const juce::File& file)
{
    const auto name = quoted (file.getFullPathName());
    juce::MemoryBlock chunk;
    if (! file.existsAsFile() || ! file.loadFileAsData (chunk))
        fail ("cannot read the state " + name + ": no such file");

    // The plug-in's own reader: whatever it would refuse is refused here, before it is parsed.
    if (tolvo::stateFromChunk (chunk.getData(), (int) juce::jmin (chunk.getSize(), (size_t) std::numeric_limits<int>::max())) == nullptr)
        fail (name + " is not a state saved by TW Tolvo");

    // The parsed XML served only as the check; the caller gets the file's bytes unchanged.
    return chunk;
}
} // namespace tolvo::render
