// What the machine and the user's own command line do to a render: a disk that
// fills up in the last kilobytes, an input another program cuts short while it
// is read, an output path that names an input or another output, and a render
// killed outright. Nothing may be lost, and nothing may pass for complete.
#include "RenderHelpers.h"
#include "render/AudioFiles.h"
#include "render/Failure.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace render_testing;

namespace
{
constexpr double rate = 48000.0;

juce::String bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return juce::String::toHexString (b.getData(), (int) b.getSize(), 0);
}

juce::StringArray lines (const std::string& text)
{
    auto l = juce::StringArray::fromLines (juce::String (text).trimEnd());
    l.removeEmptyStrings();
    return l;
}

/** The renderer's binary with the size of any file it writes limited to
    `limit` bytes: writing past it fails with EFBIG, as a full disk fails
    with ENOSPC. */
Outcome renderWithFileSizeLimit (const juce::StringArray& args, rlim_t limit, const juce::File& errFile)
{
    std::vector<std::string> strings { TOLVO_RENDER_BINARY };
    for (const auto& a : args)
        strings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    const auto errPath = errFile.getFullPathName().toStdString();

    Outcome o;
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int devNull = open ("/dev/null", O_WRONLY);
        dup2 (devNull, STDOUT_FILENO);
        dup2 (open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        std::signal (SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
        const rlimit r { limit, limit };
        setrlimit (RLIMIT_FSIZE, &r);
        execv (argv[0], argv.data());
        _exit (127);
    }
    int status = 0;
    waitpid (pid, &status, 0);
    o.code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    auto l = lines (errFile.loadFileAsString().toStdString());
    l.removeString (juce::SystemStats::getJUCEVersion());
    o.err = l.joinIntoString ("\n").toStdString();
    errFile.deleteFile();
    return o;
}

/** A small tmpfs, where the machine lets us mount one (root, or a user namespace). */
class SmallDisk
{
public:
    SmallDisk (const juce::File& at, juce::int64 bytes) : folder (at)
    {
        folder.createDirectory();
        const auto size = "size=" + std::to_string (bytes);
        mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, size.c_str()) == 0;
    }

    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool mounted = false;

private:
    juce::File folder;
};
} // namespace

//==============================================================================
// The disk fills up while the last kilobytes of the audio are written (the
// final flush, the header written back at the end): the render fails with one
// line, the file that was there stays as it was, and no temporary is left.
TEST (RenderDiskFull, TheLastWritesFailingKeepTheOldFileAndSaySo)
{
    TestFolder dir;
    // A length whose last 14 KB or so are still in a 16 KB write buffer when
    // the writer finishes: the final flush is where a full disk went unseen.
    writeAudio (dir["in.wav"], unevenVoice (1, 148000, rate), rate, 24);
    const auto errFile = dir.getFolder().getSiblingFile ("stderr.txt");

    for (const char* extension : { ".wav", ".flac" })
    {
        const auto reference = dir.getFolder().getChildFile (juce::String ("reference") + extension);
        ASSERT_EQ (renderBinary ({ "-q", dir["in.wav"].getFullPathName(), reference.getFullPathName() }, errFile).code, 0);
        const auto size = reference.getSize();
        ASSERT_GT (size, 50000); // more than a write buffer

        struct Case
        {
            const char* what;
            juce::int64 short_; // what the disk lacks: bytes, or pages of a tmpfs
            bool tmpfs;
        };
        for (const auto& c : { Case { "one byte over a file size limit", 1, false },
                               Case { "4 KB over a file size limit", 4096, false },
                               Case { "12 KB over a file size limit", 12288, false },
                               Case { "a tmpfs a page too small", 1, true },
                               Case { "a tmpfs three pages too small", 3, true } })
        {
            const auto what = juce::String (extension) + ": " + c.what;
            const auto folder = dir[c.tmpfs ? "disk" : "limited"];
            // The tmpfs holds the old file's page and the new file's but the pages short.
            const auto pages = (size + 4095) / 4096 - c.short_ + 1;
            SmallDisk disk (folder, c.tmpfs ? pages * 4096 : 0);
            if (c.tmpfs && ! disk.mounted)
            {
                std::cout << "no tmpfs can be mounted here: " << what << " not tried\n";
                continue;
            }
            if (! c.tmpfs)
            {
                folder.deleteRecursively();
                folder.createDirectory();
            }
            const auto out = folder.getChildFile (juce::String ("out") + extension);
            out.replaceWithText ("an earlier render");

            const juce::StringArray args { "-q", dir["in.wav"].getFullPathName(), out.getFullPathName() };
            const auto o = c.tmpfs ? renderBinary (args, errFile) : renderWithFileSizeLimit (args, (rlim_t) (size - c.short_), errFile);

            EXPECT_EQ (o.code, 1) << what;
            const auto l = lines (o.err);
            ASSERT_EQ (l.size(), 1) << what << "\n"
                                    << o.err;
            EXPECT_TRUE (l[0].startsWith ("tolvo-render: cannot write '" + out.getFullPathName() + "': ")) << l[0];
            EXPECT_TRUE (l[0].contains (c.tmpfs ? "No space left on device" : "File too large")) << l[0];
            EXPECT_EQ (out.loadFileAsString(), "an earlier render") << what;
            juce::StringArray left;
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
                left.add (f.getFileName());
            EXPECT_EQ (left, juce::StringArray ({ out.getFileName() })) << what;
        }
    }
}

//==============================================================================
// A file cut short while it is read no longer reads as silence from the cut
// on: the read fails and says the file shrank, in every format.
TEST (RenderInputs, AFileCutShortWhileReadIsNotReadAsSilence)
{
    TestFolder dir;
    for (const char* name : { "in.wav", "in.aif", "in.flac" })
    {
        const auto file = dir[name];
        writeAudio (file, sine (1, (int) rate * 4, rate, 0.5f, 440.0), rate, 16);
        const auto size = file.getSize();

        std::ostringstream notes;
        const auto reader = tolvo::render::openAudio (file, "the input", notes);
        ASSERT_NE (reader, nullptr) << name;
        ASSERT_EQ (reader->lengthInSamples, (juce::int64) rate * 4) << name;

        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), size / 2), 0);

        juce::AudioBuffer<float> block (1, 512);
        juce::String message;
        try
        {
            for (juce::int64 at = 0; at < reader->lengthInSamples; at += 512)
                tolvo::render::readInput (*reader, file.getFullPathName(), block, (int) std::min<juce::int64> (512, reader->lengthInSamples - at), at);
        }
        catch (const tolvo::render::Failure& f)
        {
            message = f.what();
        }
        EXPECT_TRUE (message.contains ("shrank from " + juce::String (size) + " to " + juce::String (size / 2) + " bytes")) << name << ": " << message;
        EXPECT_TRUE (message.startsWith ("cannot read the input '" + file.getFullPathName() + "'")) << message;
    }
}

// The same through the binary: cut while the render runs, the render stops
// with one line and a non-zero status, and the earlier output stays.
TEST (RenderInputs, ARenderWhoseInputIsCutShortFailsAndKeepsTheOldOutput)
{
    TestFolder dir;
    // At one sample per block the render is still early in the file when it
    // is cut: once the first audio has reached the output, so the input has
    // been opened whole.
    writeAudio (dir["long.wav"], unevenVoice (1, 8000 * 60, 8000.0), 8000.0, 16);
    dir["out.wav"].replaceWithText ("an earlier render");
    const auto fullSize = dir["long.wav"].getSize();
    const auto cutTo = fullSize / 2;
    const auto errFile = dir.getFolder().getSiblingFile ("stderr.txt");

    const auto cutOnceWriting = [&] (pid_t)
    {
        for (int i = 0; i < 30000; ++i)
        {
            bool written = false;
            for (const auto& f : dir.getFolder().findChildFiles (juce::File::findFiles, false, ".out.wav.*", juce::File::FollowSymlinks::no))
                written = written || f.getSize() > 0;
            if (written)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        ::truncate (dir["long.wav"].getFullPathName().toRawUTF8(), cutTo);
    };
    const auto r = onceWriting ({ "--block", "1", dir["long.wav"].getFullPathName(), dir["out.wav"].getFullPathName() }, dir.getFolder(), ".out.wav.", cutOnceWriting, {}, errFile);
    ASSERT_TRUE (r.sawTemp);
    ASSERT_TRUE (WIFEXITED (r.status)) << r.status;
    EXPECT_EQ (WEXITSTATUS (r.status), 1);
    auto l = lines (errFile.loadFileAsString().toStdString());
    l.removeString (juce::SystemStats::getJUCEVersion());
    ASSERT_EQ (l.size(), 1) << l.joinIntoString ("\n");
    EXPECT_TRUE (l[0].contains ("cannot read the input") && l[0].contains ("shrank from " + juce::String (fullSize) + " to " + juce::String (cutTo) + " bytes"))
        << l[0];
    EXPECT_EQ (dir["out.wav"].loadFileAsString(), "an earlier render");
    EXPECT_EQ (dir.listing(), juce::StringArray ({ "long.wav", "out.wav" }));
}

//==============================================================================
// An output that names an input (also through a symbolic or hard link) or
// another output is refused with one line before anything is written: every
// file in the folder comes through byte for byte.
TEST (RenderOutputs, AnOutputThatIsAnInputOrAnotherOutputIsRefusedBeforeAnythingIsWritten)
{
    TestFolder dir;
    writeAudio (dir["in.wav"], unevenVoice (1, 9600, rate), rate, 16);
    writeAudio (dir["music.wav"], sine (1, 9600, rate, 0.3f, 500.0), rate, 16);
    ASSERT_EQ (renderBinary ({ "--save-state", dir["voice.state"].getFullPathName() }, dir.getFolder().getSiblingFile ("e.txt")).code, 0);
    ASSERT_EQ (::symlink ("in.wav", dir["link-to-in.json"].getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::link (dir["in.wav"].getFullPathName().toRawUTF8(), dir["hard-link-to-in.state"].getFullPathName().toRawUTF8()), 0);
    dir["out.wav"].replaceWithText ("an earlier render");
    dir["sub"].createDirectory();

    const auto path = [&dir] (const char* name)
    { return dir[name].getFullPathName(); };
    const auto in = path ("in.wav"), out = path ("out.wav");

    struct Case
    {
        juce::StringArray args;
        const char* output; // the option refused
        juce::String sameAs; // what it would have replaced
    };
    const std::vector<Case> cases = {
        { { "--log", in, in, out }, "--log", "INPUT '" + in + "'" },
        { { "--picture", in, in, out }, "--picture", "INPUT '" + in + "'" },
        { { "--json", path ("link-to-in.json"), in, out }, "--json", "INPUT '" + in + "'" },
        { { "--save-state", path ("hard-link-to-in.state"), in, out }, "--save-state", "INPUT '" + in + "'" },
        { { "--sidechain", path ("music.wav"), "--editor-shot", path ("music.wav"), in, out }, "--editor-shot", "--sidechain '" + path ("music.wav") + "'" },
        { { "--state", path ("voice.state"), "--log", path ("voice.state"), in, out }, "--log", "--state '" + path ("voice.state") + "'" },
        { { "--log", out, in, out }, "--log", "OUTPUT '" + out + "'" },
        { { "--save-state", path ("sub") + "/../out.wav", in, out }, "--save-state", "OUTPUT '" + out + "'" },
        { { "--picture", path ("ride.png"), "--editor-shot", path ("sub") + "/../ride.png", in, out }, "--editor-shot", "--picture '" + path ("ride.png") + "'" },
        { { "--json", in, in, "--out-dir", path ("ridden") }, "--json", "INPUT '" + in + "'" },
    };

    const auto snapshot = [&dir]
    {
        juce::StringArray s;
        for (const auto& name : dir.listing())
            s.add (name + " " + bytesOf (dir[name.toRawUTF8()]));
        return s;
    };
    const auto before = snapshot();
    const auto errFile = dir.getFolder().getSiblingFile ("stderr.txt");
    for (const auto& c : cases)
    {
        const auto o = renderBinary (c.args, errFile);
        const auto what = c.args.joinIntoString (" ");
        EXPECT_EQ (o.code, 1) << what;
        const auto l = lines (o.err);
        ASSERT_EQ (l.size(), 1) << what << "\n"
                                << o.err;
        EXPECT_TRUE (l[0].startsWith ("tolvo-render: " + juce::String (c.output) + " '")) << what << "\n"
                                                                                          << l[0];
        EXPECT_TRUE (l[0].endsWith ("' is the same file as " + c.sameAs + "; choose another name")) << what << "\n"
                                                                                                    << l[0];
        EXPECT_EQ (snapshot(), before) << what;
    }

    // A preset updated in place: --state is read whole before --save-state writes.
    const auto state = path ("voice.state");
    ASSERT_EQ (renderBinary ({ "--state", state, "--set", "target=-21", "--save-state", state }, errFile).code, 0);
    juce::MemoryBlock saved;
    ASSERT_TRUE (dir["voice.state"].loadFileAsData (saved));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    const auto* target = xml->getChildByAttribute ("id", "target");
    ASSERT_NE (target, nullptr);
    EXPECT_EQ (target->getDoubleAttribute ("value"), -21.0);
}

// In a batch, a file whose output would replace another input is skipped with
// its reason; that input comes through untouched.
TEST (RenderBatch, AnOutputThatWouldReplaceAnotherInputIsSkipped)
{
    TestFolder dir;
    dir["b"].createDirectory();
    writeAudio (dir["in.wav"], unevenVoice (1, 9600, rate), rate, 16);
    writeAudio (dir["b"].getChildFile ("in.wav"), sine (1, 9600, rate, 0.3f, 500.0), rate, 16);
    writeAudio (dir["other.wav"], unevenVoice (1, 9600, rate), rate, 16);
    const auto second = bytesOf (dir["b"].getChildFile ("in.wav"));

    // in.wav renders to b/in.wav, the second input; b/in.wav to itself.
    const auto o = renderBinary ({ "-q", dir["in.wav"].getFullPathName(), dir["b"].getChildFile ("in.wav").getFullPathName(), dir["other.wav"].getFullPathName(), "--out-dir", dir["b"].getFullPathName() }, dir.getFolder().getSiblingFile ("stderr.txt"));
    EXPECT_EQ (o.code, 1);
    const auto l = lines (o.err);
    ASSERT_EQ (l.size(), 2) << o.err;
    EXPECT_TRUE (l[0].startsWith ("tolvo-render: skipped '" + dir["in.wav"].getFullPathName() + "': its output '" + dir["b"].getChildFile ("in.wav").getFullPathName() + "' is the same file as INPUT")) << l[0];
    EXPECT_TRUE (l[1].startsWith ("tolvo-render: skipped '" + dir["b"].getChildFile ("in.wav").getFullPathName() + "'")) << l[1];
    EXPECT_EQ (bytesOf (dir["b"].getChildFile ("in.wav")), second);
    EXPECT_EQ (readAudio (dir["b"].getChildFile ("other.wav")).samples.getNumSamples(), 9600);
}

//==============================================================================
// A render killed outright leaves its temporaries; their names say what they
// are and whose, and the next render writing into that folder removes them,
// leaving what may still be alive and what is not ours.
TEST (RenderTempFiles, LeftByAKilledRenderAreNamedAndRemovedByTheNext)
{
    TestFolder dir;
    writeAudio (dir["long.wav"], unevenVoice (1, 8000 * 600, 8000.0), 8000.0, 16);
    writeAudio (dir["short.wav"], unevenVoice (1, 9600, rate), rate, 16);
    const auto out = dir["out"];
    out.createDirectory();

    // Reading standard input, killed once the copy of it exists beside OUTPUT.
    const auto killed = signalOnceWriting ({ "-q", "--block", "1", "-", out.getChildFile ("out.wav").getFullPathName() }, out, ".copy-of-standard-input.", SIGKILL, dir["long.wav"]);
    ASSERT_TRUE (killed.sawTemp);
    ASSERT_TRUE (WIFSIGNALED (killed.status) && WTERMSIG (killed.status) == SIGKILL) << killed.status;

    const auto pid = juce::String ((int) killed.pid);
    const auto left = out.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    ASSERT_EQ (left.size(), 2);
    juce::StringArray names;
    for (const auto& f : left)
        names.add (f.getFileName().dropLastCharacters (6)); // mkstemp's random part
    names.sort (false);
    EXPECT_EQ (names, (juce::StringArray { ".copy-of-standard-input.tolvo-render-" + pid + ".tmp-", ".out.wav.tolvo-render-" + pid + ".tmp-" }));

    // Not stale: a render still running (this process stands for it), one
    // whose writer holds it locked (a process on another machine), and files
    // that are not the renderer's.
    const juce::StringArray kept { ".live.wav.tolvo-render-" + juce::String ((int) ::getpid()) + ".tmp-AbC123",
                                   ".locked.wav.tolvo-render-" + pid + ".tmp-AbC123",
                                   ".notes.txt.tmp-AbC123",
                                   "song.tolvo-render-" + pid + ".tmp-AbC123" };
    for (const auto& name : kept)
        out.getChildFile (name).replaceWithText ("someone's");
    const int lockFd = ::open (out.getChildFile (kept[1]).getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_EQ (::flock (lockFd, LOCK_EX), 0);

    const auto o = renderBinary ({ "-q", dir["short.wav"].getFullPathName(), out.getChildFile ("short.wav").getFullPathName() }, dir.getFolder().getSiblingFile ("stderr.txt"));
    ::close (lockFd);
    EXPECT_EQ (o.code, 0) << o.err;

    auto expected = kept;
    expected.add ("short.wav");
    expected.sort (false);
    juce::StringArray now;
    for (const auto& f : out.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        now.add (f.getFileName());
    now.sort (false);
    EXPECT_EQ (now, expected);
}
