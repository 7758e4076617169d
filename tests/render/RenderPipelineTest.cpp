// tolvo-render in pipelines and scripts: where it writes, what it reads from
// streams, damage that stays in place, and what it says when the written file
// is not what was asked for.
#include "RenderHelpers.h"

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

using namespace render_testing;

namespace
{
constexpr double rate = 48000.0;

/** Runs a shell command line; the exit code, or -1 - the signal that ended it. */
int shell (const std::string& command)
{
    const int status = std::system (command.c_str());
    if (WIFSIGNALED (status))
        return -1 - WTERMSIG (status);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1000;
}

std::string binary() { return shellQuote (TOLVO_RENDER_BINARY); }
std::string q (const juce::File& f) { return shellQuote (f.getFullPathName()); }

juce::StringArray errorLines (const juce::File& errFile)
{
    juce::StringArray lines;
    lines.addLines (errFile.loadFileAsString());
    lines.removeString (juce::SystemStats::getJUCEVersion());
    lines.removeEmptyStrings();
    return lines;
}

juce::var readJsonFile (const juce::File& file) { return juce::JSON::parse (file.loadFileAsString()); }

/** Where each frame of a FLAC file ends, in bytes, as libFLAC decodes it, and the frames' length. */
struct FlacFrames
{
    FLAC__StreamDecoder* decoder = nullptr;
    std::vector<juce::int64> ends;
    int blockSize = 0;
};

FlacFrames flacFrames (const juce::File& file)
{
    FlacFrames found;

    found.decoder = FLAC__stream_decoder_new();
    const auto write = [] (const FLAC__StreamDecoder* d, const FLAC__Frame* frame, const FLAC__int32* const*, void* client)
    {
        FLAC__uint64 position = 0;
        FLAC__stream_decoder_get_decode_position (d, &position);
        auto& frames = *static_cast<FlacFrames*> (client);
        frames.ends.push_back ((juce::int64) position);
        frames.blockSize = std::max (frames.blockSize, (int) frame->header.blocksize);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    FLAC__stream_decoder_init_file (found.decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &found);
    FLAC__stream_decoder_process_until_end_of_stream (found.decoder);
    FLAC__stream_decoder_delete (found.decoder);
    return found;
}

/** A copy of `from` with one byte flipped. */
void flipByte (const juce::File& from, const juce::File& to, juce::int64 at)
{
    juce::MemoryBlock bytes;
    from.loadFileAsData (bytes);
    static_cast<juce::uint8*> (bytes.getData())[at] ^= 0x5a;
    to.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

//==============================================================================
// Where OUTPUT writes: a regular file is replaced whole, a link is followed,
// anything else is written in place and stays what it was.
TEST (RenderOutputs, EveryKindOfOutputPathGetsTheAudioAndKeepsItsKind)
{
    TestFolder dir;
    writeAudio (dir["in.wav"], unevenVoice (1, (int) rate * 2, rate), rate, 24);
    ASSERT_EQ (shell (binary() + " -q " + q (dir["in.wav"]) + " " + q (dir["reference.wav"]) + " >/dev/null 2>&1"), 0);
    juce::MemoryBlock reference;
    dir["reference.wav"].loadFileAsData (reference);

    const auto sameAsReference = [&reference] (const juce::File& f)
    {
        juce::MemoryBlock bytes;
        return f.loadFileAsData (bytes) && bytes == reference;
    };
    const auto isLink = [] (const juce::File& f)
    {
        struct stat st
        {
        };
        return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK (st.st_mode);
    };

    dir["sub"].createDirectory();
    dir["old.wav"].replaceWithText ("old");
    dir["sub"].getChildFile ("target.wav").replaceWithText ("old");
    ASSERT_EQ (::symlink ("sub/target.wav", dir["link.wav"].getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("sub/new.wav", dir["dangling.wav"].getFullPathName().toRawUTF8()), 0);
    const bool haveNull = ::mknod (dir["null"].getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;
    ASSERT_EQ (::mkfifo (dir["fifo"].getFullPathName().toRawUTF8(), 0666), 0);

    struct Case
    {
        const char* what;
        std::string output; // what follows the input on the command line
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        { "regular file", q (dir["old.wav"]), [&]
          { EXPECT_TRUE (sameAsReference (dir["old.wav"])); } },
        { "symlink: the file it points to is replaced, the link stays", q (dir["link.wav"]), [&]
          {
              EXPECT_TRUE (isLink (dir["link.wav"]));
              EXPECT_TRUE (sameAsReference (dir["sub"].getChildFile ("target.wav")));
          } },
        { "dangling symlink: the file is made where it points", q (dir["dangling.wav"]), [&]
          {
              EXPECT_TRUE (isLink (dir["dangling.wav"]));
              EXPECT_TRUE (sameAsReference (dir["sub"].getChildFile ("new.wav")));
          } },
        { "standard output", "- > " + q (dir["piped.wav"]), [&]
          { EXPECT_TRUE (sameAsReference (dir["piped.wav"])); } },
        { "standard output through a pipe", "- | cat > " + q (dir["catted.wav"]), [&]
          { EXPECT_TRUE (sameAsReference (dir["catted.wav"])); } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (shell (binary() + " -q " + q (dir["in.wav"]) + " " + c.output + " 2>/dev/null"), 0) << c.what;
        c.check();
    }

    // A null device stays a device.
    if (haveNull)
    {
        EXPECT_EQ (shell (binary() + " -q " + q (dir["in.wav"]) + " " + q (dir["null"]) + " >/dev/null 2>&1"), 0);
        struct stat st
        {
        };
        ASSERT_EQ (::lstat (dir["null"].getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_TRUE (S_ISCHR (st.st_mode));
    }

    // A FIFO is written in place, read by a thread as a program at its other end would.
    juce::MemoryBlock fromFifo;
    std::thread reader ([&]
                        {
        juce::FileInputStream in (dir["fifo"]);
        in.readIntoMemoryBlock (fromFifo); });
    EXPECT_EQ (shell (binary() + " -q " + q (dir["in.wav"]) + " " + q (dir["fifo"]) + " >/dev/null 2>&1"), 0);
    reader.join();
    EXPECT_EQ (fromFifo, reference);
    struct stat st
    {
    };
    ASSERT_EQ (::lstat (dir["fifo"].getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));

    // No temporary file is left anywhere.
    for (const auto& name : dir.listing())
        EXPECT_FALSE (name.contains (".tmp-")) << name;
}

// The summary moves to standard error when standard output carries the audio;
// names that promise a format we do not write, or contradict --format, are refused.
TEST (RenderOutputs, StreamedSummaryAndRefusedNames)
{
    TestFolder dir;
    writeAudio (dir["in.wav"], unevenVoice (1, (int) rate, rate), rate, 16);

    EXPECT_EQ (shell (binary() + " -q " + q (dir["in.wav"]) + " - > " + q (dir["out.wav"]) + " 2> " + q (dir["err.txt"])), 0);
    EXPECT_TRUE (dir["err.txt"].loadFileAsString().contains ("loudness out"));
    EXPECT_EQ (readAudio (dir["out.wav"]).samples.getNumSamples(), (int) rate);

    struct Refusal
    {
        juce::StringArray args;
        const char* says;
        const char* notWritten;
    };
    const std::vector<Refusal> refusals = {
        { { dir["in.wav"].getFullPathName(), dir["o.mp3"].getFullPathName() }, "writes WAV, AIFF and FLAC, not MP3", "o.mp3" },
        { { "--format", "flac", dir["in.wav"].getFullPathName(), dir["o.wav"].getFullPathName() }, "--format flac contradicts OUTPUT", "o.wav" },
        { { "--format", "aiff", dir["in.wav"].getFullPathName(), "-" }, "an AIFF header must give the length", "" },
    };
    for (const auto& r : refusals)
    {
        const auto o = renderBinary (r.args, dir["err.txt"]);
        EXPECT_EQ (o.code, 1) << r.says;
        EXPECT_TRUE (juce::String (o.err).contains (r.says)) << o.err;
        EXPECT_EQ (juce::StringArray::fromLines (o.err).size() - 1, 1) << o.err;
        if (*r.notWritten != 0)
        {
            EXPECT_FALSE (dir[r.notWritten].exists());
        }
    }
}

//==============================================================================
// Standard input (and any stream) renders exactly as the same file does, also
// where --loudness needs several passes; the copy it was read into is gone.
TEST (RenderInputs, StandardInputEqualsTheFile)
{
    TestFolder dir;
    const std::vector<float> levels { -20.0f, -34.0f, -18.0f };
    writeAudio (dir["in.wav"], VoiceInParts::make (levels, 3.0, rate, { 4u, 5u, 6u }).audio, rate, 24);

    for (const std::string options : { "", "--loudness podcast " })
    {
        ASSERT_EQ (shell (binary() + " -q " + options + q (dir["in.wav"]) + " " + q (dir["from-file.wav"]) + " >/dev/null 2>&1"), 0);
        ASSERT_EQ (shell ("cat " + q (dir["in.wav"]) + " | " + binary() + " -q " + options + "- " + q (dir["from-stdin.wav"]) + " >/dev/null 2>&1"), 0);
        ASSERT_EQ (shell (binary() + " -q " + options + "- - < " + q (dir["in.wav"]) + " > " + q (dir["both.wav"]) + " 2>/dev/null"), 0);

        juce::MemoryBlock a, b, c;
        dir["from-file.wav"].loadFileAsData (a);
        dir["from-stdin.wav"].loadFileAsData (b);
        dir["both.wav"].loadFileAsData (c);
        EXPECT_GT (a.getSize(), 1000u);
        EXPECT_EQ (a, b) << options;
        EXPECT_EQ (a, c) << options;
    }

    // What is not audio is one line, and no copy is left behind.
    EXPECT_EQ (shell ("echo not audio | " + binary() + " -q - " + q (dir["x.wav"]) + " 2> " + q (dir["err.txt"])), 1);
    const auto lines = errorLines (dir["err.txt"]);
    EXPECT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].contains ("standard input")) << lines[0];
    for (const auto& name : dir.listing())
        EXPECT_FALSE (name.contains (".tmp-")) << name;
}

//==============================================================================
// One damaged FLAC frame, in the middle or at the start: the file keeps its
// length, every sample after the damage keeps its time, and one line says so.
TEST (RenderInputs, DamagedFlacFramesStayInPlace)
{
    TestFolder dir;
    const int length = (int) rate * 3;
    writeAudio (dir["clean.flac"], sine (1, length, rate, 0.3f, 440.0), rate, 16);
    const auto frames = flacFrames (dir["clean.flac"]);
    const auto& ends = frames.ends;
    ASSERT_GE (ends.size(), 20u);
    const int frame = frames.blockSize;
    const auto clean = readAudio (dir["clean.flac"]).samples;

    struct Case
    {
        const char* what;
        size_t frameIndex;
    };
    for (const auto& c : { Case { "a middle frame", ends.size() / 2 }, Case { "the first frame", 0 } })
    {
        const auto start = c.frameIndex == 0 ? ends[0] - (ends[1] - ends[0]) : ends[c.frameIndex - 1];
        flipByte (dir["clean.flac"], dir["damaged.flac"], (start + ends[c.frameIndex]) / 2);

        const auto o = renderBinary ({ "-q", "--set", "bypass=on", dir["damaged.flac"].getFullPathName(), dir["out.wav"].getFullPathName() }, dir["err.txt"]);
        ASSERT_EQ (o.code, 0) << c.what << ": " << o.err;
        const auto lines = juce::StringArray::fromLines (juce::String (o.err).trimEnd());
        ASSERT_EQ (lines.size(), 1) << o.err;
        EXPECT_TRUE (lines[0].contains ("damaged frame") && lines[0].contains ("keeps its time")) << lines[0];

        const auto out = readAudio (dir["out.wav"]).samples;
        ASSERT_EQ (out.getNumSamples(), length) << c.what;

        // Everything outside the damaged frame and the one after it (libFLAC may
        // lose both when the damage hides the next frame's sync) is the clean audio.
        const int damagedFrom = (int) c.frameIndex * frame, damagedTo = damagedFrom + 2 * frame;
        int misplaced = 0;
        for (int i = 0; i < length; ++i)
            if ((i < damagedFrom || i >= damagedTo) && std::abs (out.getSample (0, i) - clean.getSample (0, i)) > 1.0e-6f)
                ++misplaced;
        EXPECT_EQ (misplaced, 0) << c.what;
    }
}

//==============================================================================
// A 24-bit file cannot hold what the ride lifts over 0 dBFS: the summary, the
// JSON and one stderr line say how many samples were cut, and the peak and
// loudness out are those of the file as written.
TEST (RenderReports, ClippedSamplesInTheWrittenFileAreToldAndMeasured)
{
    TestFolder dir;
    writeAudio (dir["in.wav"], sine (1, (int) rate * 2, rate, 0.9f, 997.0), rate, 24);

    const auto o = renderBinary ({ "-q", "--set", "outGain=6", "--json", dir["s.json"].getFullPathName(), dir["in.wav"].getFullPathName(), dir["out.wav"].getFullPathName() }, dir["err.txt"]);
    ASSERT_EQ (o.code, 0) << o.err;
    EXPECT_TRUE (juce::String (o.err).contains ("cut at 0 dBFS in the written 24-bit file")) << o.err;
    EXPECT_TRUE (juce::String (o.err).contains ("lower Out by ")) << o.err;

    // 0.9 lifted by 6 dB is +5.1 dBFS; the file holds at most full scale.
    const auto json = readJsonFile (dir["s.json"]);
    EXPECT_GT ((juce::int64) json["clipped_in_file"], 1000);
    EXPECT_NEAR ((double) json["peak_out_dbfs"], 0.0, 0.05);

    // Measured again from the written file, as an input, the true peak agrees.
    const auto again = renderBinary ({ "-q", "--set", "bypass=on", "--json", dir["again.json"].getFullPathName(), dir["out.wav"].getFullPathName(), dir["again.wav"].getFullPathName() }, dir["err.txt"]);
    ASSERT_EQ (again.code, 0) << again.err;
    const double written = json["loudness_out"]["true_peak_dbtp"], measured = readJsonFile (dir["again.json"])["loudness_in"]["true_peak_dbtp"];
    EXPECT_NEAR (written, measured, 0.15);

    // A 32-bit input is written as a float WAV, which keeps them.
    writeAudio (dir["float.wav"], sine (1, (int) rate, rate, 0.9f, 997.0), rate, 32);
    const auto kept = renderBinary ({ "-q", "--set", "outGain=6", "--json", dir["f.json"].getFullPathName(), dir["float.wav"].getFullPathName(), dir["f-out.wav"].getFullPathName() }, dir["err.txt"]);
    ASSERT_EQ (kept.code, 0) << kept.err;
    EXPECT_EQ ((juce::int64) readJsonFile (dir["f.json"])["clipped_in_file"], 0);
    EXPECT_GT ((juce::int64) readJsonFile (dir["f.json"])["clips"], 0);
    EXPECT_TRUE (kept.err.empty()) << kept.err;
}

// A delivery target the ceiling will not allow is said plainly: the JSON's
// target_met and reached loudness, a stderr line, and the batch's count.
TEST (RenderReports, AnUnmetLoudnessTargetIsSaidPlainly)
{
    TestFolder dir;
    const std::vector<float> levels { -20.0f, -30.0f, -18.0f };
    writeAudio (dir["voice.wav"], VoiceInParts::make (levels, 3.0, rate, { 7u, 8u, 9u }).audio, rate, 24);

    const auto missed = renderBinary ({ "-q", "--loudness", "-5", "--true-peak", "-9", "--json", dir["m.json"].getFullPathName(), dir["voice.wav"].getFullPathName(), dir["m.wav"].getFullPathName() }, dir["err.txt"]);
    ASSERT_EQ (missed.code, 0) << missed.err;
    const auto json = readJsonFile (dir["m.json"]);
    EXPECT_FALSE ((bool) json["target_met"]);
    EXPECT_LT ((double) json["reached_lufs"], -5.5);
    EXPECT_TRUE (juce::String (missed.err).contains ("not the -5.0 LUFS asked")) << missed.err;

    const auto met = renderBinary ({ "-q", "--loudness", "podcast", "--json", dir["p.json"].getFullPathName(), dir["voice.wav"].getFullPathName(), dir["p.wav"].getFullPathName() }, dir["err.txt"]);
    ASSERT_EQ (met.code, 0) << met.err;
    EXPECT_TRUE ((bool) readJsonFile (dir["p.json"])["target_met"]);
    EXPECT_NEAR ((double) readJsonFile (dir["p.json"])["reached_lufs"], -16.0, 0.1);
    EXPECT_TRUE (met.err.empty()) << met.err;

    dir["batch"].createDirectory();
    const auto batch = renderInProcess ({ "-q", "--loudness", "-5", "--true-peak", "-9", "--json", dir["b.json"].getFullPathName(), dir["voice.wav"].getFullPathName(), "--out-dir", dir["batch"].getFullPathName() });
    ASSERT_EQ (batch.code, 0) << batch.err;
    EXPECT_TRUE (juce::String (batch.out).contains ("1 file missed the target")) << batch.out;
    EXPECT_EQ ((int) readJsonFile (dir["b.json"])["total"]["missed_target"], 1);
}

//==============================================================================
// A batch with two jobs ends with 0 or 1, never a signal, however its threads
// finish; some of its inputs cannot be read.
TEST (RenderBatchThreads, TwoJobsWithUnreadableFilesAlwaysExitCleanly)
{
    TestFolder dir;
    juce::StringArray inputs;
    for (int i = 0; i < 12; ++i)
    {
        const auto name = "in" + juce::String (i) + ".wav";
        if (i % 4 == 1)
            dir[name.toRawUTF8()].replaceWithText ("not audio");
        else
            writeAudio (dir[name.toRawUTF8()], unevenVoice (1, (int) rate / 4, rate), rate, 16);
        inputs.add (q (dir[name.toRawUTF8()]));
    }
    dir["out"].createDirectory();

    const auto command = binary() + " -q --jobs 2 " + inputs.joinIntoString (" ").toStdString() + " --out-dir " + q (dir["out"]) + " >/dev/null 2>&1";
    for (int run = 0; run < 50; ++run)
        ASSERT_EQ (shell (command), 1) << "run " << run;
    EXPECT_EQ (dir["out"].getNumberOfChildFiles (juce::File::findFiles), 9);
}

// The same batch in this process, so a thread sanitizer build watches its threads.
TEST (RenderBatchThreads, OneBatchInProcess)
{
    TestFolder dir;
    juce::StringArray args { "-q", "--jobs", "2" };
    for (int i = 0; i < 6; ++i)
    {
        const auto file = dir[("in" + juce::String (i) + ".wav").toRawUTF8()];
        if (i == 2)
            file.replaceWithText ("not audio");
        else
            writeAudio (file, unevenVoice (1, (int) rate / 4, rate), rate, 16);
        args.add (file.getFullPathName());
    }
    dir["out"].createDirectory();
    args.addArray ({ "--out-dir", dir["out"].getFullPathName() });

    const auto o = renderInProcess (args);
    EXPECT_EQ (o.code, 1);
    EXPECT_EQ (dir["out"].getNumberOfChildFiles (juce::File::findFiles), 5);
}

//==============================================================================
// One bar per file across its passes: it never goes back, and says which pass it is in.
TEST (RenderProgress, OneBarAcrossThePassesNeverGoesBack)
{
    TestFolder dir;
    writeAudio (dir["in.wav"], unevenVoice (1, (int) rate * 20, rate), rate, 16);

    std::ostringstream out, err;
    ASSERT_EQ (tolvo::render::run ({ "--even", "--loudness", "podcast", "--block", "64", dir["in.wav"].getFullPathName(), dir["out.wav"].getFullPathName() }, out, err, true), 0);

    int last = -1;
    juce::StringArray labels;
    for (const auto& frame : juce::StringArray::fromTokens (juce::String (err.str()), "\r", ""))
    {
        if (! frame.startsWith ("["))
            continue;
        const int percent = frame.fromFirstOccurrenceOf ("] ", false, false).trim().getIntValue();
        EXPECT_GE (percent, last) << frame;
        last = percent;
        const auto label = frame.fromFirstOccurrenceOf ("%", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
        if (! labels.contains (label))
            labels.add (label);
    }
    EXPECT_EQ (labels.joinIntoString (","), "measuring,limiting,riding,writing");
}
